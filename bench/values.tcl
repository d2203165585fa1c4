# values.tcl - values crossing between Tcl and the engine, 1M rows, inside
# procs, best of three, beside SQLite's Tcl binding (an in-memory database
# in this process) and plain Tcl:
#  - `foreach` over `quelm get $v * k` for int, double and string columns,
#    beside `foreach` over `db eval {SELECT k FROM t}` and over a Tcl list;
#  - `quelm loop` summing a column, beside `db eval` running the same body;
#  - walking a list again after `quelm data` read it, beside the same walk
#    before;
#  - `get $v * sub` on an opened database of 200,000 subviews, the first
#    cell of that column and later ones.
# Aims: foreach over get at most 1.0x SQLite for ints, 1.4x for doubles and
# 0.8x for strings; loop at most 1.0x SQLite; the walk after data within 1.2x
# of the walk before.
# Prints figures and ratios; asserts nothing.
#
#   zorvik bench/values.tcl

lappend auto_path /usr/lib/tcltk /usr/lib/tcltk/x86_64-linux-gnu
load {} quelm
set N 1000000

# The fastest of 3 runs of a script in the caller's scope, in milliseconds.
proc bestMs {script} {
    set best Inf
    for {set k 0} {$k < 3} {incr k} {
        set t [lindex [uplevel 1 [list time $script]] 0]
        if {$t < $best} { set best $t }
    }
    return [expr {$best / 1000.0}]
}

proc row {label ms {ref {}}} {
    if {$ref eq ""} {
        puts [format "  %-60s %8.1f ms" $label $ms]
    } else {
        puts [format "  %-60s %8.1f ms  %5.2fx" $label $ms [expr {$ms / $ref}]]
    }
}

# --- the values ------------------------------------------------------------

# Doubles of few digits (prices, measures) and of all 17 (computed ones).
set ints {}
set doubles {}
set fractions {}
set strings {}
for {set i 0} {$i < $N} {incr i} {
    lappend ints [expr {$i * 7 % 100003}]
    lappend doubles [expr {$i * 0.5 + 0.25}]
    lappend fractions [expr {$i / 7.0}]
    lappend strings [format name-%07d $i]
}
set views(I) [quelm def {k:I} $ints]
set views(D) [quelm def {k:D} $doubles]
set views(X) [quelm def {k:D} $fractions]
set views(S) [quelm def {k:S} $strings]
set lists(I) $ints
set lists(D) $doubles
set lists(X) $fractions
set lists(S) $strings
foreach t {I D X S} { quelm size $views($t) }

set haveSqlite [expr {![catch {package require sqlite3}]}]
if {$haveSqlite} {
    sqlite3 db :memory:
    foreach {t list sqlType} {I ints INTEGER D doubles REAL X fractions REAL S strings TEXT} {
        db eval "CREATE TABLE t$t (k $sqlType)"
        db transaction {
            foreach x [set $list] { db eval "INSERT INTO t$t VALUES (\$x)" }
        }
    }
}

# --- foreach over a column -------------------------------------------------

proc walkGet {view} { set n 0; foreach x [quelm get $view * k] { incr n }; return $n }
proc walkSqlite {table} { set n 0; foreach x [db eval "SELECT k FROM $table"] { incr n }; return $n }
proc walkList {list} { set n 0; foreach x $list { incr n }; return $n }

# aims(label) = {measured reference limit}
puts "foreach over a column of $N rows (best of 3), ratio to SQLite's list:"
foreach {t name limit} {I ints 1.0 D {doubles, few digits} 1.4 X {doubles, 17 digits} 1.4 S strings 0.8} {
    set get [bestMs {walkGet $views($t)}]
    set list [bestMs {walkList $lists($t)}]
    if {$haveSqlite} {
        set sql [bestMs {walkSqlite t$t}]
        row "foreach x \[db eval {SELECT k ...}\], $name (SQLite)" $sql $sql
        row "foreach x \[quelm get \$v * k\], $name" $get $sql
        set aims(foreach\ over\ get\ *\ col,\ $name) [list $get $sql $limit]
    } else {
        row "foreach x \[quelm get \$v * k\], $name" $get
    }
    row "foreach x \$list, $name (plain Tcl)" $list
}

# --- loop ------------------------------------------------------------------

