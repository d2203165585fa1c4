# boot.tcl - the archive member that the pre-init script evaluates in every
# non-safe interpreter.  It defines tclInit, which Tcl_Init then calls in
# place of Tcl's own library search: it mounts the archive read-only at the
# executable's own path (once per thread), points the Tcl and Tk libraries,
# the encoding search and auto_path inside the mount, sources the optional
# config.tcl of the archive root and then Tcl's init.tcl from the mount.
#
# tclInit runs once per interpreter and Tcl compiles the whole body before it
# runs, so every start pays for each command in it: code that only some
# starts need is kept as text (the scripts below) and compiled only there.

proc tclInit {} {
    rename tclInit {}
    global auto_path tcl_library tcl_libPath tcl_version zorvik_system_encoding

    # The dummy last component makes normalisation resolve a symbolic link
    # in the executable's own name too: the mount is at the real file.
    set mountPoint [file dirname [file normalize [file join $::tcl::qojpath __dummy__]]]
    set tcl_library [file join $mountPoint lib tcl$tcl_version]
    set tcl_libPath [list $tcl_library [file join $mountPoint lib]]
    unset -nocomplain ::tclDefaultLibrary

    # The first directory row, in row order, whose parent is `parent` and
    # whose name matches `pattern`; -1 when there is none.
    set findDir {{dname prows parent pattern} {
        foreach row [lsearch -exact -integer -all $prows $parent] {
            if {[string match $pattern [lindex $dname $row]]} { return $row }
        }
        return -1
    }}

    if {![file isdirectory $mountPoint]} {
        load {} vfs
        if {[info commands cq::file] ne ""} {
            set driver cq4
            # The Colmark library's own extension has the database open as exe.
            eval {
                set lib [cq::select exe.dirs parent 0 name lib]
                set vfsDir [lindex [cq::select exe.dirs parent $lib -glob name vfs1*] 0]
                foreach base {vfsUtils vfslib cq4vfs} {
                    set rows [cq::select exe.dirs!$vfsDir.files name $base.tcl]
                    if {[llength $rows] != 1} {
                        error "$base: cannot find startup script"
                    }
                    set script [cq::get exe.dirs!$vfsDir.files!$rows contents]
                    catch {set script [zlib decompress $script]}
                    uplevel #0 $script
                }
            }
        } else {
            set driver cqcl
            set rootv [quelm get $::quelm::velmarn_root 0 dirs]
            set dname [quelm get $rootv * name]
            set prows [quelm get $rootv * parent]
            # For each pair, the first directory below lib, in row order,
            # whose name matches the pattern holds the file to evaluate.
            set lib [apply $findDir $dname $prows 0 lib]
            foreach {pattern file} {vfs1* vfsUtils.tcl vfs1* vfslib.tcl quxol4* cqclvfs.tcl} {
                set n -1
                set dir [apply $findDir $dname $prows $lib $pattern]
                if {$dir >= 0} {
                    set files [quelm get $rootv $dir files]
                    set n [lsearch -exact [quelm get $files * name] $file]
                }
                if {$n < 0} {
                    error "$pattern/$file: cannot find startup script"
                }
                lassign [quelm get $files $n *] - size - contents
                # Compressed exactly when the stored length differs from size.
                if {$size != [string length $contents]} {
                    set contents [zlib decompress $contents]
                }
                uplevel #0 $contents
            }
            set ::vfs::cqcl::v::rootv(exe) $rootv
            set ::vfs::cqcl::v::dname(exe) $dname
            set ::vfs::cqcl::v::prows(exe) $prows
        }
        set handler [list ::vfs::${driver}::handler exe]
        vfs::filesystem mount $mountPoint $handler

        encoding dirs [list [file join [info library] encoding]]
        if {[info exists zorvik_system_encoding]} {
            catch {encoding system $zorvik_system_encoding}
            unset zorvik_system_encoding
        }
        if {[encoding system] eq "identity"} {
            encoding system iso8859-1
        }

        # Mount again under the final system encoding.
        vfs::filesystem unmount $mountPoint
        set mountPoint [file dirname [file normalize [file join $::tcl::qojpath __dummy__]]]
        set tcl_library [file join $mountPoint lib tcl$tcl_version]
        set tcl_libPath [list $tcl_library [file join $mountPoint lib]]
        vfs::filesystem mount $mountPoint $handler
    }

    namespace eval ::vfs { variable zorvik_version 1 }
    # Tk looks for its library where tk_library points before anywhere else.
    set ::tk_library [file join $mountPoint lib tk$tcl_version]

    set config [file join $mountPoint config.tcl]
    if {[file exists $config]} {
        eval {
            if {[catch {uplevel #0 [list source $config]} msg opts]} {
                puts stderr "error in $config: [dict get $opts -errorinfo]"
            }
        }
    }
    uplevel #0 [list source [file join $tcl_library init.tcl]]
    set auto_path $tcl_libPath
}
