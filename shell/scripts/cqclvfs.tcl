# cqclvfs.tcl - vfs::cqcl, a read-only tclvfs driver over a Colmark database
# in the archive layout
#   dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]
# (row 0 of dirs is the root directory, parent -1; a member is compressed
# exactly when its stored length differs from its size).
#
# The boot script mounts the executable itself under the handle `exe`;
# scripts mount other databases with vfs::cqcl::Mount.  Per handle the driver
# caches the dirs view and the lists of directory names and parent rows, so a
# path lookup needs no engine call until it reaches a file.  The database is
# never changed: every write fails with EROFS.

package require vfs
package require quelm
package provide vfs::cqcl 1.5

namespace eval ::vfs::cqcl {
    interp alias {} ::vfs::cqcl::vopen {} ::quelm open
    interp alias {} ::vfs::cqcl::vget {} ::quelm get

    namespace eval v {
        variable seq 0     ;# handles made by Mount
        variable rootv     ;# handle -> the dirs view
        variable dname     ;# handle -> directory names, in row order
        variable prows     ;# handle -> parent row numbers, in row order
        variable chans 0   ;# member channels made by open
        variable data      ;# member channel key -> contents
        variable pos       ;# member channel key -> read position
        variable watch     ;# member channel key -> pending readable event
        array set rootv {}
        array set dname {}
        array set prows {}
    }
}

# Mount cqfile local ?arg ...?: mounts the database file at local and
# returns its handle.  Extra arguments are accepted and ignored.
proc ::vfs::cqcl::Mount {cqfile local args} {
    set db cqclvfs[incr v::seq]
    set rootv [vget [vopen $cqfile] 0 dirs]
    set dname [vget $rootv * name]
    set prows [vget $rootv * parent]
    set v::rootv($db) $rootv
    set v::dname($db) $dname
    set v::prows($db) $prows
    vfs::filesystem mount $local [list ::vfs::cqcl::handler $db]
    vfs::RegisterMount $local [list ::vfs::cqcl::Unmount $db]
    return $db
}

proc ::vfs::cqcl::Unmount {db local} {
    vfs::filesystem unmount $local
    unset -nocomplain v::rootv($db) v::dname($db) v::prows($db)
}

# The handler that tclvfs calls for every operation under a mount point:
# root is the mount point, path the path below it, actual the path as the
# caller wrote it.
proc ::vfs::cqcl::handler {db cmd root path actual args} {
    switch -- $cmd {
        matchindirectory { matchindirectory $db $path $actual {*}$args }
        fileattributes { fileattributes $db $root $path {*}$args }
        access - open - stat { $cmd $db $path {*}$args }
        createdirectory - removedirectory - deletefile - utime { fail EROFS }
        default { error "unknown filesystem operation \"$cmd\"" }
    }
}

# Raises a POSIX error (ENOENT, EROFS) for tclvfs to report.
proc ::vfs::cqcl::fail {code} {
    if {[info exists ::vfs::posix($code)]} {
        set number $::vfs::posix($code)
    } else {
        set number [dict get {ENOENT 2 EROFS 30} $code]
    }
    vfs::filesystem posixerror $number
}

# A tag evaluated with more words: see lookUp.
proc ::vfs::cqcl::apply {tag args} {
    {*}$tag {*}$args
}

# A directory tag has four words and evaluates to its files view; a file tag
# has three and evaluates to its row.
proc ::vfs::cqcl::isDir {tag} {
    expr {[llength $tag] == 4}
}

# Walks path from the root directory and returns its tag:
#   directory: vget <dirs view> <row> files
#   file:      vget <files view> <row>
# A subdirectory wins over a file of the same name.  Fails with ENOENT.
proc ::vfs::cqcl::lookUp {db path} {
    set parent 0
    set parts [file split $path]
    set remain [llength $parts]
    foreach e $parts {
        if {[string match ./~* $e]} { set e [string range $e 2 end] }  ;# file split's guard
        set found 0
        foreach row [lsearch -exact -integer -all $v::prows($db) $parent] {
            if {[lindex $v::dname($db) $row] eq $e} {
                set parent $row
                set found 1
                break
            }
        }
        if {$found} {
            incr remain -1
            continue
        }
        if {$remain == 1} {
            set files [vget $v::rootv($db) $parent files]
            set row [lsearch -exact [vget $files * 0] $e]
            if {$row >= 0} { return [list vget $files $row] }
        }
        fail ENOENT
    }
    return [list vget $v::rootv($db) $parent files]
}

