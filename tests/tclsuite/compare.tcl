# compare.tcl - runs one file of Tcl's own test suite under tclsh8.6 and
# under zorvik, and fails when a test's outcome differs between the two and
# the difference is not in the known list.
#
#   zorvik compare.tcl ?-locale NAME? ?-known FILE? ZORVIK FILE.test
#
# An outcome is PASSED, FAILED or SKIPPED (for whichever constraints); a
# test that only one run reports (the file ended early, or a crash) differs
# too, and so does the way the two runs end (exit status or signal).
# tclsh8.6 runs on this machine with its library; zorvik runs in a private
# mount namespace in which the installed Tcl and Tk libraries are hidden, so
# that it shows what it does on a machine with no Tcl.  The two runs go at
# once, each in a network namespace of its own (some tests listen on fixed
# ports); the namespaces need root.  Each run gets its own empty working directory, HOME and
# temporary directory, the given locale in LC_ALL, no standard input, and a
# time limit.  The known list holds lines "PATTERN REASON"; a pattern
# (string match) matches test names, and "#" begins a comment line.  A
# difference that the list does not hold is checked by a second run of the
# whole file under both shells (some of Tcl's tests depend on timing).
#
# The exit status is 0 when every difference is known or did not repeat, 1
# otherwise.

set options {-locale C.UTF-8 -known {}}
while {[string match -* [lindex $argv 0]]} {
    set argv [lassign $argv option value]
    if {![dict exists $options $option]} {
        puts stderr "compare.tcl: unknown option \"$option\""
        exit 2
    }
    dict set options $option $value
}
if {[llength $argv] != 2} {
    puts stderr "usage: compare.tcl ?-locale NAME? ?-known FILE? ZORVIK FILE.test"
    exit 2
}
lassign $argv zorvik testFile
set zorvik [file normalize $zorvik]
set testFile [file normalize $testFile]

# The runs must see the locale they are said to run in (tools/install-deps.sh
# makes the ones the suite uses); without it the C library would fall back
# to the C locale unseen.
if {[catch {exec env LC_ALL=[dict get $options -locale] locale charmap} msg]} {
    puts "the locale [dict get $options -locale] is not installed ($msg): run tools/install-deps.sh"
    exit 1
}

# The places a run may see of the installed Tcl and Tk.
set installedLibraries {/usr/share/tcltk /usr/lib/tcltk}
# Seconds a whole test file may take in one run.
set timeLimit 300

# The directory of one run, made fresh.
proc runDirectory {name} {
    set dir [file join [pwd] tclsuite-[pid] $name]
    file delete -force $dir
    file mkdir [file join $dir home] [file join $dir tmp] [file join $dir work]
    return $dir
}

# The environment of a run, as NAME=VALUE words: the locale, and a HOME and
# TMPDIR of its own; nothing that points Tcl at other libraries.
proc runEnvironment {dir} {
    global options
    set env [list LC_ALL=[dict get $options -locale] HOME=[file join $dir home] \
        TMPDIR=[file join $dir tmp]]
    foreach name [array names ::env] {
        if {$name in {LC_ALL LANG LANGUAGE HOME TMPDIR TCL_LIBRARY TK_LIBRARY TCLLIBPATH}
                || [string match LC_* $name] || [string match TCL8_*_TM_PATH $name]} {
            continue
        }
        lappend env $name=$::env($name)
    }
    return $env
}

# Starts a run of the test file with the given shell command words; its
# output (standard output and error together) collects in output($name),
# and done($name) is set when it ends.
proc startRun {name shellWords} {
    global testFile timeLimit output
    set dir [runDirectory $name]
    set cmd [list env -i {*}[runEnvironment $dir] timeout -k 10 $timeLimit {*}$shellWords \
        $testFile -verbose pse -tmpdir [file join $dir work]]
    set output($name) ""
    set pipe [open |[list {*}$cmd < /dev/null 2>@1] r]
    fconfigure $pipe -translation binary -blocking 0
    fileevent $pipe readable [list collectRun $name $pipe]
}

# Collects a run's output; at its end, how the run ended: "exit N", "exit
# 124" being the time limit, or Tcl's error code for a signal.
proc collectRun {name pipe} {
    global output done
    append output($name) [read $pipe]
    if {![eof $pipe]} return
    fconfigure $pipe -blocking 1
    set ending "exit 0"
    if {[catch {close $pipe} msg opts]} {
        set code [dict get $opts -errorcode]
        set ending [expr {[lindex $code 0] eq "CHILDSTATUS" ? "exit [lindex $code 2]" : $code}]
    }
    set done($name) $ending
}

