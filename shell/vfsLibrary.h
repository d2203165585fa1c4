// vfsLibrary.h - tclvfs's compiled library, carried inside the executable.
#pragma once

#include <tcl.h>

// Loads the embedded tclvfs library from memory and returns its Vfs_Init.
// When it cannot be loaded, the reason is written to standard error and the
// result is an init procedure that fails with that reason, so that
// `load {} vfs` reports it instead of crashing.  Called once, at start-up,
// before the static package table is registered.
Tcl_PackageInitProc* LoadVfsLibrary();
