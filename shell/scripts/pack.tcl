# pack.tcl - packs the archive and writes the executable that carries it.
#
#   zorvik-bare -init- pack.tcl MANIFEST BARE OUTPUT
#
# MANIFEST is a script of addFile, addTree, addModules and appendLine
# commands (the build writes it).  OUTPUT becomes the bytes of BARE followed
# by the archive, a Colmark database of the layout
#   dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]
# with directory rows in creation order (row 0 "<root>", parent -1), file
# rows sorted by name, and contents zlib-compressed exactly when that is
# shorter.  This runs before any Tcl library exists: built-in commands and
# the engine only.

namespace eval pack {
    variable dirRow [dict create {} 0]  ;# archive directory path -> row
    variable dirNames [list <root>]
    variable dirParents [list -1]
    variable members                    ;# row -> dict: name -> source file
    array set members {0 {}}
    variable appended                   ;# row,name -> bytes to append
    array set appended {}

    # The row of an archive directory, made (with its parents) when new.
    proc dirRow {path} {
        variable dirRow; variable dirNames; variable dirParents; variable members
        set path [string trim $path /]
        if {[dict exists $dirRow $path]} { return [dict get $dirRow $path] }
        set parts [split $path /]
        set parent [dirRow [join [lrange $parts 0 end-1] /]]
        set row [llength $dirNames]
        lappend dirNames [lindex $parts end]
        lappend dirParents $parent
        set members($row) {}
        dict set dirRow $path $row
        return $row
    }

    # addFile ARCHIVE-PATH SOURCE-FILE: a later entry of a name replaces an
    # earlier one.
    proc addFile {path source} {
        variable members
        set parts [split [string trim $path /] /]
        set row [dirRow [join [lrange $parts 0 end-1] /]]
        dict set members($row) [lindex $parts end] $source
    }

    # addTree ARCHIVE-DIR SOURCE-DIR ?EXCLUDE-PATTERNS?: the whole tree,
    # directories before their contents; names matching a pattern are left out.
    proc addTree {path source {exclude {}}} {
        dirRow $path
        foreach entry [lsort [glob -nocomplain -directory $source *]] {
            set name [file tail $entry]
            if {[Excluded $name $exclude]} continue
            if {[file isdirectory $entry]} {
                addTree $path/$name $entry $exclude
            } else {
                addFile $path/$name $entry
            }
        }
    }

    # addModules ARCHIVE-DIR SOURCE-DIR: Tcl modules go to ARCHIVE-DIR/8.5
    # when they need only Tcl 8.5, else to ARCHIVE-DIR/8.6, with their
    # subdirectories.
    proc addModules {path source} {
        foreach entry [lsort [glob -nocomplain -directory $source *]] {
            set name [file tail $entry]
            if {[file isdirectory $entry]} {
                addTree $path/8.6/$name $entry
                continue
            }
            set f [open $entry]
            set text [read $f]
            close $f
            set version 8.6
            if {[regexp -line {^\s*package\s+require\s+Tcl\s+8\.5} $text]} { set version 8.5 }
            addFile $path/$version/$name $entry
        }
    }

    # appendLine ARCHIVE-PATH LINE: LINE (and a newline) follows the member's
    # contents.
    proc appendLine {path line} {
        variable appended
        set parts [split [string trim $path /] /]
        set row [dirRow [join [lrange $parts 0 end-1] /]]
        append appended($row,[lindex $parts end]) [encoding convertto utf-8 $line\n]
    }

    proc Excluded {name patterns} {
        foreach p $patterns {
            if {[string match $p $name]} { return 1 }
        }
        return 0
    }

    # One row of a files view: name, size, date, stored contents.
    proc MemberRow {row name source} {
        variable appended
        set f [open $source rb]
        set data [read $f]
        close $f
        if {[info exists appended($row,$name)]} {
            if {$data ne "" && [string index $data end] ne "\n"} { append data \n }
            append data $appended($row,$name)
        }
        set size [string length $data]
        set stored $data
        set packed [zlib compress $data]
        if {[string length $packed] < $size} { set stored $packed }
        return [list $name $size [file mtime $source] $stored]
    }

    proc ArchiveView {} {
        variable dirNames; variable dirParents; variable members
        set filesStructure {name size:I date:I contents:B}
        set fileViews {}
        for {set row 0} {$row < [llength $dirNames]} {incr row} {
            set flat {}
            foreach name [lsort [dict keys $members($row)]] {
                lappend flat {*}[MemberRow $row $name [dict get $members($row) $name]]
            }
            lappend fileViews [quelm def $filesStructure $flat]
        }
        set dirsStructure [list name parent:I [list files $filesStructure]]
        set dirs [quelm data [quelm mdef $dirsStructure] $dirNames $dirParents $fileViews]
        return [quelm data [quelm mdef [list [list dirs $dirsStructure]]] [list $dirs]]
    }

    # OUTPUT gets BARE's bytes, then the archive that `quelm save` wrote
    # beside it.  The copy goes in blocks of 64 KB rather than the default
    # 4 KB: a file freshly written in 4 KB pieces sits in the page cache in
    # pieces that small, and each start of the executable then takes about
    # 0.6 ms longer to map it.  (Much larger blocks start no faster, but
    # more of the file becomes resident at every start.)
    proc Write {bare output} {
        set archive $output.archive
        quelm save [ArchiveView] $archive
        set out [open $output {WRONLY CREAT TRUNC} 0755]
        fconfigure $out -translation binary -buffersize 65536
        foreach part [list $bare $archive] {
            set in [open $part rb]
            fconfigure $in -buffersize 65536
            fcopy $in $out
            close $in
        }
        close $out
        file delete $archive
        file attributes $output -permissions 0755
    }
}

lassign [lrange $argv 2 end] manifest bare output
if {$output eq ""} {
    puts stderr "usage: zorvik-bare -init- pack.tcl MANIFEST BARE OUTPUT"
    exit 2
}
# A failure must fail the build: in -init- mode an uncaught error would only
# be reported, and the shell would go on.
if {[catch {
    namespace eval pack [list source $manifest]
    pack::Write $bare $output
} msg opts]} {
    puts stderr "pack.tcl: [dict get $opts -errorinfo]"
    file delete $output $output.archive
    exit 1
}
