# startup.tcl - start-up of zorvik running an empty script beside tclsh8.6
# running the same: the ratio of median wall times over repeated runs, and
# the peak memory (VmHWM) of each.  Prints figures; asserts nothing.
set zorvik [info nameofexecutable]
set tclsh [auto_execok tclsh8.6]
if {$tclsh eq ""} {
    puts "startup bench: tclsh8.6 not found, skipped"
    return
}
set runs 200
set dir [file join [pwd] startup-bench-[pid]]
file mkdir $dir
set empty [file join $dir empty.tcl]
close [open $empty w]
set peak [file join $dir peak.tcl]
set f [open $peak w]
puts $f {
    set f [open /proc/self/status]
    regexp -line {^VmHWM:\s+(\d+)} [read $f] -> kb
    close $f
    puts $kb
}
close $f

proc median {values} {
    set s [lsort -real $values]
    set n [llength $s]
    expr {$n % 2 ? [lindex $s [expr {$n / 2}]] : ([lindex $s [expr {$n/2 - 1}]] + [lindex $s [expr {$n/2}]]) / 2.0}
}
# Runs the two commands in turn, a b a b ..., so that a drift in the
# machine's speed touches both alike; returns the two median times.
proc timePairs {a b script runs} {
    exec {*}$a $script   ;# warm the page cache
    exec {*}$b $script
    set ta {}
    set tb {}
    for {set i 0} {$i < $runs} {incr i} {
        foreach cmd [list $a $b] var {ta tb} {
            set t0 [clock microseconds]
            exec {*}$cmd $script
            lappend $var [expr {[clock microseconds] - $t0}]
        }
    }
    list [median $ta] [median $tb]
}

lassign [timePairs [list $zorvik] $tclsh $empty $runs] tz tt
set mz [exec $zorvik $peak]
set mt [exec {*}$tclsh $peak]
puts [format "startup bench, %d runs each" $runs]
puts [format "empty script: zorvik %.2f ms, tclsh8.6 %.2f ms (median), ratio %.2f" \
    [expr {$tz / 1e3}] [expr {$tt / 1e3}] [expr {double($tz) / $tt}]]
puts [format "peak memory: zorvik %.1f MB, tclsh8.6 %.1f MB, ratio %.2f" \
    [expr {$mz / 1024.0}] [expr {$mt / 1024.0}] [expr {double($mz) / $mt}]]
file delete -force $dir