# The outcome of each test named in tcltest's output, as a dict.
proc outcomes {text} {
    set result {}
    foreach line [split $text \n] {
        if {[regexp {^\+\+\+\+ (\S+) PASSED$} $line - name]} {
            dict set result $name PASSED
        } elseif {[regexp {^\+\+\+\+ (\S+) SKIPPED: (.*)$} $line - name constraints]} {
            dict set result $name SKIPPED
        } elseif {[regexp {^==== (\S+) FAILED$} $line - name]} {
            dict set result $name FAILED
        }
    }
    return $result
}

# The known differences: a list of pattern and reason.
proc knownDifferences {path} {
    if {$path eq ""} { return {} }
    set f [open $path]
    set lines [split [read $f] \n]
    close $f
    set known {}
    foreach line $lines {
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        regexp {^(\S+)\s*(.*)$} $line - pattern reason
        lappend known $pattern $reason
    }
    return $known
}

# The excerpt of a run's output about one test: its failure report.
proc report {text name} {
    set start [string first "==== $name " $text]
    if {$start < 0} { return "" }
    set end [string first "==== $name FAILED" $text $start]
    if {$end < 0} { set end [expr {$start + 2000}] }
    string range $text $start [expr {$end + [string length "==== $name FAILED"] - 1}]
}

# The words that run a shell in namespaces of its own: a network namespace
# with only the loopback device, up, and for zorvik a mount namespace in
# which an empty directory covers each place of the installed libraries.
proc isolated {shell hide} {
    set sh {ip link set lo up && }
    if {$hide} {
        foreach dir $::installedLibraries {
            if {[file isdirectory $dir]} { append sh "mount --bind \"\$0\" [list $dir] && " }
        }
    }
    append sh {exec "$@"}
    list unshare -n {*}[expr {$hide ? "-m" : ""}] sh -c $sh $::emptyDirectory $shell
}
set emptyDirectory [file join [runDirectory empty] work]
if {[catch {exec {*}[isolated true 1]} msg]} {
    puts "cannot run a shell in namespaces of its own ($msg): this needs root, and ip (iproute2)"
    exit 1
}
set known [knownDifferences [dict get $options -known]]

# The reason the known list gives for a test, or "".
proc knownReason {name} {
    foreach {pattern why} $::known {
        if {[string match $pattern $name]} { return $why }
    }
    return ""
}

# Runs the file under both shells at once and returns the differences that
# the known list does not hold, as a dict: test name (or "(end of run)") ->
# what differs, with zorvik's report of the test.
proc differences {} {
    global zorvik output done
    unset -nocomplain output done
    startRun tclsh [isolated tclsh8.6 0]
    startRun zorvik [isolated $zorvik 1]
    while {![info exists done(tclsh)] || ![info exists done(zorvik)]} { vwait done }
    set reference [outcomes $output(tclsh)]
    set observed [outcomes $output(zorvik)]
    if {[dict size $reference] == 0} {
        # Nothing to compare with: the file is missing, or tclsh8.6 is.
        puts "tclsh8.6 reported no test outcome:\n$output(tclsh)"
        exit 1
    }
    set found {}
    if {$done(tclsh) ne $done(zorvik)} {
        dict set found "(end of run)" \
            "tclsh8.6 $done(tclsh), zorvik $done(zorvik)\n--- zorvik's output:\n$output(zorvik)"
    }
    set names [lsort -dictionary -unique [concat [dict keys $reference] [dict keys $observed]]]
    foreach name $names {
        set want [expr {[dict exists $reference $name] ? [dict get $reference $name] : "(not run)"}]
        set got [expr {[dict exists $observed $name] ? [dict get $observed $name] : "(not run)"}]
        if {$want eq $got} continue
        set what "tclsh8.6 $want, zorvik $got"
        if {[set reason [knownReason $name]] ne ""} {
            puts "known: $name: $what ($reason)"
            continue
        }
        dict set found $name "$what\n[report $output(zorvik) $name]"
    }
    set ::testCount [llength $names]
    return $found
}

# Some of Tcl's tests depend on timing, and a loaded machine can make one
# fail once: a difference counts when a second run of the whole file, under
# both shells again, shows it too.
set lasting [differences]
if {[dict size $lasting] > 0} {
    puts "differences in the first run: [join [dict keys $lasting] {, }]; running the file again"
    set again [differences]
    dict for {name what} $lasting {
        if {![dict exists $again $name]} {
            puts "did not repeat: $name: $what"
            dict unset lasting $name
        }
    }
}
dict for {name what} $lasting {
    puts "DIFFERS: $name: $what"
}
puts "[file tail $testFile] in [dict get $options -locale]: $testCount tests,\
    [dict size $lasting] unknown differences"
file delete -force [file join [pwd] tclsuite-[pid]]
exit [expr {[dict size $lasting] != 0}]
