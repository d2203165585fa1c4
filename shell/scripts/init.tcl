# init.tcl - evaluated once at global level after Tcl_Init.  When the
# archive root holds main.tcl, that becomes the script to run: the result is
# its path, and argv gets the script named on the command line (if any) in
# front.  Otherwise the script ends with "continue", which the application
# initialisation reads as "no main.tcl".
if {[file isfile [file join $::tcl::qojpath main.tcl]]} {
    if {[info commands console] ne ""} {
        console hide
    }
    set tcl_interactive 0
    incr argc
    set argv [linsert $argv 0 $argv0]
    set argv0 [file join $::tcl::qojpath main.tcl]
} else {
    continue
}