proc sumLoop {view} { set s 0; quelm loop $view {incr s $(k)}; return $s }
proc sumSqlite {} { set s 0; db eval {SELECT k FROM tI} {incr s $k}; return $s }
proc sumList {list} { set s 0; foreach k $list {incr s $k}; return $s }

puts "summing an int column of $N rows (best of 3), ratio to SQLite's db eval loop:"
set loop [bestMs {sumLoop $views(I)}]
if {$haveSqlite} {
    if {[sumSqlite] != [sumLoop $views(I)]} { error "sums differ" }
    set sql [bestMs {sumSqlite}]
    row "db eval {SELECT k FROM t} {incr s \$k} (SQLite)" $sql $sql
    row "quelm loop \$v {incr s \$(k)}" $loop $sql
    set aims(loop\ summing\ a\ column) [list $loop $sql 1.0]
} else {
    row "quelm loop \$v {incr s \$(k)}" $loop
}
row "foreach k \$list {incr s \$k} (plain Tcl)" [bestMs {sumList $lists(I)}]

# --- the caller's list after data ------------------------------------------

# A fresh list each time, walked once so that its elements are ints, then
# handed to `data`, then walked again.
proc freshInts {n} { set l {}; for {set i 0} {$i < $n} {incr i} { lappend l $i }; return $l }
proc walkAfterData {meta list} {
    quelm data $meta $list
    set s 0
    foreach x $list { incr s $x }
    return $s
}
set meta [quelm mdef {k:I}]
set before Inf
set after Inf
for {set k 0} {$k < 3} {incr k} {
    set l [freshInts $N]
    sumList $l
    set t [lindex [time {sumList $l}] 0]
    if {$t < $before} { set before $t }
    set l [freshInts $N]
    sumList $l
    quelm data $meta $l
    set t [lindex [time {sumList $l}] 0]
    if {$t < $after} { set after $t }
}
set before [expr {$before / 1000.0}]
set after [expr {$after / 1000.0}]
puts "walking a list of $N ints (best of 3), ratio to the walk before data:"
row "foreach x \$L {incr s \$x}" $before $before
row "the same right after quelm data \$meta \$L" $after $before
set aims(the\ list\ walked\ after\ data) [list $after $before 1.2]

# --- a column of subviews --------------------------------------------------

set SUBS 200000
set dataDir [expr {[info exists env(ZORVIK_BENCH_DATA)] ? $env(ZORVIK_BENCH_DATA) : "/tmp/zorvik-bench-data"}]
file mkdir $dataDir
set subFile [file join $dataDir subviews-$SUBS.db]
if {![file exists $subFile]} {
    set one [quelm def {x:I y:S} {1 a 2 b 3 c}]
    set cells {}
    for {set i 0} {$i < $SUBS} {incr i} { lappend cells $i $one }
    quelm save [quelm def {n:I {sub {x:I y:S}}} $cells] $subFile
    unset cells one
}
proc peakKb {} {
    set f [open /proc/self/status]
    regexp -line {^VmHWM:\s+(\d+)} [read $f] -> kb
    close $f
    return $kb
}
set base [peakKb]
set first [lindex [time {set root [quelm open $subFile]; set col [quelm get $root * sub]}] 0]
set grown [expr {[peakKb] - $base}]
set firstCell [lindex [time {quelm get $root 123456 sub 1 y}] 0]
set cell [lindex [time {quelm get $root [expr {[incr k] * 7919 % $SUBS}] sub 1 y} 10000] 0]
puts "a column of $SUBS subviews on an opened database:"
row "open + get \$v * sub (peak growth [expr {$grown / 1024}] MB)" [expr {$first / 1000.0}]
puts [format "  %-60s %8.2f ms" "the first subview cell (indexes the column)" [expr {$firstCell / 1000.0}]]
puts [format "  %-60s %8.2f us" "a subview cell afterwards (10000 rows)" $cell]

if {[array size aims]} {
    puts "aims (ratio to the reference, and the most it may be):"
    foreach what [lsort [array names aims]] {
        lassign $aims($what) got ref limit
        set ratio [expr {$got / $ref}]
        puts [format "  %-60s %5.2fx of %4.2fx  %s" $what $ratio $limit [expr {$ratio <= $limit ? "met" : "NOT MET"}]]
    }
}
