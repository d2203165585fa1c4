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
#
# The namespace's aliases vopen and vget name the engine's `open` and `get`,
# and tags begin with the word vget, but the driver itself calls the engine
# by its own name: a script may rename or delete aliases (as the loop
# `foreach a [interp aliases] {rename $a {}}` does), and the library's every
# read goes through here.
#
# Every start of the executable runs the procs on its path (handler, lookUp,
# access, stat, open, the member channel's read) once, and Tcl compiles each
# proc whole before its first call: they are kept short, and work that only
# some calls need lives in procs of its own.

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
    set rootv [::quelm get [::quelm open $cqfile] 0 dirs]
    set dname [::quelm get $rootv * name]
    set prows [::quelm get $rootv * parent]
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
        access - open - stat { $cmd $db $path {*}$args }
        matchindirectory { matchindirectory $db $path $actual {*}$args }
        fileattributes { fileattributes $db $root $path {*}$args }
        createdirectory - removedirectory - deletefile - utime { fail EROFS }
        default { error "unknown filesystem operation \"$cmd\"" }
    }
}

# Raises a POSIX error (ENOENT, EROFS) for tclvfs to report.
proc ::vfs::cqcl::fail {code} {
    if {![info exists ::vfs::posix($code)]} { tailcall failWith $code }
    vfs::filesystem posixerror $::vfs::posix($code)
}

# fail without tclvfs's table of codes.
proc ::vfs::cqcl::failWith {code} {
    vfs::filesystem posixerror [dict get {ENOENT 2 EROFS 30} $code]
}

# A tag evaluated with more words (see lookUp), through the engine's `get`
# that its first word, vget, stands for.
proc ::vfs::cqcl::apply {tag args} {
    ::quelm get {*}[lrange $tag 1 end] {*}$args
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
        # The first row, in row order, below parent and named e.
        set row [subdir $db $parent $e]
        if {$row >= 0} {
            set parent $row
            incr remain -1
            continue
        }
        if {$remain == 1} { tailcall fileTag $db $parent $e }
        fail ENOENT
    }
    list vget $v::rootv($db) $parent files
}

# The row of the first directory below parent named name, or -1.
proc ::vfs::cqcl::subdir {db parent name} {
    set names $v::dname($db)
    foreach row [lsearch -exact -integer -all $v::prows($db) $parent] {
        if {[lindex $names $row] eq $name} { return $row }
    }
    return -1
}

# The tag of the file name in directory row dir; fails with ENOENT.
proc ::vfs::cqcl::fileTag {db dir name} {
    set files [::quelm get $v::rootv($db) $dir files]
    set row [lsearch -exact [::quelm get $files * 0] $name]
    if {$row < 0} { fail ENOENT }
    list vget $files $row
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
    if {[llength $tag] == 4} { fail ENOENT }  ;# a directory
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
    fconfigure $chan -translation auto -encoding [encoding system] \
        -buffersize [expr {$size < 4096 ? 4096 : $size > 1048576 ? 1048576 : $size}]
    list $chan
}

# The handler of the read-only channel that open returns: the member's
# contents, held until the channel is closed.  Each verb has its own proc
# below, named after it.
proc ::vfs::cqcl::memberChannel {key cmd chan args} {
    member::$cmd $key $chan {*}$args
}

namespace eval ::vfs::cqcl::member {}

proc ::vfs::cqcl::member::initialize {key chan mode} {
    return {initialize finalize watch read seek}
}

proc ::vfs::cqcl::member::finalize {key chan} {
    if {[info exists ::vfs::cqcl::v::watch($key)]} { after cancel $::vfs::cqcl::v::watch($key) }
    unset -nocomplain ::vfs::cqcl::v::data($key) ::vfs::cqcl::v::pos($key) \
        ::vfs::cqcl::v::watch($key)
}

proc ::vfs::cqcl::member::read {key chan count} {
    upvar #0 ::vfs::cqcl::v::data($key) data ::vfs::cqcl::v::pos($key) pos
    set start $pos
    set end [expr {$start + $count}]
    set length [string length $data]
    set pos [expr {$end < $length ? $end : $length}]  ;# no min() before init.tcl
    string range $data $start [expr {$end - 1}]
}

proc ::vfs::cqcl::member::seek {key chan offset base} {
    upvar #0 ::vfs::cqcl::v::data($key) data ::vfs::cqcl::v::pos($key) pos
    set origin [dict get {start 0 current 1 end 2} $base]
    set to [expr {[lindex [list 0 $pos [string length $data]] $origin] + $offset}]
    if {$to < 0} { error "invalid argument" }
    set pos $to
}

# A memory file is always readable: while that is watched, keep reporting
# it, as the notifier does for an ordinary file.
proc ::vfs::cqcl::member::watch {key chan events} {
    upvar #0 ::vfs::cqcl::v::watch($key) watch
    if {[info exists watch]} {
        after cancel $watch
        unset watch
    }
    if {"read" in $events} {
        set watch [after 0 [list ::vfs::cqcl::memberReadable $key $chan]]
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
    if {[llength $tag] == 4} { tailcall statDir $db $tag }
    lassign [apply $tag *] name size date contents
    list type file size $size atime $date ctime $date mtime $date nlink 1 \
        csize [string length $contents] gid 0 uid 0 ino 0 mode 0777
}

proc ::vfs::cqcl::statDir {db tag} {
    set subdirs [llength [lsearch -exact -integer -all $v::prows($db) [lindex $tag 2]]]
    list type directory size 0 atime 0 ctime 0 mtime 0 \
        nlink [expr {1 + [apply $tag #] + $subdirs}] csize 0 gid 0 uid 0 ino 0 mode 0777
}
