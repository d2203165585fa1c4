// defs.cpp - view definitions, "@name" references and the dependencies
// between view values.
#include "defs.h"

#include "values.h"

int EvalViewDefinition(Tcl_Interp* interp, Tcl_Obj*, int, Tcl_Obj* const*) {
    if (interp) Tcl_SetResult(interp, const_cast<char*>("view definitions are not available yet"), TCL_STATIC);
    return TCL_ERROR;
}

int ConvertViewReference(Tcl_Interp* interp, Tcl_Obj*, Tcl_Obj*) {
    if (interp) Tcl_SetResult(interp, const_cast<char*>("view definitions are not available yet"), TCL_STATIC);
    return TCL_ERROR;
}

extern "C" Tcl_Obj* NeedMutable(Tcl_Obj* obj) { return obj; }
