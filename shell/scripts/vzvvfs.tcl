# vzvvfs.tcl - vfs::vzv, a tclvfs driver that collects a directory tree in
# memory and, when it is unmounted, appends it to a file as a Colmark
# database in the archive layout
#   dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]
# (row 0 the root directory, parent -1; a member is stored compressed
# exactly when that is shorter, so its stored length differs from its size).
# A tree copied under the mount becomes an archive: appended to a copy of
# the runtime without one, a single-file application.
#
# The driver creates directories, writes new files whole, reads them and
# sets their times; it cannot delete or rename.  Its state lives in the
# namespace v, one tree per interpreter, so one mount at a time:
#   outfn   the output file (normalised), "" to write nothing
#   dname   directory names in row order, "<root>" first
#   prows   parent row numbers, parallel to dname (-1 for the root)
#   files   per directory, its file tuples {name size date contents} in the
#           order they were opened for writing
#   open    channels written and not yet closed -> {directory file}
#   failed  files whose contents could not be stored, with the reason
# A name written again gets a tuple of its own; lookups and the archive
# both take the last one written.
#
# Tags (what lookUp gives) are command prefixes over lindex: a directory
# tag {lindex <files> <row>} gives its tuples, a file tag {lindex <files>
# <row> <position>} its tuple.

package require vfs
package require quelm
package provide vfs::vzv 1.8

namespace eval ::vfs::vzv {
    namespace eval v {}
}

# Mount cqfile local ?arg ...?: collects the tree written under local, to
# be appended to cqfile when it is unmounted; returns the handle "vzv".
# Extra arguments are ignored.  A tree is collected one at a time: a second
# mount while one is active is refused, since it would lose the first.
proc ::vfs::vzv::Mount {cqfile local args} {
    if {[info exists v::files]} {
        return -code error "vfs::vzv: a tree is mounted already at \"$v::local\"; unmount it first"
    }
    set v::outfn [expr {$cqfile eq "" ? "" : [file normalize $cqfile]}]
    set v::local $local
    set v::dname [list <root>]
    set v::prows [list -1]
    set v::files [list {}]
    set v::open {}
    set v::failed {}
    vfs::filesystem mount $local [list ::vfs::vzv::handler -]
    vfs::RegisterMount $local [list ::vfs::vzv::Unmount -]
    return vzv
}

# Unmount db local: unmounts, then appends the tree to the output file.
# Files still open are stored as they stand.  The database is made whole
# before the file is touched and appended in one write; when anything
# fails, the output file is left as it was and the failure reported.
proc ::vfs::vzv::Unmount {db local} {
    vfs::filesystem unmount $local
    try {
        dict for {fd where} $v::open { storeContents {*}$where $fd }
        if {$v::failed ne {}} {
            return -code error "vfs::vzv: files that could not be stored: [join $v::failed {; }]"
        }
        if {$v::outfn ne ""} { appendDatabase $v::outfn [::quelm emit [makeDirsView]] }
    } finally {
        unset -nocomplain v::outfn v::local v::dname v::prows v::files v::open v::failed
    }
    return
}

# Appends bytes to the file path in one write; restores the file as it was
# (its old length, or no file) when the write fails.
proc ::vfs::vzv::appendDatabase {path bytes} {
    set existed [file exists $path]
    set before [expr {$existed ? [file size $path] : 0}]
    set chan [::open $path a]
    try {
        fconfigure $chan -translation binary
        puts -nonewline $chan $bytes
        flush $chan
    } on error {message options} {
        catch {chan truncate $chan $before}
        catch {::close $chan}
        if {!$existed} { catch {file delete $path} }
        return -options $options $message
    }
    ::close $chan
}

