// qojInit.cpp - ZorVik_AppInit, which turns Tcl's shell into the single-file
// runtime.
//
// It registers the built-in packages for every interpreter, installs the
// pre-init script that opens the executable's own archive and runs boot.tcl
// from it, lets Tcl_Init run that script and Tcl's own init (which calls the
// boot script's tclInit), and last makes the archive's main.tcl the startup
// script when there is one.  The two script texts come from
// shell/scripts/preinit.tcl and shell/scripts/init.tcl.
#include "qojInit.h"

#include <tk.h>

#include <cstring>

#include "qojPath.h"
#include "quelm.h"
#include "rechan.h"
#include "startupScripts.h"
#include "vfsLibrary.h"

extern "C" {
// Tcl's process-wide pre-init script, evaluated by every Tcl_Init.
const char* TclSetPreInitScript(const char* string);
}

namespace {

// Opens "/dev/null" for each standard channel that is missing (a closed
// descriptor at start), so that scripts never meet an absent stdin.
void EnsureStandardChannels() {
    static const struct { int type; const char* mode; } kStandard[] = {
        {TCL_STDIN, "r"}, {TCL_STDOUT, "w"}, {TCL_STDERR, "w"},
    };
    for (const auto& entry : kStandard) {
        if (Tcl_GetStdChannel(entry.type)) continue;
        Tcl_Channel chan = Tcl_OpenFileChannel(nullptr, "/dev/null", entry.mode, 0);
        if (chan) Tcl_SetChannelOption(nullptr, chan, "-encoding", "utf-8");
        Tcl_SetStdChannel(chan, entry.type);
    }
}

// Takes the environment's encoding as the system encoding when Tcl has it
// built in; boot.tcl retries once the archive's encoding files are mounted.
void RecordSystemEncoding(Tcl_Interp* interp) {
    Tcl_DString envName;
    const char* name = Tcl_GetEncodingNameFromEnvironment(&envName);
    if (strcmp(name, Tcl_GetEncodingName(nullptr)) != 0) {
        Tcl_SetSystemEncoding(nullptr, name);  // a failure is expected here
    }
    Tcl_SetVar2(interp, "zorvik_system_encoding", nullptr, name, TCL_GLOBAL_ONLY);
    Tcl_DStringFree(&envName);
}

// Runs the init script; on a normal completion its result is the path of
// the archive's main.tcl, which replaces the startup script.
void UseMainScript(Tcl_Interp* interp) {
    if (Tcl_EvalEx(interp, kInitScript, -1, TCL_EVAL_GLOBAL) != TCL_OK) return;
    const char* encoding = nullptr;
    Tcl_Obj* before = Tcl_GetStartupScript(&encoding);
    Tcl_SetStartupScript(Tcl_GetObjResult(interp), encoding);
    if (!before) {
        // argv got argv0 in front for a startup script that was not there.
        Tcl_EvalEx(interp, "incr argc -1; set argv [lrange $argv 1 end]", -1, TCL_EVAL_GLOBAL);
    }
}

}  // namespace

extern "C" int ZorVik_AppInit(Tcl_Interp* interp) {
    EnsureStandardChannels();

    Tcl_StaticPackage(nullptr, "quelm", Quelm_Init, Quelm_SafeInit);
    Tcl_StaticPackage(nullptr, "zorvikpath", ZorVikPath_Init, nullptr);
    Tcl_StaticPackage(nullptr, "rechan", Rechan_Init, nullptr);
    Tcl_StaticPackage(nullptr, "vfs", LoadVfsLibrary(), nullptr);
    Tcl_StaticPackage(nullptr, "Tk", Tk_Init, Tk_SafeInit);

    Tcl_SetVar2(interp, "tcl_rcFileName", nullptr, "~/.zorvikrc", TCL_GLOBAL_ONLY);
    RecordSystemEncoding(interp);

    TclSetPreInitScript(kPreInitScript);
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;

    UseMainScript(interp);

    // The result first: Tcl may still hold the init script's error
    // information and store it in errorInfo when the result is reset.
    Tcl_ResetResult(interp);
    Tcl_SetVar2(interp, "errorInfo", nullptr, "", TCL_GLOBAL_ONLY);
    return TCL_OK;
}
