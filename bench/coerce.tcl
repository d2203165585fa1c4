# coerce.tcl - a Tcl list turned into typed columns with `quelm coerce` and
# read back item by item, beside the same values kept as a plain Tcl list.
# Each measurement runs in a fresh child process, so that memory figures are
# not blurred by what an earlier one freed.  Prints figures; asserts nothing.
#
#   zorvik bench/coerce.tcl            run all measurements and print ratios
#   zorvik bench/coerce.tcl one KIND T  measure one case (used by the above)

set N 1000000

proc rssBytes {} {
    set f [open /proc/self/status]
    set status [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $status -> kb
    return [expr {$kb * 1024}]
}

# The source values: a list of fresh element values, built in place so that
# no large block is freed just before a measurement.
proc sourceList {type n} {
    set l {}
    if {$type eq "I"} {
        for {set i 0} {$i < $n} {incr i} { lappend l [expr {$i * 7 - 1000}] }
    } else {
        for {set i 0} {$i < $n} {incr i} { lappend l "s$i" }
    }
    return $l
}

# Prints "make-usec read-usec bytes" for one kind (list or column).
proc measureOne {kind type n} {
    set l [sourceList $type $n]
    set before [rssBytes]
    if {$kind eq "list"} {
        # The plain side keeps the values as a list: a copy of its own.
        set make [lindex [time {set held [lrange $l 0 end]}] 0]
    } else {
        load {} quelm
        set make [lindex [time {set held [quelm coerce $l $type]}] 0]
    }
    set bytes [expr {[rssBytes] - $before}]
    unset l
    set read [lindex [time {foreach x $held {}}] 0]
    puts "$make $read $bytes"
}

if {[lindex $argv 0] eq "one"} {
    lassign $argv - kind type
    measureOne $kind $type $N
    exit
}

proc ratio {a b} { format %.2f [expr {double($a) / max($b, 1)}] }
puts "coerce bench, N = $N (ratios: column / plain list)"
foreach type {I S} {
    lassign [exec [info nameofexecutable] [info script] one list $type] lm lr lb
    lassign [exec [info nameofexecutable] [info script] one column $type] cm cr cb
    puts [format "%s: make   column %8.1f ms  list %8.1f ms  ratio %s" $type \
        [expr {$cm / 1e3}] [expr {$lm / 1e3}] [ratio $cm $lm]]
    puts [format "%s: read   column %8.1f ms  list %8.1f ms  ratio %s" $type \
        [expr {$cr / 1e3}] [expr {$lr / 1e3}] [ratio $cr $lr]]
    puts [format "%s: memory column %8.1f MB  list %8.1f MB  ratio %s" $type \
        [expr {$cb / 1048576.0}] [expr {$lb / 1048576.0}] [ratio $cb $lb]]
}
