# run.tcl - runs one tcltest file in this interpreter and exits non-zero
# when any test in it failed, or when the file never reached cleanupTests.
#
#   zorvik tests/tcl/run.tcl FILE.test
package require tcltest 2
load {} quelm

set ::runFailed -1
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    set ::runFailed $numTests(Failed)
}
set testFile [file normalize [lindex $argv 0]]
set argv [lrange $argv 1 end]
::tcltest::configure -verbose e -testdir [file dirname $testFile]
source $testFile
exit [expr {$::runFailed != 0}]
