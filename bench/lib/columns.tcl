# columns.tcl - what the benchmarks over 1M rows of three columns share
# (order.tcl, relational.tcl): the data file their child processes and
# their C++ references read (baseline_data.h), and the measurement of one
# case in a child process, the best of three runs with the peak memory it
# added.  Sourced, never run as a benchmark of its own.

lappend auto_path /usr/lib/tcltk /usr/lib/tcltk/x86_64-linux-gnu

proc statusKb {field} {
    set f [open /proc/self/status]
    regexp -line "^$field:\\s+(\\d+)" [read $f] -> kb
    close $f
    return $kb
}
proc resetPeak {} {
    set f [open /proc/self/clear_refs w]
    puts -nonewline $f 5
    close $f
}

# The data file: the row count, n ints (0 to 99999, with duplicates), n
# doubles (0 to 1), n short strings ("k" and 0 to 199999) each ending in NUL.
proc writeData {file n} {
    expr {srand(16)}
    set ints {}
    set doubles {}
    set strings {}
    for {set r 0} {$r < $n} {incr r} {
        lappend ints [expr {int(rand() * 100000)}]
        lappend doubles [expr {rand()}]
        lappend strings "k[expr {int(rand() * 200000)}]"
    }
    set f [open $file wb]
    puts -nonewline $f [binary format i $n][binary format i* $ints][binary format q* $doubles]
    puts -nonewline $f [encoding convertto utf-8 "[join $strings \0]\0"]
    close $f
}
proc readData {file} {
    set f [open $file rb]
    set bytes [read $f]
    close $f
    binary scan $bytes i n
    binary scan $bytes @4i${n}q$n ints doubles
    set strings [lrange [split [encoding convertfrom utf-8 [string range $bytes [expr {4 + 12 * $n}] end]] \0] 0 end-1]
    list $ints $doubles $strings
}

# A data file of $n rows in a new directory under $TMPDIR (or /tmp), which
# the caller removes.
proc newDataFile {name n} {
    global env
    set dir [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] zorvik-$name-[pid]]
    file mkdir $dir
    set data [file join $dir data.bin]
    writeData $data $n
    return $data
}

# One case: prints "ms extra-kb" for the best of three runs of `script` in
# the caller's frame, the extra peak memory being that of the first run
# (VmHWM, reset before it, less the resident size before it).  The
# variable `result` is unset after each run.
proc measure {script} {
    set best Inf
    for {set run 0} {$run < 3} {incr run} {
        resetPeak
        set before [statusKb VmRSS]
        set us [lindex [uplevel 1 [list time $script]] 0]
        if {$run == 0} { set extra [expr {[statusKb VmHWM] - $before}] }
        uplevel 1 {unset -nocomplain result}
        set best [expr {min($best, $us / 1000.0)}]
    }
    puts "$best $extra"
}

# The figures a child process printed: ms and KiB, or {} when it could not
# run (a missing reference).
proc formatFigures {figures} {
    if {$figures eq ""} { return [format " %17s" -] }
    lassign $figures ms kb
    format " %8.1f %6.1f MiB" $ms [expr {$kb / 1024.0}]
}

# The ratios of one line: ours (named `name`) against the C++ reference,
# in time and in memory, then how many times longer SQLite and plain Tcl
# (named `tclName`) take.  Figures that are {} are left out.
proc ratios {name ours cpp sqlite tclName tcl} {
    lassign $ours ms kb
    set out {}
    if {$cpp ne ""} {
        lassign $cpp cppMs cppKb
        lappend out [format "%s/C++ %.2fx (memory %.2fx)" $name [expr {$ms / $cppMs}] [expr {double($kb) / max($cppKb, 1)}]]
    }
    if {$sqlite ne ""} { lappend out [format "SQLite/%s %.1fx" $name [expr {[lindex $sqlite 0] / $ms}]] }
    if {$tcl ne ""} { lappend out [format "%s/%s %.1fx" $tclName $name [expr {[lindex $tcl 0] / $ms}]] }
    join $out {, }
}
