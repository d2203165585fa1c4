# pelvo.tcl - the package pelvo: the global command `view` and view
# operators written in Tcl, as procedures of the namespace ::quelm.
#
# The engine runs a ::quelm procedure wherever a pipeline step (`view $v op
# ...`) or a view definition names it, so these operators work as the
# engine's own subcommands do there.  Each takes the value the pipeline
# passes in as its first argument.  `where`, `index` and `collect` run their
# loop in the scope of the code that called them (a pipeline step runs in
# the scope of the code that called `view`), so their conditions see that
# code's variables, and the loop array (the empty name: `$(column)`,
# `$(#)`) lives there.

package provide pelvo 4.1
package require quelm 4

namespace eval ::quelm {}
interp alias {} ::view {} ::quelm view

namespace eval ::pelvo {
    namespace export vopdef

    # vopdef name params body: defines (or redefines) the view operator
    # ::quelm::<name>.
    proc vopdef {name params body} {
        proc ::quelm::$name $params $body
    }
}

# as v cmd: makes cmd mean `view $v`, so that `cmd op ...` runs a pipeline
# on v; returns cmd.
::pelvo::vopdef as {v cmd} {
    interp alias {} $cmd {} ::quelm view $v
    return $cmd
}

# asview l structure ...: a view of the plain list l, row by row.
::pelvo::vopdef asview {l args} {
    ::quelm def $args $l
}

# collect v expr: the values of expr, one per row.
::pelvo::vopdef collect {v expr} {
    uplevel 1 [list ::quelm loop $v -collect $expr]
}

# freeze v: the view written into a database and mapped again from it.
::pelvo::vopdef freeze {v} {
    ::quelm view $v emit | load
}

# index v cond: the rows where cond holds, as an int column.
::pelvo::vopdef index {v cond} {
    uplevel 1 [list ::quelm loop $v -index $cond]
}

