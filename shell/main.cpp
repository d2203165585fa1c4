// main.cpp - the zorvik executable: Tcl's shell main with the engine
// registered as the static package "quelm".
#include <tcl.h>

#include "quelm.h"

namespace {

int AppInit(Tcl_Interp* interp) {
    Tcl_StaticPackage(nullptr, "quelm", Quelm_Init, Quelm_SafeInit);
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;
    Tcl_SetVar2(interp, "tcl_rcFileName", nullptr, "~/.zorvikrc", TCL_GLOBAL_ONLY);
    return TCL_OK;
}

}  // namespace

int main(int argc, char** argv) {
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
