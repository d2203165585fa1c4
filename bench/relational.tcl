# relational.tcl - the relational operators over 1M rows (an int column of
# 100,000 values with duplicates, a short-string column, a double column):
# the distinct rows of the int and of the string column (`quelm
# uniquemap`), the groups of the int column with their row counts (`quelm
# group`, then `quelm counts`) and with the sums of the double column too
# (`quelm sum` of each group's subview), and the join of the 1M rows with a
# table of 100,000 distinct keys (`quelm join`, and `quelm ijoin` with its
# size).  Beside the same work in C++ on raw arrays with the standard hash
# containers (the program $ZORVIK_RELATIONAL_BASELINE, made from
# relational_baseline.cpp), beside SQLite in memory (SELECT DISTINCT, GROUP
# BY with count(*) and sum(d), and the count of the join's rows, which
# leaves out making Tcl values of them) and beside plain Tcl (dicts).  Each
# measurement runs in a child process of its own; it prints the best of 3
# runs and the peak memory the operation added.  Prints figures and
# ratios; asserts nothing.
#
#   zorvik bench/relational.tcl                  every case
#   zorvik bench/relational.tcl case KIND OP FILE  one case (used by the above)

source [file join [file dirname [info script]] lib columns.tcl]
set N 1000000
set rightRows 100000

# The small table's keys: a permutation of 0 .. 99999 (as in
# relational_baseline.cpp), with a string beside each.
proc rightKeys {} {
    set keys {}
    for {set r 0} {$r < $::rightRows} {incr r} { lappend keys [expr {$r * 7919 % $::rightRows}] }
    return $keys
}

proc runCase {kind op file} {
    lassign [readData $file] ints doubles strings
    set keys [rightKeys]
    set names [lmap k $keys { string cat p $k }]
    switch $kind {
        quelm {
            load {} quelm
            set v [quelm data [quelm mdesc {i:I,s:S,d:D}] $ints $strings $doubles]
            set right [quelm data [quelm mdesc {i:I,p:S}] $keys $names]
            unset ints doubles strings keys names
            set left [quelm colmap $v {i d}]
            set ik [quelm onecol $v i]
            set sk [quelm onecol $v s]
            quelm size $v
            quelm size $right
            switch $op {
                unique-int { measure {set result [quelm uniquemap $ik]} }
                unique-string { measure {set result [quelm uniquemap $sk]} }
                group {
                    measure {
                        set g [quelm group $left i sub]
                        set result [quelm counts $g sub]
                    }
                }
                group-sum {
                    measure {
                        set g [quelm group $left i sub]
                        set result [list [quelm counts $g sub] [quelm loop $g -collect {[quelm sum $(sub) d]}]]
                    }
                }
                join { measure {set result [quelm join $left $right sub]} }
                ijoin { measure {set result [quelm size [quelm ijoin $left $right]]} }
            }
        }
        sqlite {
            package require sqlite3
            sqlite3 db :memory:
            db eval {CREATE TABLE t(i INTEGER, s TEXT, d REAL)}
            db eval {CREATE TABLE r(i INTEGER, p TEXT)}
            db transaction {
                foreach i $ints s $strings d $doubles { db eval {INSERT INTO t VALUES($i, $s, $d)} }
                foreach i $keys p $names { db eval {INSERT INTO r VALUES($i, $p)} }
            }
            unset ints doubles strings keys names
            switch $op {
                unique-int { measure {set result [db eval {SELECT DISTINCT i FROM t}]} }
                unique-string { measure {set result [db eval {SELECT DISTINCT s FROM t}]} }
                group { measure {set result [db eval {SELECT i, count(*) FROM t GROUP BY i}]} }
                group-sum { measure {set result [db eval {SELECT i, count(*), sum(d) FROM t GROUP BY i}]} }
                join - ijoin { measure {set result [db eval {SELECT count(*) FROM t JOIN r USING (i)}]} }
            }
        }
        tcl {
            switch $op {
                unique-int - unique-string {
                    set column [expr {$op eq "unique-int" ? $ints : $strings}]
                    measure {
                        set seen [dict create]
                        set result {}
                        set r 0
                        foreach x $column {
                            if {![dict exists $seen $x]} {
                                dict set seen $x {}
                                lappend result $r
                            }
                            incr r
                        }
                    }
                }
                group { measure { set result [dict create]; foreach x $ints { dict incr result $x } } }
                group-sum {
                    measure {
                        set result [dict create]
                        set sums [dict create]
                        foreach x $ints d $doubles {
                            dict incr result $x
                            if {[dict exists $sums $x]} {
                                dict set sums $x [expr {[dict get $sums $x] + $d}]
                            } else {
                                dict set sums $x $d
                            }
                        }
                    }
                }
                join - ijoin {
                    measure {
                        set rowOf [dict create]
                        set r 0
                        foreach k $keys { dict set rowOf $k $r; incr r }
                        set result {}
                        set r 0
                        foreach x $ints {
                            if {[dict exists $rowOf $x]} { lappend result $r [dict get $rowOf $x] }
                            incr r
                        }
                    }
                }
            }
        }
    }
}

if {[lindex $argv 0] eq "case"} {
    runCase {*}[lrange $argv 1 end]
    exit
}

set data [newDataFile relational $N]
set baseline [expr {[info exists env(ZORVIK_RELATIONAL_BASELINE)] ? $env(ZORVIK_RELATIONAL_BASELINE) : ""}]
set haveSqlite [expr {![catch {package require sqlite3}]}]

proc child {kind op} {
    global data baseline haveSqlite
    if {$kind eq "c++"} {
        if {$baseline eq "" || ![file executable $baseline]} { return {} }
        return [lrange [exec $baseline $data [expr {$op eq "ijoin" ? "join" : $op}]] 0 1]
    }
    if {$kind eq "sqlite" && !$haveSqlite} { return {} }
    exec [info nameofexecutable] [info script] case $kind $op $data
}

puts "relational operators over $N rows (best of 3 runs): ms, extra peak memory in MiB, and ratios"
puts [format "  %-13s %17s %17s %17s %17s" operation quelm "C++ hash map" SQLite "Tcl dict"]
foreach op {unique-int unique-string group group-sum join ijoin} {
    set line [format "  %-13s" $op]
    foreach kind {quelm c++ sqlite tcl} {
        set r($kind) [child $kind $op]
        append line [formatFigures $r($kind)]
    }
    puts $line
    puts "                [ratios quelm $r(quelm) $r(c++) $r(sqlite) Tcl $r(tcl)]"
}
file delete -force [file dirname $data]