# The handler that tclvfs calls for every operation under the mount point.
proc ::vfs::vzv::handler {db cmd root path actual args} {
    switch -- $cmd {
        matchindirectory { matchindirectory $db $path $actual {*}$args }
        fileattributes { fileattributes $db $root $path {*}$args }
        access - open - stat - createdirectory - utime { $cmd $db $path {*}$args }
        removedirectory - deletefile { fail EPERM }
        default { error "unknown filesystem operation \"$cmd\"" }
    }
}

# Raises a POSIX error (ENOENT, EPERM) for tclvfs to report: nothing under
# the mount can be deleted, and a failure must never look like success.
proc ::vfs::vzv::fail {code} {
    vfs::filesystem posixerror $::vfs::posix($code)
}

proc ::vfs::vzv::isDir {tag} { expr {[llength $tag] == 3} }

# Walks path from the root directory and returns its tag; a subdirectory
# wins over a file of the same name, and of files written more than once
# the last one written.  Fails with ENOENT.
proc ::vfs::vzv::lookUp {db path} {
    set parent 0
    if {$path ne "."} {
        set parts [file split $path]
        set remain [llength $parts]
        foreach e $parts {
            if {[string match ./~* $e]} { set e [string range $e 2 end] }  ;# file split's guard
            set row [subdir $parent $e]
            if {$row >= 0} {
                set parent $row
                incr remain -1
                continue
            }
            if {$remain == 1} {
                set at [lindex [lsearch -exact -all -index 0 [lindex $v::files $parent] $e] end]
                if {$at eq ""} { fail ENOENT }
                return [list lindex $v::files $parent $at]
            }
            fail ENOENT
        }
    }
    list lindex $v::files $parent
}

# The row of the first directory below parent named name, or -1.
proc ::vfs::vzv::subdir {parent name} {
    foreach row [lsearch -exact -integer -all $v::prows $parent] {
        if {[lindex $v::dname $row] eq $name} { return $row }
    }
    return -1
}

# The directory rows below a directory tag's, in row order.
proc ::vfs::vzv::subDirNums {tag} {
    lsearch -exact -integer -all $v::prows [lindex $tag 2]
}

# The names of a directory tag's files, each once, in the order they were
# first written.
proc ::vfs::vzv::subFileNames {tag} {
    set names {}
    foreach tuple [{*}$tag] { dict set names [lindex $tuple 0] {} }
    dict keys $names
}

# The directory tag of a path's directory part: ENOENT when it is missing
# or names a file.
proc ::vfs::vzv::dirOf {db path} {
    set tag [lookUp $db [file dirname $path]]
    if {![isDir $tag]} { fail ENOENT }
    return $tag
}

proc ::vfs::vzv::matchindirectory {db path actual pattern type} {
    if {$type == 0} { set type 20 }  ;# files (16) and directories (4)
    set tag [lookUp $db $path]
    set result {}
    if {$pattern ne ""} {
        if {![isDir $tag]} { return {} }
        set names {}
        if {$type & 16} { lappend names {*}[subFileNames $tag] }
        if {$type & 4} {
            foreach row [subDirNums $tag] { lappend names [lindex $v::dname $row] }
        }
        foreach name $names {
            if {[string match $pattern $name]} { lappend result [file join $actual $name] }
        }
    } elseif {[isDir $tag] ? ($type & 4) : ($type & 16)} {
        lappend result $actual
    }
    return $result
}

proc ::vfs::vzv::fileattributes {db root path args} {
    switch -- [llength $args] {
        0 { return [::vfs::listAttributes] }
        1 { return [::vfs::attributesGet $root $path [lindex $args 0]] }
        default { return [::vfs::attributesSet $root $path {*}[lrange $args 0 1]] }
    }
}

