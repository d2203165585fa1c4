# loop.tcl - `quelm loop` over 1M rows summing an int column, beside
# `foreach` over the same values as a Tcl list (plain Tcl), and beside
# foreach running the same body as a script of its own per element; and
# -collect and -where beside `lmap`.
# Prints figures; asserts nothing.
#
#   zorvik bench/loop.tcl

load {} quelm
set N 1000000

# The fastest of 5 runs of a script, in milliseconds.
proc bestMs {script} {
    set best Inf
    for {set k 0} {$k < 5} {incr k} {
        set t [lindex [uplevel 1 [list time $script]] 0]
        if {$t < $best} { set best $t }
    }
    return [expr {$best / 1000.0}]
}

set values {}
for {set i 0} {$i < $N} {incr i} { lappend values [expr {$i % 1000}] }
set v [quelm def {a:I} $values]
quelm size $v

proc sumForeach {list} { set s 0; foreach x $list { incr s $x }; return $s }
# The same body as a script of its own, run once per element: what any
# command pays that runs a body it did not compile into the caller.
proc sumEvalBody {list} { set s 0; set body {incr s $x}; foreach x $list { eval $body }; return $s }
proc sumLoop {view} { set s 0; quelm loop $view { incr s $(a) }; return $s }
proc sumLoopNamed {view} { set s 0; quelm loop $view r { incr s $r(a) }; return $s }
proc countWhere {view} { quelm size [quelm loop $view -where {$(a) < 500}] }
proc countLsearch {list} { llength [lsearch -all -integer -exact -not $list 0] }
proc collectLoop {view} { llength [quelm loop $view -collect {$(a) * 2}] }
proc collectLmap {list} { llength [lmap x $list { expr {$x * 2} }] }

if {[sumForeach $values] != [sumLoop $v]} { error "sums differ" }
set foreach [bestMs {sumForeach $values}]
set evalBody [bestMs {sumEvalBody $values}]
set loop [bestMs {sumLoop $v}]
set named [bestMs {sumLoopNamed $v}]
set lmap [bestMs {collectLmap $values}]
set collect [bestMs {collectLoop $v}]
set where [bestMs {countWhere $v}]

puts "summing $N ints (best of 5 runs), ms and ratio to foreach over a Tcl list:"
puts [format "  %-40s %8.1f ms  1.00x" "foreach over a list (plain Tcl)" $foreach]
puts [format "  %-40s %8.1f ms  %5.2fx" "foreach, the body run by eval" $evalBody [expr {$evalBody / $foreach}]]
puts [format "  %-40s %8.1f ms  %5.2fx" "quelm loop \$v {incr s \$(a)}" $loop [expr {$loop / $foreach}]]
puts [format "  %-40s %8.1f ms  %5.2fx" "quelm loop \$v r {incr s \$r(a)}" $named [expr {$named / $foreach}]]
puts "one expression per row, ms and ratio to lmap over a Tcl list:"
puts [format "  %-40s %8.1f ms  1.00x" "lmap {expr {\$x * 2}} (plain Tcl)" $lmap]
puts [format "  %-40s %8.1f ms  %5.2fx" "quelm loop -collect {\$(a) * 2}" $collect [expr {$collect / $lmap}]]
puts [format "  %-40s %8.1f ms  %5.2fx" "quelm loop -where {\$(a) < 500}" $where [expr {$where / $lmap}]]
