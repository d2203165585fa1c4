// qojInit.h - the application initialisation of the zorvik shell.
#pragma once

#include <tcl.h>

extern "C" {
// Notes which standard descriptors are closed.  Tcl opens "/dev/null" on them
// as it initialises itself, so main calls this before anything of Tcl.
void ZorVik_NoteStandardDescriptors();

// Standard channels, the static package table, the rc file name, the system
// encoding, the pre-init script and Tcl_Init, then the main.tcl check.
// TCL_ERROR leaves the message in the interpreter result.
int ZorVik_AppInit(Tcl_Interp* interp);
}
