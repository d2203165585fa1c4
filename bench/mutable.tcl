# mutable.tcl - changing a large view in place: 100,000 random set, insert
# and delete operations on a 1M-row mutable view and `emitmods` of the
# result, beside the same changes through SQLite (UPDATE, INSERT and DELETE
# in one transaction); then reading every cell of the changed view beside
# reading the unchanged one, and the size of a change set of 100 changed
# rows.  Each case runs in a child process of its own, so that its peak
# memory (VmHWM) is its own.  Prints figures and their ratios; asserts
# nothing.
#
#   zorvik bench/mutable.tcl            every case
#   zorvik bench/mutable.tcl case NAME  one case (used by the above)

lappend auto_path /usr/lib/tcltk /usr/lib/tcltk/x86_64-linux-gnu

set rows 1000000
set changes 100000

proc peakKb {} {
    set f [open /proc/self/status]
    regexp -line {^VmHWM:\s+(\d+)} [read $f] -> kb
    close $f
    return $kb
}

# The changes, the same for every case: {op row value}, rows valid for the
# size the view has when the change comes.
proc makeOps {rows n} {
    expr {srand(7)}
    set ops {}
    set size $rows
    for {set k 0} {$k < $n} {incr k} {
        set op [expr {int(rand() * 3)}]
        if {$op == 1} {
            lappend ops [list insert [expr {int(rand() * ($size + 1))}] $k]
            incr size
        } elseif {$op == 2 && $size > 0} {
            lappend ops [list delete [expr {int(rand() * $size)}] 0]
            incr size -1
        } else {
            lappend ops [list set [expr {int(rand() * $size)}] $k]
        }
    }
    return $ops
}

proc baseView {rows} {
    catch {load {} quelm}
    quelm data [quelm mdesc {id:I,v:I}] [quelm iota $rows] [quelm iota $rows]
}

# The view after the operations, each made by quelm in place.
proc applyOps {m ops} {
    set one [quelm data [quelm mdesc {id:I,v:I}] {-1} {-1}]
    foreach c $ops {
        lassign $c op r x
        switch $op {
            set { set m [quelm set $m $r v $x] }
            insert { set m [quelm insert $m $r $one] }
            delete { set m [quelm delete $m $r 1] }
        }
    }
    return $m
}

# Each case prints "usec peak-kb extra".
proc runCase {name} {
    global rows changes
    set ops [makeOps $rows $changes]
    switch $name {
        quelm {
            set m [baseView $rows]
            set base [peakKb]
            set t0 [clock microseconds]
            set m [applyOps $m $ops]
            set t1 [clock microseconds]
            set cs [quelm emitmods $m]
            set t2 [clock microseconds]
            puts [list [expr {$t1 - $t0}] [expr {[peakKb] - $base}] [expr {$t2 - $t1}] [string length $cs]]
        }
        sqlite {
            package require sqlite3
            sqlite3 db :memory:
            db eval {CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER)}
            db transaction {
                for {set i 1} {$i <= $rows} {incr i} { db eval {INSERT INTO t VALUES($i, $i)} }
            }
            set base [peakKb]
            set t0 [clock microseconds]
            db transaction {
                foreach c $ops {
                    lassign $c op r x
                    incr r
                    switch $op {
                        set { db eval {UPDATE t SET v = $x WHERE id = $r} }
                        insert { db eval {INSERT INTO t(v) VALUES($x)} }
                        delete { db eval {DELETE FROM t WHERE id = $r} }
                    }
                }
            }
            puts [list [expr {[clock microseconds] - $t0}] [expr {[peakKb] - $base}] 0 0]
        }
        read-plain - read-changed {
            set m [baseView $rows]
            if {$name eq "read-changed"} {
                set m [applyOps $m $ops]
            }
            set base [peakKb]
            # Every cell, as a script sees it: each column as a list.
            set t0 [clock microseconds]
            set n [expr {[llength [quelm getcol $m id]] + [llength [quelm getcol $m v]]}]
            puts [list [expr {[clock microseconds] - $t0}] [expr {[peakKb] - $base}] $n 0]
        }
        small {
            set m [baseView $rows]
            expr {srand(11)}
            for {set k 0} {$k < 100} {incr k} { set m [quelm set $m [expr {int(rand() * $rows)}] v $k] }
            puts [list 0 0 0 [string length [quelm emitmods $m]]]
        }
    }
}

if {[lindex $argv 0] eq "case"} {
    runCase [lindex $argv 1]
    exit
}

proc child {name} { exec [info nameofexecutable] [info script] case $name }

lassign [child quelm] qUsec qKb emitUsec csBytes
lassign [child sqlite] sUsec sKb
lassign [child read-plain] plainUsec plainKb
lassign [child read-changed] changedUsec changedKb
lassign [child small] - - - smallBytes

puts "mutable views: $changes random set/insert/delete on $rows rows"
puts [format "  quelm   %8.1f ms  peak +%7d KiB   emitmods %6.1f ms, %d bytes" [expr {$qUsec / 1000.0}] $qKb \
          [expr {$emitUsec / 1000.0}] $csBytes]
puts [format "  sqlite  %8.1f ms  peak +%7d KiB   (one transaction)" [expr {$sUsec / 1000.0}] $sKb]
puts [format "  sqlite / quelm: %.1fx (aim: at least 5x)" [expr {double($sUsec) / $qUsec}]]
puts [format "  reading every cell: unchanged %.1f ms, changed %.1f ms: %.2fx (aim: within 2x)" \
          [expr {$plainUsec / 1000.0}] [expr {$changedUsec / 1000.0}] [expr {double($changedUsec) / $plainUsec}]]
puts "  change set of 100 changed rows of $rows: $smallBytes bytes"
