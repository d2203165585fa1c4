# preinit.tcl - the script that every Tcl_Init in the process evaluates
# before Tcl's own init.  It opens the executable's own archive and runs its
# boot.tcl, which defines tclInit.  No Tcl library is available yet: only
# built-in commands, the static packages and zlib.
#
# Without an archive, "-init- FILE ?ARG ...?" sources FILE and exits; the
# build packs the archive this way.
proc zorVikPreInit {} {
    rename zorVikPreInit {}
    load {} zorvikpath
    load {} quelm
    namespace eval ::quelm {}
    set n -1
    set opened [expr {![catch {quelm open $::tcl::qojpath} ::quelm::velmarn_root]}]
    # A path whose bytes are not text in the locale's encoding does not come
    # back whole from Tcl's name of the executable: the running executable
    # is /proc/self/exe too, where /proc is mounted.
    if {!$opened && $::tcl::qojpath ne "" && $::tcl::qojpath eq [info nameofexecutable]
            && ![catch {quelm open /proc/self/exe} root]} {
        set ::quelm::velmarn_root $root
        set opened 1
    }
    if {$opened} {
        set files [quelm get $::quelm::velmarn_root 0 dirs 0 files]
        set n [lsearch -exact [quelm get $files * name] boot.tcl]
    }
    if {$n >= 0} {
        array set member [quelm get $files $n]
        if {![info exists member(contents)]} {
            error "no boot.tcl file"
        }
        # Stored compressed exactly when the stored length differs from size.
        if {$member(size) != [string length $member(contents)]} {
            set member(contents) [zlib decompress $member(contents)]
        }
        if {$member(contents) eq ""} {
            error "empty boot.tcl"
        }
        uplevel #0 $member(contents)
    } elseif {[info exists ::argv] && [lindex $::argv 0] eq "-init-"} {
        uplevel #0 [list source [lindex $::argv 1]]
        exit
    } else {
        error "\n  $::tcl::qojpath has no VFS data to start up"
    }
}
zorVikPreInit
