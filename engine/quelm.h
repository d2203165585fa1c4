// quelm.h - the engine's C interface for the shell's static package table
// and for extensions loaded at run time: the package entry points and two
// helpers that the engine offers to C code but does not use itself.
#pragma once

#include <tcl.h>

extern "C" {
int Quelm_Init(Tcl_Interp* interp);
int Quelm_SafeInit(Tcl_Interp* interp);

// Adds one to a Tcl value's reference count and returns the value.
Tcl_Obj* IncObjRef(Tcl_Obj* obj);

// Ends the process through Tcl_Panic, naming a failed assertion.
[[noreturn]] void FailedAssert(const char* expression, const char* file, int line);
}
