// quelm.h - the engine's package entry points, for the shell's static
// package table and for extensions loaded at run time.
#pragma once

#include <tcl.h>

extern "C" {
int Quelm_Init(Tcl_Interp* interp);
int Quelm_SafeInit(Tcl_Interp* interp);
}
