# razizo.tcl - the package razizo: the reading part of the Colmark
# library's own Tcl command set (cq::file, cq::get, cq::select, ...) on top
# of quelm, for scripts written against that command set.  Nothing changes
# data.
#
# Data is addressed by paths: a handle, then parts that are a "." and a
# column name (a subview) or a "!" and a row number, as in
# db.dirs!3.files!7.  A cursor is a variable holding such a path that ends
# in "!" and a row number.
#
# State, per interpreter:
#   cqdb(handle)  the root view of the handle's database (0: none)
#   cqdb(?)       the view part of the path cq_obj resolved last ("" after
#                 file open, load and close), and cqdb(:) the view it found
#   cqpath(handle) the file name given to file open

package provide razizo 0.5
package require quelm

namespace eval ::razizo {
    variable cqdb
    variable cqpath
    array set cqdb {}
    array set cqpath {}
}

# emulateVu4duz ?ns?: defines ns::channel, cursor, file, get, loop, select
# and view as the commands of this package, replacing any of those names.
# With RAZIZO_DEBUG in the environment, every call goes through debug.
proc ::razizo::emulateVu4duz {{ns ::cq}} {
    namespace eval $ns {}
    foreach name {channel cursor file get loop select view} {
        if {[info exists ::env(RAZIZO_DEBUG)]} {
            interp alias {} ${ns}::$name {} ::razizo::debug ::razizo::$name
        } else {
            interp alias {} ${ns}::$name {} ::razizo::$name
        }
    }
}

# debug command ?word ...?: runs the call in the caller's scope and traces
# it on standard output: the call, then the length and the start of its
# result.
proc ::razizo::debug {args} {
    puts ">>> [list $args]"
    set result [uplevel 1 $args]
    puts " << [string length $result]: [regsub -all {[^ -~]} [string range $result 0 49] ?]"
    return $result
}

# The path without a final "!" and row number, and that row number ("" for
# a path without one).
proc ::razizo::ViewPart {path} {
    if {[regexp {^(.*)!(\d+)$} $path -> part row]} { return $part }
    return $path
}

# cq_obj path: the view that the path's view part names; 0 when a subview
# step fails.  The last path resolved is remembered.
proc ::razizo::cq_obj {path} {
    variable cqdb
    set part [ViewPart $path]
    if {$part eq $cqdb(?)} { return $cqdb(:) }
    set n 0
    set view 0
    foreach {all sep word} [regexp -all -inline {([:.!])([^:.!]*)} :$path] {
        switch -- $sep {
            : { set view $cqdb($word) }
            ! { set n $word }
            . { if {[catch {::quelm get $view $n $word} view]} { return 0 } }
        }
    }
    set cqdb(?) $part
    set cqdb(:) $view
    return $view
}

# file cmd ?handle? ?name?: open, load, close or list a database.  Without
# a handle, whatever the cmd: the handles and their file names.
proc ::razizo::file {cmd {handle ""} {name ""}} {
    variable cqdb
    variable cqpath
    if {$handle eq ""} { return [array get cqpath] }
    switch -- $cmd {
        open {
            set cqdb(?) ""
            set cqdb($handle) [expr {$name eq "" ? 0 : [::quelm open $name]}]
            set cqpath($handle) $name
            return $handle
        }
        load {
            fconfigure $name -translation binary
            set cqdb($handle) [::quelm load [::read $name]]
            set cqdb(?) ""
            return $handle
        }
        close {
            set cqdb(?) ""
            unset -nocomplain cqdb($handle) cqpath($handle)
            return ""
        }
        views { return [::quelm get $cqdb($handle) @ * 0] }
        default { return -code error "cqfile $cmd?" }
    }
}