# open db file ?mode? ?permissions?: a file for reading ("" or "r"), or a
# new file written whole ("w"); other modes are not supported.
proc ::vfs::vzv::open {db file {mode ""} {permissions ""}} {
    switch -- $mode {
        "" - r {
            set tag [lookUp $db $file]
            if {[isDir $tag]} { fail ENOENT }
            lassign [{*}$tag] name size date contents
            if {[string length $contents] != $size} {
                set contents [::vfs::zip -mode decompress $contents]
            }
            set chan [::vfs::memchan]
            fconfigure $chan -translation binary
            puts -nonewline $chan $contents
            fconfigure $chan -translation auto
            seek $chan 0
            return [list $chan]
        }
        w {
            set dir [lindex [dirOf $db $file] 2]
            set tuples [lindex $v::files $dir]
            set fpos [llength $tuples]
            lappend tuples [list [file tail $file] 0 [clock seconds] {}]
            lset v::files $dir $tuples
            set chan [::vfs::memchan]
            dict set v::open $chan [list $dir $fpos]
            return [list $chan [list ::vfs::vzv::doClose $db $dir $fpos $chan]]
        }
        default {
            return -code error "unsupported access mode: $mode"
        }
    }
}

# The close callback of a written file, called while its channel is still
# open: stores what was written.  A failure is kept for Unmount to report,
# since tclvfs ignores what a close callback raises.  After the tree was
# unmounted (the file was stored then) there is nothing to do.
proc ::vfs::vzv::doClose {db dpos fpos fd} {
    if {![info exists v::open] || ![dict exists $v::open $fd]} return
    dict unset v::open $fd
    storeContents $dpos $fpos $fd
}

# Reads a written channel whole and stores it as the tuple's contents:
# compressed when that is strictly shorter, with the length as its size.
proc ::vfs::vzv::storeContents {dpos fpos fd} {
    if {[catch {
        fconfigure $fd -translation binary
        seek $fd 0
        set data [read $fd]
        set size [string length $data]
        set packed [::vfs::zip -mode compress $data]
        if {[string length $packed] < $size} { set data $packed }
        set tuple [lindex $v::files $dpos $fpos]
        lset v::files $dpos $fpos [lreplace $tuple 1 1 $size]
        lset v::files $dpos $fpos 3 $data
    } message]} {
        lappend v::failed "[lindex $v::files $dpos $fpos 0]: $message"
    }
}

proc ::vfs::vzv::createdirectory {db path} {
    set parent [lindex [dirOf $db $path] 2]
    lappend v::dname [file tail $path]
    lappend v::prows $parent
    lappend v::files {}
    return
}

# Sets a file's modification time; directories carry none.
proc ::vfs::vzv::utime {db path atime mtime} {
    set tag [lookUp $db $path]
    if {![isDir $tag]} { lset v::files [lindex $tag 2] [lindex $tag 3] 2 $mtime }
    return
}

# Every mode is granted, writing included.
proc ::vfs::vzv::access {db path mode} {
    lookUp $db $path
    return
}

proc ::vfs::vzv::stat {db path} {
    set tag [lookUp $db $path]
    if {[isDir $tag]} {
        set nlink [expr {1 + [llength [subFileNames $tag]] + [llength [subDirNums $tag]]}]
        return [list type directory size 0 atime 0 ctime 0 mtime 0 \
                    nlink $nlink csize 0 gid 0 uid 0 ino 0 mode 0777]
    }
    lassign [{*}$tag] name size date contents
    list type file size $size atime $date ctime $date mtime $date nlink 1 \
        csize [string length $contents] gid 0 uid 0 ino 0 mode 0777
}

# The root view of the archive of the tree: each directory's files sorted
# by name (of a name written more than once, the last one), in one row of
# the subview column dirs.
proc ::vfs::vzv::makeDirsView {} {
    set views {}
    foreach tuples $v::files {
        lappend views [::quelm def {name size:I date:I contents:B} [concat {*}[lsort -index 0 -unique $tuples]]]
    }
    set meta [::quelm mdef {name parent:I {files {name size:I date:I contents:B}}}]
    set dirs [::quelm data $meta $v::dname $v::prows $views]
    ::quelm group $dirs {} dirs
}
