# pkgIndex.tcl - where the engine's packages come from: the engine, its two
# script packages and the two archive drivers.  The last line names the
# engine again: the one built into the executable, which replaces the
# shared library of the first line (none is shipped).
package ifneeded quelm 4.1 [list load [file join $dir libquxol4.1[info sharedlibextension]] quelm]
package ifneeded pelvo 4.1 [list source [file join $dir pelvo.tcl]]
package ifneeded razizo 0.5 [list source [file join $dir razizo.tcl]]
package ifneeded vfs::vzv 1.8 [list source [file join $dir vzvvfs.tcl]]
package ifneeded vfs::cqcl 1.5 [list source [file join $dir cqclvfs.tcl]]
package ifneeded quelm 4.1 {load {} quelm}
