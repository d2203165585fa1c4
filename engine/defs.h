// defs.h - view definitions of two or more words and "@name" references:
// the parts of a view value's conversion that evaluate scripts or read
// variables.
#pragma once

#include <tcl.h>

// Converts obj, whose n words (n >= 2) are held by the caller, by running
// them as a command: a procedure of the `::quelm` namespace at global level,
// or a pure `quelm` subcommand.  Returns TCL_OK after giving obj the view
// form, TCL_ERROR with the message in the interpreter result.
int EvalViewDefinition(Tcl_Interp* interp, Tcl_Obj* obj, int n, Tcl_Obj* const* words);

// Converts obj, whose single word begins with "@", as a reference to a
// global variable.
int ConvertViewReference(Tcl_Interp* interp, Tcl_Obj* obj, Tcl_Obj* word);

extern "C" {
// Rewrites the first element of an unshared list of two or more words so
// that the list runs as a command: "::quelm::NAME" when such a command
// exists, else the two words "quelm" and NAME.  0 on success, 1 when the
// first element cannot be read.
int AdjustCmdDef(Tcl_Obj* list);

// Drops the internal form of a view value, and before that, deepest first,
// that of every value defined on it; each becomes a plain value with its old
// string, evaluated again when next used as a view.
void InvalidateView(Tcl_Obj* obj);

// The value through which the argument letter M reaches the view to change:
// obj itself, the referenced value of an "@name" reference, or, for a "get"
// path, a new list (reference count 0) of the same path over the value to
// change; none, with any message in the interpreter, when there is no view.
// The caller takes a reference to the result for as long as it uses it and
// then drops it (Tcl_IncrRefCount / Tcl_DecrRefCount): that frees a new list
// and leaves the other results to their holders.
Tcl_Obj* NeedMutable(Tcl_Obj* obj);
}
