// qojInit.cpp - ZorVik_AppInit, which turns Tcl's shell into the single-file
// runtime.
//
// It registers the built-in packages for every interpreter, installs the
// pre-init script that opens the executable's own archive and runs boot.tcl
// from it, lets Tcl_Init run that script and Tcl's own init (which calls the
// boot script's tclInit), has the command line decoded again under the
// system encoding the boot set (commandLine.cpp), and last makes the
// archive's main.tcl the startup script when there is one.  The two script texts come from
// shell/scripts/preinit.tcl and shell/scripts/init.tcl.
#include "qojInit.h"

#include <fcntl.h>
#include <tk.h>

#include <cerrno>
#include <cstring>

#include "commandLine.h"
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

// The standard channels, by descriptor.
const struct { int type; const char* mode; } kStandard[] = {
    {TCL_STDIN, "r"}, {TCL_STDOUT, "w"}, {TCL_STDERR, "w"},
};
// The standard descriptors that were closed when the process started, as
// ZorVik_NoteStandardDescriptors found them; then those whose channel
// EnsureStandardChannels put on "/dev/null".
bool closedAtStart[3];
bool onDevNull[3];

// Opens "/dev/null" for each standard descriptor that was closed at start,
// so that scripts never meet an absent stdin.  Asking Tcl for the channels
// instead would create all three here, under the encoding in force before
// the archive is mounted, where Tcl creates each when it is first needed.
void EnsureStandardChannels() {
    for (int fd = 0; fd < 3; fd++) {
        if (!closedAtStart[fd]) continue;
        Tcl_Channel chan = Tcl_OpenFileChannel(nullptr, "/dev/null", kStandard[fd].mode, 0);
        if (chan) Tcl_SetChannelOption(nullptr, chan, "-encoding", "utf-8");
        Tcl_SetStdChannel(chan, kStandard[fd].type);
        onDevNull[fd] = chan != nullptr;
    }
}

constexpr char kSystemEncodingVar[] = "zorvik_system_encoding";
constexpr int kEncodingTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_READS | TCL_TRACE_UNSETS;

// The trace on zorvik_system_encoding, through which boot.tcl's use of it
// (right after it points the encoding search inside the mount) completes
// what the environment asks for:
// - on the first read, the environment's encoding is taken again: one that
//   Tcl does not build in could not be loaded before the mount, and Tcl then
//   named its fallback (iso8859-1), so the boot would apply that;
// - on the unset, which follows the boot's `encoding system`, the standard
//   channels take the system encoding.  Tcl creates them when an interpreter
//   first registers a channel, and the driver's channel for the encoding
//   file did that under the encoding of before; the "/dev/null" ones keep
//   utf-8.
char* CompleteSystemEncoding(ClientData, Tcl_Interp* interp, const char* name1, const char* name2,
                             int flags) {
    if (flags & TCL_TRACE_READS) {
        Tcl_UntraceVar2(interp, name1, name2, kEncodingTraceFlags, CompleteSystemEncoding, nullptr);
        Tcl_DString envName;
        Tcl_SetVar2(interp, name1, name2, Tcl_GetEncodingNameFromEnvironment(&envName),
                    TCL_GLOBAL_ONLY);
        Tcl_DStringFree(&envName);
        Tcl_TraceVar2(interp, name1, name2, TCL_GLOBAL_ONLY | TCL_TRACE_UNSETS,
                      CompleteSystemEncoding, nullptr);
    } else if (!(flags & TCL_INTERP_DESTROYED)) {
        const char* system = Tcl_GetEncodingName(nullptr);
        for (int fd = 0; fd < 3; fd++) {
            if (onDevNull[fd]) continue;
            if (Tcl_Channel chan = Tcl_GetStdChannel(kStandard[fd].type)) {
                Tcl_SetChannelOption(nullptr, chan, "-encoding", system);
            }
        }
    }
    return nullptr;
}

// Takes the environment's encoding as the system encoding when Tcl has it
// built in, and stores its name for boot.tcl, which applies it once the
// archive's encoding files are mounted (see CompleteSystemEncoding).
void RecordSystemEncoding(Tcl_Interp* interp) {
    Tcl_DString envName;
    const char* name = Tcl_GetEncodingNameFromEnvironment(&envName);
    if (strcmp(name, Tcl_GetEncodingName(nullptr)) != 0) {
        Tcl_SetSystemEncoding(nullptr, name);  // a failure is expected here
    }
    Tcl_SetVar2(interp, kSystemEncodingVar, nullptr, name, TCL_GLOBAL_ONLY);
    Tcl_DStringFree(&envName);
    Tcl_TraceVar2(interp, kSystemEncodingVar, nullptr, kEncodingTraceFlags,
                  CompleteSystemEncoding, nullptr);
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

extern "C" void ZorVik_NoteStandardDescriptors() {
    for (int fd = 0; fd < 3; fd++) {
        closedAtStart[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    }
}

extern "C" int ZorVik_AppInit(Tcl_Interp* interp) {
    HoldDecodedCommandLine(interp);  // before the system encoding changes
    EnsureStandardChannels();

    Tcl_StaticPackage(nullptr, "quelm", Quelm_Init, Quelm_SafeInit);
    Tcl_StaticPackage(nullptr, "zorvikpath", ZorVikPath_Init, nullptr);
    Tcl_StaticPackage(nullptr, "rechan", Rechan_Init, nullptr);
    Tcl_StaticPackage(nullptr, "vfs", LoadVfsLibrary(), nullptr);
    Tcl_StaticPackage(nullptr, "Tk", Tk_Init, Tk_SafeInit);

    Tcl_SetVar2(interp, "tcl_rcFileName", nullptr, "~/.zorvikrc", TCL_GLOBAL_ONLY);
    RecordSystemEncoding(interp);

    TclSetPreInitScript(kPreInitScript);
    int status = Tcl_Init(interp);
    DecodeCommandLineAgain(interp);  // the boot has set the final system encoding
    if (status != TCL_OK) return TCL_ERROR;

    UseMainScript(interp);

    // The result first: Tcl may still hold the init script's error
    // information and store it in errorInfo when the result is reset.
    Tcl_ResetResult(interp);
    Tcl_SetVar2(interp, "errorInfo", nullptr, "", TCL_GLOBAL_ONLY);
    return TCL_OK;
}
