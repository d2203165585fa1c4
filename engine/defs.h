// defs.h - view definitions of two or more words and "@name" references:
// the parts of a view value's conversion that evaluate scripts or read
// variables.
#pragma once

#include <tcl.h>

using View = struct Sequence;

// Converts obj, whose n words (n >= 2) are held by the caller, by evaluating
// them as a command at global level.  Returns TCL_OK after giving obj the
// view form, TCL_ERROR with the message in the interpreter result.
int EvalViewDefinition(Tcl_Interp* interp, Tcl_Obj* obj, int n, Tcl_Obj* const* words);

// Converts obj, whose single word begins with "@", as a reference to a
// global variable.
int ConvertViewReference(Tcl_Interp* interp, Tcl_Obj* obj, Tcl_Obj* word);

extern "C" {
// Makes sure obj, a view value, has a mutable view that a change command may
// modify in place; returns the value to work on (possibly a new one with a
// reference count of 0), or none with the message in the interpreter.
Tcl_Obj* NeedMutable(Tcl_Obj* obj);
}
