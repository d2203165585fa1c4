# dispatch.tcl - the cost of one `quelm` call: `quelm size` beside `llength`,
# both invoked through a variable so that neither is compiled inline, and
# the cost of a result value of a wide view (`clone` of 100 columns), whose
# definition words are made only when asked for.  Prints figures; asserts
# nothing.
#
#   zorvik bench/dispatch.tcl

load {} quelm
set N 1000000

# The fastest of 7 runs of `n` calls of a proc, in nanoseconds per call, less
# the cost of the empty loop.
proc nsPerCall {procName n args} {
    set best Inf
    for {set k 0} {$k < 7} {incr k} {
        set t [lindex [time [list $procName $n {*}$args]] 0]
        if {$t < $best} { set best $t }
    }
    return [expr {$best * 1000.0 / $n}]
}
proc loopEmpty {n args} { for {set i 0} {$i < $n} {incr i} {} }
proc loopSize {n v} { set cmd quelm; for {set i 0} {$i < $n} {incr i} { $cmd size $v } }
proc loopWidth {n v} { set cmd quelm; for {set i 0} {$i < $n} {incr i} { $cmd width $v } }
proc loopLlength {n l} { set cmd llength; for {set i 0} {$i < $n} {incr i} { $cmd $l } }
proc loopClone {n v} { set cmd quelm; for {set i 0} {$i < $n} {incr i} { $cmd clone $v } }
proc loopLrange {n l} { set cmd lrange; for {set i 0} {$i < $n} {incr i} { $cmd $l 0 end } }

set v [quelm def {a b:I} {x 1 y 2}]
set l {x 1 y 2}
set names {}
for {set k 0} {$k < 100} {incr k} { lappend names c$k:I }
set wide [quelm def $names [lrepeat 100 7]]
set wideList [lrepeat 100 7]

set empty [nsPerCall loopEmpty $N]
set size [expr {[nsPerCall loopSize $N $v] - $empty}]
set width [expr {[nsPerCall loopWidth $N $v] - $empty}]
set llength [expr {[nsPerCall loopLlength $N $l] - $empty}]
set clone [expr {[nsPerCall loopClone [expr {$N / 10}] $wide] - $empty}]
set lrange [expr {[nsPerCall loopLrange [expr {$N / 10}] $wideList] - $empty}]

puts "one call (best of 7 runs of $N calls, the loop's own cost taken off):"
puts [format "  %-36s %7.1f ns  1.00x" "llength \$list (plain Tcl)" $llength]
puts [format "  %-36s %7.1f ns  %5.2fx" "quelm size \$view" $size [expr {$size / $llength}]]
puts [format "  %-36s %7.1f ns  %5.2fx" "quelm width \$view" $width [expr {$width / $llength}]]
puts "a result value of a 100-column view:"
puts [format "  %-36s %7.1f ns  1.00x" "lrange of a 100-element list" $lrange]
puts [format "  %-36s %7.1f ns  %5.2fx" "quelm clone of a 100-column view" $clone [expr {$clone / $lrange}]]
