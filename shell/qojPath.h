// qojPath.h - the path of the file that carries the archive, kept once per
// process, and the static package "zorvikpath" that shows it to scripts as
// the command and read-only variable ::tcl::qojpath.
#pragma once

#include <tcl.h>

extern "C" {
// Null changes nothing and returns the current path (null while unset).
// Otherwise the path becomes a private copy of the argument, which may be the
// current value itself, and that copy is returned.  The module owns the
// string; a later change releases it.
const char* ZorVik_SetQojPath(const char* path);

int ZorVikPath_Init(Tcl_Interp* interp);
}
