# corpus.tcl - writes the seed corpus of the Colmark fuzz target: small
# databases of every column type and shape the tests use.
#   build/zorvik fuzz/corpus.tcl fuzz/corpus
load {} quelm
set dir [lindex $argv 0]
file mkdir $dir

proc seed {name view} {
    set f [open [file join $::dir $name.db] wb]
    puts -nonewline $f [quelm emit $view]
    close $f
}

seed example [quelm data [quelm mdef {a:I b}] {5} {hi}]
seed empty 0
seed nocols 5
seed types [quelm def {a:I b:L c:F d:D e f:B} {1 -5000000000 1.5 -2.25 x abc 300 7 0.0 1e300 {} {}}]
seed widths [quelm def {a:I b:I c:I d:I} {0 1 3 -1 1 2 15 -129 0 3 70000 127}]
seed nested [quelm def {n:I {outer {k {sub {x:I y}}}}} \
    [list 1 [quelm def {k {sub {x:I y}}} [list a [quelm def {x:I y} {1 p 2 q}] b {}]] 2 {}]]
seed undeclared [quelm def {{sub {}}} [list [quelm def {x:I y} {1 p}] [quelm def z:D {2.5}] 3 {}]]
seed strings [quelm def {s} [list {} a {} [string repeat long 40] z]]
# A change set of the base view that the fuzz target applies inputs to.
set base [quelm def {a:I s b:B {sub x:I}} [list 1 x b1 [quelm def x:I {1 2}] 2 y {} [quelm def x:I {}] \
    3 z b3 [quelm def x:I {3}] 4 {} b4 [quelm def x:I {4 5 6}]]]
set m [quelm delete $base 1 1]
quelm set $m 0 s X sub [quelm def x:I {9}]
quelm insert $m 1 [quelm def {a:I s b:B {sub x:I}} [list 7 w bw [quelm def x:I {7}]]]
set f [open [file join $dir changeset.db] wb]
puts -nonewline $f [quelm emitmods $m]
close $f
set bits {}
for {set i 0} {$i < 200} {incr i} { lappend bits [expr {$i % 7 == 0}] }
seed bits [quelm def {a:I} $bits]
# An Elias-coded block of 128 rows, made by hand (the plain writer never
# codes one).
set f [open [file join $dir elias.db] wb]
puts -nonewline $f [binary format a3cIH*IIII JL\x1a 0 36 1607a08083613a4901808388 0x80000000 20 0x80000009 11]
close $f
# Made by hand: a few bytes that claim 2^31 - 1 rows, of an I column that
# needs no storage and of a subview that does not either.
proc handmade {name hex} {
    set f [open [file join $::dir $name.db] wb]
    puts -nonewline $f [binary decode hex $hex]
    close $f
}
handmade hugerows 4a4c1a00000000238083613a49077f7f7fff8080000000000000138000000b00000008
handmade hugesub 4a4c1a000000002a80077f7f7fff808086735b613a495d818788800000000000001a8000000b0000000f
