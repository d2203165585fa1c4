# tables.tcl - fixtures that several test files share (sourced, not a
# test file of its own): views holding NaNs, and a real table, the packages
# this machine has installed, with the constraint `sqlite` for the tests
# that compare with SQLite's answers on it.

# A view of one column of type F or D whose words "NaN" hold NaNs: Tcl reads
# no NaN from a word, so the view is emitted with a stand-in value whose bit
# pattern is then replaced by a NaN's, and loaded back.
proc nanView {type values} {
    set stand 12345.5
    set view [quelm def [list a:$type] [lmap x $values { expr {$x eq "NaN" ? $stand : $x} }]]
    if {$type eq "F"} {
        set map [list [binary format f $stand] [binary format i 0x7fc00000]]
    } else {
        set map [list [binary format d $stand] [binary format w 0x7ff8000000000000]]
    }
    quelm load [string map $map [quelm emit $view]]
}

lappend auto_path /usr/lib/tcltk /usr/lib/tcltk/x86_64-linux-gnu
::tcltest::testConstraint sqlite [expr {![catch {package require sqlite3}] && [file readable /var/lib/dpkg/status]}]

# The packages in /var/lib/dpkg/status, one list a package: name, section,
# priority, architecture, installed size and that size / 7.0.
proc packages {} {
    set f [open /var/lib/dpkg/status]
    set text [read $f]
    close $f
    set rows {}
    foreach para [regexp -all -inline {(?:[^\n]+\n?)+} $text] {
        set p [dict create Package {} Section {} Priority {} Architecture {} Installed-Size 0]
        foreach line [split $para \n] {
            if {[regexp {^([A-Za-z-]+): ?(.*)$} $line -> key value]} { dict set p $key $value }
        }
        if {[dict get $p Package] eq ""} continue
        set size [dict get $p Installed-Size]
        lappend rows [list [dict get $p Package] [dict get $p Section] [dict get $p Priority] \
            [dict get $p Architecture] $size [expr {$size / 7.0}]]
    }
    return $rows
}


# The packages as a view {name section priority arch size:I ratio:D} and as
# the table p of the same columns in a new SQLite database in memory, the
# command `db`; row r of the view is the table's rowid r + 1.
proc packageTables {db} {
    set rows [packages]
    sqlite3 $db :memory:
    $db eval {CREATE TABLE p(name TEXT, section TEXT, priority TEXT, arch TEXT, size INTEGER, ratio REAL)}
    $db transaction {
        foreach row $rows {
            lassign $row name section priority arch size ratio
            $db eval {INSERT INTO p VALUES($name, $section, $priority, $arch, $size, $ratio)}
        }
    }
    quelm def {name section priority arch size:I ratio:D} [concat {*}$rows]
}
