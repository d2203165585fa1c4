# colmark.tcl - the Colmark reader and writer: the time to open a database
# and read one cell, for a 1 MiB and a 1 GiB database of the same shape,
# and the throughput of save and of reading every cell of a mapped column,
# beside the same data through SQLite's Tcl binding.  Prints figures;
# asserts nothing.
#
#   zorvik bench/colmark.tcl

load {} quelm
set tmp [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] colmark-bench-[pid]]
file mkdir $tmp

proc varint {v} {
    set out [binary format c [expr {($v & 0x7f) | 0x80}]]
    while {[set v [expr {$v >> 7}]] > 0} { set out [binary format c [expr {$v & 0x7f}]]$out }
    return $out
}
proc pair {size offset} {
    if {$size == 0} { return [varint 0] }
    return [varint $size][varint $offset]
}

# Writes a database of `rows` rows "id:I,data:B" whose data values are
# `width` zero bytes each, laid out as the writer lays it out.  The data
# block is left as a hole in the file, so even the large one costs no disk
# and no time to make.
proc makeDatabase {path rows width} {
    set ch [open $path wb]
    set ids {}
    for {set r 0} {$r < $rows} {incr r} { lappend ids $r }
    set idBlock [binary format s* $ids]             ;# 16-bit values
    set dataAt [expr {8 + [string length $idBlock]}]
    set dataSize [expr {$rows * $width}]
    set sizesAt [expr {$dataAt + $dataSize}]
    if {$sizesAt > 0xFFFFF && $sizesAt % 16} { set sizesAt [expr {$sizesAt + 16 - $sizesAt % 16}] }
    set sizesBlock [binary format i* [lrepeat $rows $width]]
    set tocAt [expr {$sizesAt + [string length $sizesBlock]}]
    set desc id:I,data:B
    set toc [varint 0][varint [string length $desc]]$desc[varint $rows]
    append toc [pair [string length $idBlock] 8] [pair $dataSize $dataAt] \
        [pair [string length $sizesBlock] $sizesAt] [varint 0]
    set end [expr {$tocAt + [string length $toc]}]
    if {$end > 0xFFFFF && $end % 16} { set end [expr {$end + 16 - $end % 16}] }
    set total [expr {$end + 16}]
    puts -nonewline $ch [binary format a3cI JL\x1a 0 $total]$idBlock
    chan seek $ch $sizesAt
    puts -nonewline $ch $sizesBlock$toc
    chan seek $ch $end
    puts -nonewline $ch [binary format IIII 0x80000000 $end [expr {$end - $tocAt + 0x80000000}] $tocAt]
    close $ch
}

# Microseconds per call of a script, over `n` calls.
proc usec {n script} { lindex [uplevel 1 [list time $script $n]] 0 }

# --- open and one-cell read --------------------------------------------------

puts "open and one-cell read, 16384 rows id:I,data:B (mean of 50 runs):"
foreach {label width} {"1 MiB" 64 "1 GiB" 65536} {
    set f [file join $tmp open-$width.db]
    makeDatabase $f 16384 $width
    set v [quelm open $f]
    set check [list [quelm size $v] [string length [quelm get $v 12345 data]]]
    unset v
    set open [usec 50 { set v [quelm open $f]; unset v }]
    set cell [usec 50 { set v [quelm open $f]; quelm get $v 12345 data; unset v }]
    puts [format "  %-6s file %11d bytes: open %8.1f us, open + one cell %8.1f us   (rows, cell bytes: %s)" \
              $label [file size $f] $open $cell $check]
    file delete $f
}

# --- save and read throughput, beside SQLite ------------------------------

set N 300000
set ids {}; set names {}; set vals {}
for {set i 0} {$i < $N} {incr i} {
    lappend ids [expr {$i * 7 - 100000}]
    lappend names "name-[expr {$i * 2654435761 % 1000003}]"
    lappend vals [expr {$i * 0.5}]
}
set nameBytes 0
foreach s $names { incr nameBytes [expr {[string length $s] + 1}] }
set payload [expr {$nameBytes + $N * (4 + 8)}]
set view [quelm data [quelm mdef {id:I name val:D}] $ids $names $vals]
proc mbps {bytes us} { format %.1f [expr {$bytes / 1048576.0 / ($us / 1e6)}] }

puts "\nthroughput, $N rows id:I,name:S,val:D ([format %.1f [expr {$payload / 1048576.0}]] MB of values):"

set qf [file join $tmp data.db]
set qsave [usec 1 { quelm save $view $qf }]
set v [quelm open $qf]
set qget [usec 1 { for {set r 0} {$r < $N} {incr r} { quelm get $v $r name } }]
set qcol [usec 1 { llength [quelm getcol $v name] }]
unset v

set sq "(SQLite not available)"
lappend auto_path /usr/lib/tcltk /usr/lib/tcltk/x86_64-linux-gnu
if {![catch {package require sqlite3}]} {
    set sf [file join $tmp data.sqlite]
    set ssave [usec 1 {
        sqlite3 db $sf
        db eval {CREATE TABLE t(id INTEGER, name TEXT, val REAL)}
        db transaction {
            foreach id $ids name $names val $vals { db eval {INSERT INTO t VALUES($id, $name, $val)} }
        }
        db close
    }]
    sqlite3 db $sf
    set sget [usec 1 { db eval {SELECT name FROM t} { } }]
    set scol [usec 1 { llength [db eval {SELECT name FROM t}] }]
    db close
    set sq ok
}

puts [format "  %-34s %10s %10s" "" quelm sqlite]
proc row {label q s} { puts [format "  %-34s %10s %10s" $label $q $s] }
if {$sq eq "ok"} {
    row "save, MB/s" [mbps $payload $qsave] [mbps $payload $ssave]
    row "read every name cell by row, MB/s" [mbps $nameBytes $qget] [mbps $nameBytes $sget]
    row "read the name column at once, MB/s" [mbps $nameBytes $qcol] [mbps $nameBytes $scol]
    row "file size, bytes" [file size $qf] [file size $sf]
} else {
    row "save, MB/s" [mbps $payload $qsave] -
    row "read every name cell by row, MB/s" [mbps $nameBytes $qget] -
    row "read the name column at once, MB/s" [mbps $nameBytes $qcol] -
    puts "  $sq"
}
file delete -force $tmp