# pick v flags: the rows whose element in the list flags is not 0 (a row
# past the end of the list stays: its empty element is not 0).
::pelvo::vopdef pick {v n} {
    ::quelm::where $v {[lindex $n $(#)] != 0}
}

# project v column ...: the listed columns, each distinct row once.
::pelvo::vopdef project {v args} {
    ::quelm view $v colmap $args | unique
}

# use v w: goes on with w instead of v.
::pelvo::vopdef use {v w} {
    return $w
}

# where v cond: a view of the rows where cond holds.
::pelvo::vopdef where {v cond} {
    uplevel 1 [list ::quelm loop $v -where $cond]
}

# The pipeline steps of a script, one a complete command: each line
# followed by a newline and `pad` blanks, as they are gathered.
proc ::pelvo::Steps {cmds pad} {
    set steps {}
    set text ""
    foreach line [split $cmds \n] {
        append text $line \n [string repeat " " $pad]
        if {![info complete $text]} continue
        lappend steps [string trim $text]
        set text ""
    }
    if {[string trim $text] ne ""} { lappend steps [string trim $text] }
    return $steps
}

# do w cmds: runs cmds, a script of pipeline steps, one after another, each
# as `view $_v <step>` in the caller's scope; the caller's _v holds the
# value so far and is unset at the end (it stays after a failing step).
::pelvo::vopdef do {w cmds} {
    upvar 1 _v _v
    set _v $w
    foreach step [::pelvo::Steps $cmds 21] {
        if {$step eq "" || [string index $step 0] eq "#"} continue
        set _v [uplevel 1 "view \$_v $step"]
    }
    set result $_v
    unset _v
    return $result
}

# debug w cmds: as do, printing a line per step with the row and column
# counts before it and the time it took.
::pelvo::vopdef debug {w cmds} {
    upvar 1 _v _v
    set _v $w
    puts " rows-in  col  msec  view-operation"
    puts " -------  ---  ----  --------------"
    foreach step [::pelvo::Steps $cmds 35] {
        if {$step eq ""} continue
        if {[string index $step 0] eq "#"} {
            puts [format "%20s %.58s" "" $step]
            continue
        }
        if {$step eq "?"} {
            puts "[string repeat " " 35] ?\n[::quelm::dump $_v]"
            continue
        }
        set rows [::pelvo::Count size $_v]
        set cols [::pelvo::Count width $_v]
        set took [lindex [time {
            set _v [uplevel 1 "view \$_v $step"]
            catch {::quelm view $_v size}  ;# a lazy result is made within the time
        }] 0]
        puts [format "%8s %4s %5.0f  %s" $rows $cols [expr {$took / 1000.0}] $step]
    }
    set rows [::pelvo::Count size $_v]
    set cols [::pelvo::Count width $_v]
    puts [format "%8s %4s  ----  --------------" \
              [expr {$rows eq "" ? " -------" : $rows}] [expr {$cols eq "" ? " ---" : $cols}]]
    set result $_v
    unset _v
    return $result
}

# The row or column count of a value for debug, or "" when it has none.
proc ::pelvo::Count {what v} {
    if {[catch {::quelm view $v $what} n]} { return "" }
    return $n
}

# The display strings of column k of v: a length and "b" for bytes, "#" and
# the row count for subviews, the value itself otherwise.
proc ::pelvo::Cells {v k type} {
    switch -- $type {
        B { return [lmap b [::quelm get $v * $k] {string cat [string length $b] b}] }
        V { return [lmap n [::quelm counts $v $k] {string cat # $n}] }
        default { return [::quelm get $v * $k] }
    }
}

# dump vid ?maxrows?: a text table of the view, at most maxrows rows.
::pelvo::vopdef dump {vid {maxrows 20}} {
    set n [::quelm size $vid]
    set width [::quelm width $vid]
    if {$width == 0} { return "  ($n rows, no columns)" }
    set v $vid
    if {$n > $maxrows} { set v [::quelm first $vid $maxrows] }
    set names [::quelm get [::quelm namecol $vid] * name]
    set types [::quelm types $vid]
    set head ""
    set rule ""
    set columns {}
    for {set k 0} {$k < $width} {incr k} {
        set name [lindex $names $k]
        set type [string index [lindex $types $k] 0]
        set cells [lmap c [::pelvo::Cells $v $k $type] {regsub -all {[^ -~]} $c .}]
        set w [string length $name]
        foreach c $cells { if {[string length $c] > $w} { set w [string length $c] } }
        if {$w > 50} { set w 50 }
        append head "  " [format %-*s $w $name]
        append rule "  " [string repeat - $w]
        lappend columns [list $w [expr {$type in {B I L F D V}}] $cells]
    }
    set lines [list $head $rule]
    for {set r 0} {$r < [::quelm size $v]} {incr r} {
        set line ""
        foreach column $columns {
            lassign $column w right cells
            set c [lindex $cells $r]
            if {$right} {
                append line "  " [format %*s $w $c]
            } else {
                append line "  " [format %-*s $w [string range $c 0 [expr {$w - 1}]]]
            }
        }
        lappend lines $line
    }
    if {$n > $maxrows} { lappend lines [string map {- .} $rule] }
    return [join $lines \n]
}

# The text of a cell or a name in HTML.
proc ::pelvo::Escape {text} {
    string map {& &amp; < &lt; > &gt;} $text
}

# html vid: an HTML table of the view, with nested tables for subviews.
::pelvo::vopdef html {vid} {
    set rules {
        {tt table, pre table} {border-spacing: 0; border: 1px solid #aaaaaa; margin: 0 0 2px 0}
        th {background-color: #eeeeee; font-weight:normal}
        td {vertical-align: top}
        {th, td} {padding: 0 5px}
        th.row,td.row {color: #cccccc; font-size: 75%}
    }
    set style {}
    foreach {selector declarations} $rules { lappend style "$selector {$declarations}" }
    set out "<table><style type=\"text/css\"><!--[join $style " "]--></style>\n"
    set names [::quelm get [::quelm namecol $vid] * name]
    set types [lmap t [::quelm types $vid] {string index $t 0}]
    append out {<tr><th class="row"></th>}
    foreach name $names { append out <th><i> [::pelvo::Escape $name] </i></th> }
    append out </tr>\n
    set width [llength $names]
    for {set r 0} {$r < [::quelm size $vid]} {incr r} {
        append out "<tr><td align=\"right\" class=\"row\">$r</td>"
        for {set k 0} {$k < $width} {incr k} {
            set type [lindex $types $k]
            set cell [::quelm get $vid $r $k]
            append out [expr {$type in {S V} ? "<td>" : "<td align=\"right\">"}]
            switch -- $type {
                B { append out [string length $cell] b }
                V { append out [::quelm::html $cell] }
                default { append out [::pelvo::Escape $cell] }
            }
            append out </td>
        }
        append out </tr>\n
    }
    append out </table>\n
}

# transpose v ?p?: columns become rows; the result's columns are named by
# the prefix of p (x0, x1, ...) and typed by its type letter (S unless p
# gives one, as c:I does).
::pelvo::vopdef transpose {v {p x}} {
    lassign [split $p:S :] prefix type
    set descriptions {}
    for {set r 0} {$r < [::quelm size $v]} {incr r} { lappend descriptions $prefix$r:$type }
    set values {}
    for {set k 0} {$k < [::quelm width $v]} {incr k} { lappend values {*}[::quelm get $v * $k] }
    ::quelm view $descriptions def $values
}

# freq v i: each distinct row of v once, with an int column i that counts
# how many rows of v equal it.
::pelvo::vopdef freq {v i} {
    set n [lrange [::quelm iota [::quelm width $v]] 0 end]
    set g [::quelm group $v $n _]
    ::quelm view $g colmap $n | pair [::quelm view i:I def [::quelm counts $g _]]
}

# sorton v ?word ...?: v sorted on the named columns, each ascending after
# a "+" and descending after a "-" (ascending until either is given); the
# first named decides, the next breaks its ties, and so on.
::pelvo::vopdef sorton {v args} {
    if {[::quelm size $v] < 2} { return $v }
    set direction +
    set keys {}
    foreach word $args {
        if {$word in {+ -}} {
            set direction $word
        } else {
            lappend keys $word $direction
        }
    }
    # Stable sorts from the least significant key to the most.
    foreach {direction column} [lreverse $keys] {
        set n [::quelm size $v]
        if {$direction eq "+"} {
            set map [::quelm sortmap [::quelm onecol $v $column]]
        } else {
            # Sorted backwards, equal values stay in their current order.
            set backwards [lreverse [::quelm sortmap [::quelm reverse [::quelm onecol $v $column]]]]
            set map [lmap e $backwards {expr {$n - 1 - $e}}]
        }
        set v [::quelm view $v remap $map]
    }
    return $v
}

# read fd ?data?: the view of the one database that the channel holds next
# (data: bytes already read from it).  A database's header gives its
# length, so the channel is left right after it; without a header the
# channel is read to its end.  The end of the channel ends every read: a
# channel that holds nothing more, or ends within the length its header
# gives, fails with a message.
::pelvo::vopdef read {fd {data {}}} {
    fconfigure $fd -translation binary
    while {[string length $data] < 8} {
        set more [::read $fd [expr {8 - [string length $data]}]]
        if {$more eq ""} break
        append data $more
    }
    set length -1
    if {[binary scan $data a3cI h e s] == 3 && $h in [list "JL\x1a" "LJ\x1a"]} {
        if {$e < 0} {
            set length [expr {(($e & 0x3F) << 36) + (($s & 0xFFFFFFFF) << 4)}]
        } else {
            set length $s
        }
    }
    if {$length < 0} {
        append data [::read $fd]
        if {$data eq ""} { return -code error "no database left on the channel" }
    } else {
        set need [expr {$length - [string length $data]}]
        if {$need > 0} { append data [::read $fd $need] }
        if {[string length $data] < $length} {
            return -code error "the channel ends within a database of $length bytes"
        }
        set data [string range $data 0 [expr {$length - 1}]]
    }
    ::quelm load $data
}
