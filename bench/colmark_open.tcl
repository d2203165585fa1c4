# colmark_open.tcl - opening a Colmark database at scale: the time and the
# peak memory of `open` plus one cell of its fixed-width column or of its
# string column, for a 1 MiB and a ~1 GiB database of the same shape
# "id:I,name:S", beside SQLite opening a database of the same rows and
# reading one row.  Each case runs in a child process of its own, so that
# its peak memory (VmHWM) is its own.  Prints figures and their ratios;
# asserts nothing.
#
#   zorvik bench/colmark_open.tcl                      every case
#   zorvik bench/colmark_open.tcl case KIND FILE COL ROW  one case (used by the above)
#
# The databases are kept in $ZORVIK_BENCH_DATA (build/bench-data under the
# bench target, else /tmp/zorvik-bench-data) and made only when missing; the
# script says how long making each took.  The ~1 GiB Colmark file takes
# well under a second (its blocks are file holes but for the string sizes),
# the SQLite file of the same 51M rows about half a minute and 1.4 GB of
# disk.
#
# A string cell's first read makes its column's index in one pass over the
# sizes, 8 bytes for every 64 rows; later cells of that column read in
# constant time.  A fixed-width cell needs nothing per row.  Aims: open plus
# one string cell of the 1 GiB database within 60 ms and 64 MB of peak
# growth.

lappend auto_path /usr/lib/tcltk /usr/lib/tcltk/x86_64-linux-gnu

proc peakKb {} {
    set f [open /proc/self/status]
    regexp -line {^VmHWM:\s+(\d+)} [read $f] -> kb
    close $f
    return $kb
}

# One case: "first-usec warm-usec peak-kb value later-usec" for an open and
# one cell, the first time in this process and then the mean of repeated
# calls; then the mean of reading other cells of the same column, spread
# over the rows, from one open database.
proc runCase {kind file col row} {
    if {$kind eq "quelm"} {
        catch {load {} quelm}
        set once {
            set v [quelm open $file]
            set value [quelm get $v $row $col]
            unset v
        }
        set opened {set v [quelm open $file]; quelm get $v 0 $col}
        set later {quelm get $v $r $col}
    } else {
        package require sqlite3
        set once {
            sqlite3 db $file -readonly 1
            set value [db onecolumn "SELECT $col FROM t WHERE rowid = $row + 1"]
            db close
        }
        set opened {sqlite3 db $file -readonly 1; db onecolumn "SELECT $col FROM t WHERE rowid = 1"}
        set later {db onecolumn "SELECT $col FROM t WHERE rowid = $r + 1"}
    }
    set base [peakKb]
    set first [lindex [time $once] 0]
    set peak [expr {[peakKb] - $base}]
    # Repeated for at least half a second, at most 1000 times.
    set n 0
    set t0 [clock microseconds]
    while {$n < 1000 && [clock microseconds] - $t0 < 500000} {
        eval $once
        incr n
    }
    set warm [expr {([clock microseconds] - $t0) / double($n)}]
    # Other cells: 1000 rows spread over the column, from one open; timed
    # the second time round, when their pages of the file are in memory.
    eval $opened
    set rows [expr {max($row * 4 / 3, 1)}]
    foreach pass {1 2} {
        set t0 [clock microseconds]
        for {set k 0} {$k < 1000} {incr k} {
            set r [expr {($k * 7919 * 6661) % $rows}]
            eval $later
        }
        set laterUs [expr {([clock microseconds] - $t0) / 1000.0}]
    }
    puts [list $first $warm $peak $value $laterUs]
}

if {[lindex $argv 0] eq "case"} {
    runCase {*}[lrange $argv 1 end]
    exit
}

# --- the databases ---------------------------------------------------------

proc varint {v} {
    set out [binary format c [expr {($v & 0x7f) | 0x80}]]
    while {[set v [expr {$v >> 7}]] > 0} { set out [binary format c [expr {$v & 0x7f}]]$out }
    return $out
}
proc pair {size offset} { return [varint $size][varint $offset] }

# Every name is 15 characters, and a NUL in the data block.
proc nameOf {row} { format name-%010d $row }

# A database "id:I,name:S" of `rows` rows laid out as the writer lays it out:
# the id block (32-bit values) and the names' data block are left as holes,
# which read as zeros and empty strings, but for the one row the cases read;
# the sizes block holds 16 for every row.
proc makeColmark {path rows probe} {
    set idAt 8
    set dataAt [expr {$idAt + 4 * $rows}]
    set sizesAt [expr {$dataAt + 16 * $rows}]
    set tocAt [expr {$sizesAt + $rows}]
    set toc [varint 0][varint 11]id:I,name:S[varint $rows][pair [expr {4 * $rows}] $idAt]
    append toc [pair [expr {16 * $rows}] $dataAt] [pair $rows $sizesAt] [varint 0]
    set end [expr {$tocAt + [string length $toc]}]
    set total [expr {$end + 16}]
    if {$total >= (1 << 31)} { error "$rows rows need the large form, which this layout does not write" }
    set ch [open $path wb]
    puts -nonewline $ch [binary format a3cI JL\x1a 0 $total]
    chan seek $ch [expr {$idAt + 4 * $probe}]
    puts -nonewline $ch [binary format i $probe]
    chan seek $ch [expr {$dataAt + 16 * $probe}]
    puts -nonewline $ch [nameOf $probe]\x00
    chan seek $ch $sizesAt
    set chunk [string repeat \x10 1048576]
    for {set left $rows} {$left > 0} {incr left -1048576} {
        puts -nonewline $ch [string range $chunk 0 [expr {min($left, 1048576) - 1}]]
    }
    puts -nonewline $ch $toc
    puts -nonewline $ch [binary format IIII 0x80000000 $end [expr {$end - $tocAt + 0x80000000}] $tocAt]
    close $ch
}

