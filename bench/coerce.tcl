# coerce.tcl - turning a Tcl list into typed columns and reading it back,
# beside the same work on a plain Tcl list.  Prints figures; asserts nothing.
load {} quelm

set N 1000000

proc rss {} {
    set f [open /proc/self/status]
    set kb 0
    foreach line [split [read $f] \n] {
        if {[regexp {^VmRSS:\s+(\d+)} $line -> kb]} break
    }
    close $f
    return [expr {$kb * 1024}]
}
proc usec {script} {
    set t [lindex [time {uplevel 1 $script} 1] 0]
    return $t
}
proc mb {bytes} { format %.1f [expr {$bytes / 1048576.0}] }

# Fresh values each time, so that no string or list form is shared.
proc intList {n} { set l {}; for {set i 0} {$i < $n} {incr i} { lappend l [expr {$i * 7 - 1000}] }; return $l }
proc strList {n} { set l {}; for {set i 0} {$i < $n} {incr i} { lappend l "s$i" }; return $l }

puts "coerce bench, N = $N"
foreach {type maker} {I intList S strList} {
    # A plain Tcl list: build it, then read every element.
    set m0 [rss]
    set tb [usec {set plain [$maker $N]}]
    set m1 [rss]
    set tr [usec {foreach x $plain {}}]

    # The same values as a column: coerce the list, then read every item
    # back through the column's string form.
    set src [$maker $N]
    set m2 [rss]
    set tc [usec {set col [quelm coerce $src $type]}]
    set m3 [rss]
    unset src
    set tcr [usec {foreach x $col {}}]

    puts [format "%s column: coerce %.1f ms (list build %.1f ms, ratio %.2f)" \
        $type [expr {$tc / 1e3}] [expr {$tb / 1e3}] [expr {double($tc) / $tb}]]
    puts [format "%s column: read all %.1f ms (list %.1f ms, ratio %.2f)" \
        $type [expr {$tcr / 1e3}] [expr {$tr / 1e3}] [expr {double($tcr) / max($tr, 1)}]]
    puts [format "%s column: memory %s MB (list %s MB, ratio %.3f)" \
        $type [mb [expr {$m3 - $m2}]] [mb [expr {$m1 - $m0}]] \
        [expr {double($m3 - $m2) / max($m1 - $m0, 1)}]]
    unset plain col
}
