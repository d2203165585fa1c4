/* zlibext.c - a loadable extension for the tests of the stand-alone zlib
 * package.  It links nothing: loaded into zorvik with `load`, it binds to
 * the Tcl API and to Zlib_Init that the executable exports, and initialises
 * the package in the interpreter that loads it.  Where that interpreter
 * still provides Tcl's own "zlib", the command is replaced and the load
 * fails with Tcl's "conflicting versions" error. */
#include "zlibcmd.h"

int Zlibext_Init(Tcl_Interp* interp) {
    if (Zlib_Init(interp) != TCL_OK) return TCL_ERROR;
    return Tcl_PkgProvide(interp, "zlibext", "1.0");
}
