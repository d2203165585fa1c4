# order.tcl - sorting 1M rows by an int column with duplicates, by a short
# string column, by a double column and by two keys (the int, then the
# string): `quelm sortmap` and `quelm sort`, beside the same sort in C++ on
# raw arrays (std::stable_sort of an index vector, the physical limit; the
# program $ZORVIK_ORDER_BASELINE, made from order_baseline.cpp), beside
# SQLite in memory (ORDER BY the keys, then rowid, into a Tcl list) and
# beside plain Tcl (lsort -indices, stable; two keys as two passes).  Every
# sort orders equal keys by row, so all give the same order.  Each
# measurement runs in a child process of its own; it prints the best of 3
# runs and the peak memory the sort added (VmHWM, reset before the first
# run, less the resident size before it).  Prints figures and ratios;
# asserts nothing.
#
#   zorvik bench/order.tcl                     every case
#   zorvik bench/order.tcl case KIND SORT FILE   one case (used by the above)

source [file join [file dirname [info script]] lib columns.tcl]
set N 1000000

proc runCase {kind sort file} {
    lassign [readData $file] ints doubles strings
    set n [llength $ints]
    switch $kind {
        sortmap - sort {
            load {} quelm
            set v [quelm data [quelm mdesc {i:I,s:S,d:D}] $ints $strings $doubles]
            unset ints doubles strings
            switch $sort {
                int { set key [quelm onecol $v i] }
                string { set key [quelm onecol $v s] }
                double { set key [quelm onecol $v d] }
                two { set key [quelm colmap $v {i s}] }
            }
            quelm size $key
            measure "set result \[quelm $kind \$key\]"
        }
        sqlite {
            package require sqlite3
            sqlite3 db :memory:
            db eval {CREATE TABLE t(i INTEGER, s TEXT, d REAL)}
            db transaction {
                foreach i $ints s $strings d $doubles { db eval {INSERT INTO t VALUES($i, $s, $d)} }
            }
            unset ints doubles strings
            set order [dict get {int i string s double d two {i, s}} $sort]
            measure "set result \[db eval {SELECT rowid FROM t ORDER BY $order, rowid}\]"
        }
        lsort {
            switch $sort {
                int { measure {set result [lsort -integer -indices $ints]} }
                string { measure {set result [lsort -indices $strings]} }
                double { measure {set result [lsort -real -indices $doubles]} }
                two {
                    measure {
                        set byS [lsort -indices $strings]
                        set byI [lsort -integer -indices [lmap r $byS { lindex $ints $r }]]
                        set result [lmap k $byI { lindex $byS $k }]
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

set data [newDataFile order $N]
set baseline [expr {[info exists env(ZORVIK_ORDER_BASELINE)] ? $env(ZORVIK_ORDER_BASELINE) : ""}]
set haveSqlite [expr {![catch {package require sqlite3}]}]

proc child {kind sort} {
    global data baseline
    if {$kind eq "c++"} {
        if {$baseline eq "" || ![file executable $baseline]} { return {} }
        return [lrange [exec $baseline $data $sort] 0 1]
    }
    exec [info nameofexecutable] [info script] case $kind $sort $data
}

puts "sort of $N rows (best of 3 runs): ms, extra peak memory in MiB, and ratios"
puts [format "  %-7s %17s %17s %17s %17s %17s" key "quelm sortmap" "quelm sort" "C++ stable_sort" \
    "SQLite ORDER BY" "lsort -indices"]
set kinds {sortmap sort c++ sqlite lsort}
foreach sort {int string double two} {
    set line [format "  %-7s" $sort]
    foreach kind $kinds {
        set r($kind) [expr {$kind eq "sqlite" && !$haveSqlite ? {} : [child $kind $sort]}]
        append line [formatFigures $r($kind)]
    }
    puts $line
    puts "          [ratios sortmap $r(sortmap) $r(c++) $r(sqlite) lsort $r(lsort)]"
}
file delete -force [file dirname $data]