# view cmd path ?arg?: info (the column names), layout, size.
proc ::razizo::view {cmd path args} {
    switch -- $cmd {
        info { return [::quelm get [cq_obj $path] @ * 0] }
        layout { return NOTYET }
        size {
            set size [::quelm get [cq_obj $path] #]
            if {[llength $args] && [lindex $args 0] != $size} {
                return -code error "view resizing not supported"
            }
            return $size
        }
        default { return -code error "cqview $cmd?" }
    }
}

# cursor cmd cursorVar ?arg ...?: pos or position reads or sets the row of
# a cursor in the caller's scope; create and incr are not emulated.
proc ::razizo::cursor {cmd cursorVar args} {
    upvar 1 $cursorVar cursor
    switch -- $cmd {
        create - incr { NOTYET }
        pos - position {
            if {[llength $args]} {
                if {![regsub {!-?\d+$} $cursor "!$args" cursor]} { append cursor !$args }
                return $args
            }
            if {[regexp {(\d+)$} $cursor -> row]} { return $row }
            return -1
        }
        default { return -code error "cqcursor $cmd?" }
    }
}

# get path ?-size? ?column ...?: values of the row the path names: one
# column's value alone, or the list of several (with their names when none
# is named); -size gives lengths instead.
proc ::razizo::get {path args} {
    set view [cq_obj $path]
    set row [lindex [split $path !] end]
    set size [expr {[lindex $args 0] eq "-size"}]
    if {$size} { set args [lrange $args 1 end] }
    set named [llength $args]
    set columns [expr {$named ? $args : [::quelm get $view @ * 0]}]
    set result {}
    foreach column $columns {
        set value [::quelm get $view $row $column]
        if {$size} { set value [string length $value] }
        if {!$named} { lappend result $column }
        lappend result $value
    }
    if {$named == 1} { return [lindex $result 0] }
    return $result
}

# loop cursorVar ?path? ?first? ?end? ?step? body: runs body in the
# caller's scope once per row from first while below end (the row count by
# default), by step, with the cursor set to each row's path.  The cursor
# keeps the last row's path.
proc ::razizo::loop {cursorVar args} {
    upvar 1 $cursorVar cursor
    if {[llength $args] == 1} {
        set path [ViewPart $cursor]
        set body [lindex $args 0]
        set args {}
    } else {
        set path [lindex $args 0]
        set body [lindex $args end]
        set args [lrange $args 1 end-1]
    }
    if {[llength $args] > 3} { return -code error "cqloop arg count?" }
    lassign $args first end step
    if {$first eq ""} { set first 0 }
    if {$end eq ""} { set end [::quelm get [cq_obj $path] #] }
    if {$step eq ""} { set step 1 }
    for {set i $first} {$i < $end} {incr i $step} {
        set cursor $path!$i
        set code [catch {uplevel 1 $body} result options]
        switch -- $code {
            1 - 2 {
                # An error or a return ends the loop as it would have ended
                # the caller's own code.
                dict incr options -level
                return -options $options $result
            }
            3 break
        }
    }
    return ""
}

proc ::razizo::_lreverse {list} { lreverse $list }

# select path ?criterion ...? ?option ...?: the rows of the view that match
# every criterion (columns and a value, matched exactly, as a glob with
# -glob or -globnc, or at the start of a word with -keyword), sorted by
# -sort or -rsort columns, then cut by -first and -count.
proc ::razizo::select {path args} {
    set view [cq_obj $path]
    set rows [::quelm iota [::quelm size $view]]
    set rows [lrange $rows 0 end]
    set sorts {}
    set first 0
    set count -1
    while {[llength $args]} {
        set args [lassign $args word]
        switch -- $word {
            -sort { set args [lassign $args column]; lappend sorts $column }
            -rsort { set args [lassign $args column]; lappend sorts - $column }
            -first { set args [lassign $args first] }
            -count { set args [lassign $args count] }
            default {
                set how exact
                if {$word in {-glob -globnc -keyword}} {
                    set how $word
                    set args [lassign $args word]
                }
                set args [lassign $args value]
                set rows [Matching $view $rows $word $value $how]
            }
        }
    }
    foreach item [lreverse $sorts] {
        if {$item eq "-"} {
            set rows [lreverse $rows]
            continue
        }
        set tagged [::quelm tag [::quelm colmap $view [list $item]] N]
        set rows [::quelm get [::quelm sort [::quelm remap $tagged $rows]] * N]
    }
    if {$first > 0} { set rows [lrange $rows $first end] }
    if {$count >= 0} { set rows [lrange $rows 0 [expr {$count - 1}]] }
    return $rows
}

# The rows, in their order, where at least one of the columns matches value.
proc ::razizo::Matching {view rows columns value how} {
    if {$how eq "-keyword"} {
        # The value itself, literally, at the start of a word.
        set pattern "\\m[regsub -all {[][\\^$.|?*+(){}]} $value {\\&}]"
    }
    set kept {}
    foreach row $rows {
        foreach column $columns {
            set cell [::quelm get $view $row $column]
            switch -- $how {
                exact { set hit [expr {$cell eq $value}] }
                -glob { set hit [string match $value $cell] }
                -globnc { set hit [string match -nocase $value $cell] }
                -keyword { set hit [regexp -nocase -- $pattern $cell] }
            }
            if {$hit} {
                lappend kept $row
                break
            }
        }
    }
    return $kept
}

# channel path column mode: a read-only channel holding one value.
proc ::razizo::channel {path column mode} {
    package require vfs
    if {$mode ne "r"} { return -code error "cqchannel? mode $mode" }
    set chan [::vfs::memchan]
    fconfigure $chan -translation binary
    puts -nonewline $chan [get $path $column]
    seek $chan 0
    return $chan
}
