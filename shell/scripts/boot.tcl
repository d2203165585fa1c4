# boot.tcl - the archive member that the pre-init script evaluates in every
# non-safe interpreter.  It defines tclInit, which Tcl_Init calls in place of
# Tcl's own library search: it mounts the archive read-only at the real path
# of the executable (once per thread: tclvfs keeps mounts per thread; then
# once more under the final system encoding), points the Tcl and Tk
# libraries, the encoding search and auto_path inside the mount, sources the
# archive root's config.tcl when its listing has one, then Tcl's init.tcl.
#
# Every start inflates, parses and compiles all of this file, comments too:
# the body carries none, and code that only some starts need stays text (the
# cq4 branch, for the Colmark library's own extension, and config.tcl).
# Notes on the body: the dummy last component makes normalisation resolve a
# symbolic link in the executable's own name too; findDir gives the first
# directory row whose parent is `parent` and whose name matches `pattern`,
# -1 when none does; a member is compressed exactly when its stored length
# differs from its size; Tk looks for its library in tk_library first.
# Packages are found only in the mount (auto_path), and so are modules: the
# archive's copy of tm.tcl ends with a line that the build appends, which
# keeps only the module directories inside the mount (see cmake/shell.cmake).

proc tclInit {} {
    rename tclInit {}
    global auto_path tcl_library tcl_libPath tcl_version zorvik_system_encoding

    set mountPoint [file dirname [file normalize [file join $::tcl::qojpath __dummy__]]]
    set tcl_library [file join $mountPoint lib tcl$tcl_version]
    set tcl_libPath [list $tcl_library [file join $mountPoint lib]]
    unset -nocomplain ::tclDefaultLibrary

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

        vfs::filesystem unmount $mountPoint
        set mountPoint [file dirname [file normalize [file join $::tcl::qojpath __dummy__]]]
        set tcl_library [file join $mountPoint lib tcl$tcl_version]
        set tcl_libPath [list $tcl_library [file join $mountPoint lib]]
        vfs::filesystem mount $mountPoint $handler
    }

    namespace eval ::vfs { variable zorvik_version 1 }
    set ::tk_library [file join $mountPoint lib tk$tcl_version]

    if {"config.tcl" in [quelm get $::quelm::velmarn_root 0 dirs 0 files * name]} {
        eval {
            set config [file join $mountPoint config.tcl]
            if {[catch {uplevel #0 [list source $config]} msg opts]} {
                puts stderr "error in $config: [dict get $opts -errorinfo]"
            }
        }
    }
    uplevel #0 [list source [file join $tcl_library init.tcl]]
    set auto_path $tcl_libPath
}