proc ::vfs::cqcl::matchindirectory {db path actual pattern type} {
    if {$type == 0} { set type 20 }  ;# files (16) and directories (4)
    if {[catch {lookUp $db $path} tag]} { return {} }
    set result {}
    if {$pattern ne ""} {
        if {![isDir $tag]} { return {} }
        set names {}
        if {$type & 16} { lappend names {*}[apply $tag * 0] }
        if {$type & 4} {
            set row [lindex $tag 2]
            foreach sub [lsearch -exact -integer -all $v::prows($db) $row] {
                lappend names [lindex $v::dname($db) $sub]
            }
        }
        foreach name $names {
            if {[string match $pattern $name]} { lappend result [file join $actual $name] }
        }
    } elseif {[isDir $tag] ? ($type & 4) : ($type & 16)} {
        lappend result $actual
    }
    return $result
}

proc ::vfs::cqcl::fileattributes {db root path args} {
    switch -- [llength $args] {
        0 { return [::vfs::listAttributes] }
        1 { return [::vfs::attributesGet $root $path [lindex $args 0]] }
        default { fail EROFS }
    }
}

# Opens a member for reading.  The channel refuses writing, so nothing a
# script writes can be silently lost.
proc ::vfs::cqcl::open {db file {mode ""} {permissions ""}} {
    if {$mode ni {"" r}} { fail EROFS }
    set tag [lookUp $db $file]
    if {[isDir $tag]} { fail ENOENT }
    lassign [apply $tag *] name size date contents
    if {[string length $contents] != $size} {
        set contents [zlib decompress $contents]
    }
    set key [incr v::chans]
    set v::data($key) $contents
    set v::pos($key) 0
    set chan [chan create read [list ::vfs::cqcl::memberChannel $key]]
    # One buffer for the whole member where Tcl allows it.  (No min/max:
    # those come from init.tcl, which is read through this driver.)
    set buffer [expr {$size < 4096 ? 4096 : $size > 1048576 ? 1048576 : $size}]
    fconfigure $chan -translation auto -encoding [encoding system] -buffersize $buffer
    return [list $chan]
}

# The handler of the read-only channel that open returns: the member's
# contents, held until the channel is closed.
proc ::vfs::cqcl::memberChannel {key cmd chan args} {
    switch -- $cmd {
        initialize { return {initialize finalize watch read seek} }
        finalize {
            if {[info exists v::watch($key)]} { after cancel $v::watch($key) }
            unset -nocomplain v::data($key) v::pos($key) v::watch($key)
        }
        read {
            set count [lindex $args 0]
            set start $v::pos($key)
            set end [expr {$start + $count}]
            set length [string length $v::data($key)]
            set v::pos($key) [expr {$end < $length ? $end : $length}]
            return [string range $v::data($key) $start [expr {$start + $count - 1}]]
        }
        seek {
            lassign $args offset base
            set origin [dict get {start 0 current 1 end 2} $base]
            set from [lindex [list 0 $v::pos($key) [string length $v::data($key)]] $origin]
            set to [expr {$from + $offset}]
            if {$to < 0} { error "invalid argument" }
            return [set v::pos($key) $to]
        }
        watch {
            # A memory file is always readable: while that is watched, keep
            # reporting it, as the notifier does for an ordinary file.
            if {[info exists v::watch($key)]} {
                after cancel $v::watch($key)
                unset v::watch($key)
            }
            if {"read" in [lindex $args 0]} {
                set v::watch($key) [after 0 [list ::vfs::cqcl::memberReadable $key $chan]]
            }
        }
    }
}

proc ::vfs::cqcl::memberReadable {key chan} {
    set v::watch($key) [after 0 [list ::vfs::cqcl::memberReadable $key $chan]]
    chan postevent $chan read
}

proc ::vfs::cqcl::access {db path mode} {
    if {$mode & 2} { fail EROFS }
    lookUp $db $path
    return
}

proc ::vfs::cqcl::stat {db path} {
    set tag [lookUp $db $path]
    if {[isDir $tag]} {
        set row [lindex $tag 2]
        set subdirs [llength [lsearch -exact -integer -all $v::prows($db) $row]]
        set nlink [expr {1 + [apply $tag #] + $subdirs}]
        return [list type directory size 0 atime 0 ctime 0 mtime 0 nlink $nlink \
            csize 0 gid 0 uid 0 ino 0 mode 0777]
    }
    lassign [apply $tag *] name size date contents
    return [list type file size $size atime $date ctime $date mtime $date nlink 1 \
        csize [string length $contents] gid 0 uid 0 ino 0 mode 0777]
}
