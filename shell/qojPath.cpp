// qojPath.cpp - the executable path ::tcl::qojpath.
//
// One process-wide string names the file that carries the archive.  It is
// unset until the first ZorVikPath_Init, which takes Tcl's name of the
// executable; scripts may replace it with `::tcl::qojpath PATH`.  The
// linked variable of the same name shows the current value on every read
// and reads "" while no path is set.  No lock: the path is set during start
// and by scripts that know no other thread reads it at the same time.
#include "qojPath.h"

#include <climits>
#include <cstring>

namespace {

char* zorVikPath = nullptr;  // Tcl_Alloc'ed copy, or none while unset

// What the linked variable reads: the path, or "" while unset.  Tcl only
// reads it (the link is read-only), so it may point at the static empty text.
char emptyPath[] = "";
char* linkedPath = emptyPath;

// ::tcl::qojpath ?path?
int ZorVikPathObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?path?");
        return TCL_ERROR;
    }
    if (objc == 2) ZorVik_SetQojPath(Tcl_GetString(objv[1]));
    const char* path = zorVikPath;
    if (!path) path = Tcl_GetNameOfExecutable();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(path ? path : "", -1));
    return TCL_OK;
}

}  // namespace

extern "C" const char* ZorVik_SetQojPath(const char* path) {
    if (!path) return zorVikPath;
    size_t length = strlen(path);
    if (length >= UINT_MAX) Tcl_Panic("executable path too long");  // Tcl_Alloc takes an unsigned
    char* copy = Tcl_Alloc(static_cast<unsigned>(length + 1));  // Tcl_Alloc panics on failure
    memcpy(copy, path, length + 1);
    char* old = zorVikPath;  // released only now: path may be this very string
    zorVikPath = copy;
    linkedPath = copy;
    if (old) Tcl_Free(old);
    return copy;
}

extern "C" int ZorVikPath_Init(Tcl_Interp* interp) {
    Tcl_CreateObjCommand(interp, "::tcl::qojpath", ZorVikPathObjCmd, nullptr, nullptr);
    if (Tcl_LinkVar(interp, "::tcl::qojpath", reinterpret_cast<char*>(&linkedPath),
                    TCL_LINK_STRING | TCL_LINK_READ_ONLY) != TCL_OK) {
        Tcl_ResetResult(interp);
    }
    if (!zorVikPath) {
        const char* exe = Tcl_GetNameOfExecutable();
        if (exe) ZorVik_SetQojPath(exe);
    }
    return Tcl_PkgProvideEx(interp, "zorvikpath", "1.0", nullptr);
}