proc makeSqlite {path rows} {
    file delete $path
    sqlite3 mk $path
    mk eval {PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF}
    mk eval {CREATE TABLE t(id INTEGER, name TEXT)}
    mk eval {
        WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < $rows - 1)
        INSERT INTO t SELECT x, printf('name-%010d', x) FROM c
    }
    mk close
}

set dataDir [expr {[info exists env(ZORVIK_BENCH_DATA)] ? $env(ZORVIK_BENCH_DATA) : "/tmp/zorvik-bench-data"}]
file mkdir $dataDir
set haveSqlite [expr {![catch {package require sqlite3}]}]

# label rows: 21 bytes a row in the Colmark file.
set sizes {"1 MiB" 50000 "1 GiB" 51000000}
set cases {}
foreach {label rows} $sizes {
    set probe [expr {$rows * 3 / 4 + 17}]
    set qf [file join $dataDir open-$rows.db]
    set sf [file join $dataDir open-$rows.sqlite]
    if {![file exists $qf]} {
        set us [lindex [time {makeColmark $qf $rows $probe}] 0]
        puts [format "made %s Colmark database (%d bytes) in %.1f s" $label [file size $qf] [expr {$us / 1e6}]]
    }
    if {$haveSqlite && ![file exists $sf]} {
        set us [lindex [time {makeSqlite $sf $rows}] 0]
        puts [format "made %s SQLite database (%d bytes) in %.1f s" $label [file size $sf] [expr {$us / 1e6}]]
    }
    lappend cases $label $rows $probe $qf $sf
}

# --- the cases -------------------------------------------------------------

proc child {args} { exec [info nameofexecutable] [info script] case {*}$args }

# results(kind,col,label) = {first warm peak value}
foreach {label rows probe qf sf} $cases {
    foreach col {id name} {
        set results(quelm,$col,$label) [child quelm $qf $col $probe]
        if {$haveSqlite} { set results(sqlite,$col,$label) [child sqlite $sf $col $probe] }
    }
}

proc ms {us} { format %.3f [expr {$us / 1e3}] }
proc ratio {a b} { format %.2f [expr {double($a) / max($b, 1e-9)}] }
set small [lindex $sizes 0]
set large [lindex $sizes 2]
puts "\nopen + one cell, \"id:I,name:S\": first call in a fresh process, mean of warm calls (ms), peak RSS growth (KB);"
puts "then the mean of later cells of the same column from one open, their pages in memory (us)"
puts [format "  %-22s %-6s %10s %10s %10s %10s" case size first warm peak later]
foreach kind {quelm sqlite} {
    if {$kind eq "sqlite" && !$haveSqlite} continue
    foreach col {id name} {
        foreach label [list $small $large] {
            lassign $results($kind,$col,$label) first warm peak value later
            puts [format "  %-22s %-6s %10s %10s %10d %10.2f   (value %s)" "$kind, cell of $col" $label [ms $first] \
                [ms $warm] $peak $later $value]
        }
    }
}
puts "\nratios, 1 GiB over 1 MiB (first / warm / peak / later):"
foreach kind {quelm sqlite} {
    if {$kind eq "sqlite" && !$haveSqlite} continue
    foreach col {id name} {
        lassign $results($kind,$col,$small) f1 w1 p1 - l1
        lassign $results($kind,$col,$large) f2 w2 p2 - l2
        puts [format "  %-22s %8s %8s %8s %8s" "$kind, cell of $col" [ratio $f2 $f1] [ratio $w2 $w1] \
            [ratio $p2 [expr {max($p1, 1)}]] [ratio $l2 $l1]]
    }
}
lassign $results(quelm,name,$large) first - peak
puts [format "\naims, open + one string cell at %s: %.1f ms of 60 ms, %.1f MB of 64 MB peak growth" $large \
    [expr {$first / 1e3}] [expr {$peak / 1024.0}]]
if {$haveSqlite} {
    puts "\nratios, quelm over SQLite (first / warm / peak):"
    foreach col {id name} {
        foreach label [list $small $large] {
            lassign $results(quelm,$col,$label) f1 w1 p1
            lassign $results(sqlite,$col,$label) f2 w2 p2
            puts [format "  %-22s %-6s %8s %8s %8s" "cell of $col" $label [ratio $f1 $f2] [ratio $w1 $w2] \
                [ratio $p1 [expr {max($p2, 1)}]]]
        }
    }
} else {
    puts "\n(SQLite not available: no reference figures)"
}
