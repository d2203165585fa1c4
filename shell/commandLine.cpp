// commandLine.cpp - the command line decoded again under the final system
// encoding.
//
// Tcl's shell main decodes the startup script's name, argv0 and argv with
// the system encoding before the application initialisation runs, and so
// before boot.tcl has mounted the archive's encoding files: with no Tcl
// installed, an encoding that Tcl does not build in (iso8859-15, koi8-r)
// is not there yet, and the words come out wrong ("€" as "?", and a script
// of that name is not found).  Once the boot has set the environment's
// encoding, the words are decoded again from main's bytes, split the way the
// shell main splits them.  A value is replaced only while it is still the
// very one the shell main set, so nothing a start-up script changed is lost.
#include "commandLine.h"

#include <cstring>
#include <string>

namespace {

int commandCount = 0;
char** commandWords = nullptr;

// What the shell main set, held from the start of the initialisation.
struct Decoded {
    std::string encoding;  // the system encoding it decoded with
    Tcl_Obj* script = nullptr;
    Tcl_Obj* argv0 = nullptr;
    Tcl_Obj* argv = nullptr;
} decoded;

Tcl_Obj* Hold(Tcl_Obj* obj) {
    if (obj) Tcl_IncrRefCount(obj);
    return obj;
}

void Release(Tcl_Obj*& obj) {
    if (obj) Tcl_DecrRefCount(obj);
    obj = nullptr;
}

// A word of the command line under the current system encoding; the new
// value has no reference yet.
Tcl_Obj* DecodeWord(const char* word) {
    Tcl_DString text;
    Tcl_ExternalToUtfDString(nullptr, word, -1, &text);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&text), Tcl_DStringLength(&text));
    Tcl_DStringFree(&text);
    return obj;
}

// Where the shell main found the startup script ("-encoding NAME FILE", or
// a first word that does not begin with "-"), or -1; and the first word
// that goes into argv.
struct Split {
    int script;
    int rest;
};

Split SplitCommandLine() {
    if (commandCount > 3 && strcmp(commandWords[1], "-encoding") == 0 && commandWords[3][0] != '-') {
        return {3, 4};
    }
    if (commandCount > 1 && commandWords[1][0] != '-') return {1, 2};
    return {-1, 1};
}

}  // namespace

void NoteCommandLine(int argc, char** argv) {
    commandCount = argc;
    commandWords = argv;
}

void HoldDecodedCommandLine(Tcl_Interp* interp) {
    decoded.encoding = Tcl_GetEncodingName(nullptr);
    decoded.script = Hold(Tcl_GetStartupScript(nullptr));
    decoded.argv0 = Hold(Tcl_GetVar2Ex(interp, "argv0", nullptr, TCL_GLOBAL_ONLY));
    decoded.argv = Hold(Tcl_GetVar2Ex(interp, "argv", nullptr, TCL_GLOBAL_ONLY));
}

void DecodeCommandLineAgain(Tcl_Interp* interp) {
    if (commandWords && decoded.encoding != Tcl_GetEncodingName(nullptr)) {
        Split split = SplitCommandLine();
        Tcl_Obj* script = split.script >= 0 ? Hold(DecodeWord(commandWords[split.script])) : nullptr;
        const char* encoding = nullptr;
        if (script && decoded.script && Tcl_GetStartupScript(&encoding) == decoded.script) {
            Tcl_SetStartupScript(script, encoding);  // copies the encoding name first
        }
        if (decoded.argv0 && Tcl_GetVar2Ex(interp, "argv0", nullptr, TCL_GLOBAL_ONLY) == decoded.argv0) {
            // argv0 is the script itself where there is one, as the shell main set it.
            Tcl_SetVar2Ex(interp, "argv0", nullptr, script ? script : DecodeWord(commandWords[0]),
                          TCL_GLOBAL_ONLY);
        }
        Release(script);
        if (decoded.argv && Tcl_GetVar2Ex(interp, "argv", nullptr, TCL_GLOBAL_ONLY) == decoded.argv) {
            Tcl_Obj* argv = Tcl_NewListObj(0, nullptr);
            for (int i = split.rest; i < commandCount; i++) {
                Tcl_ListObjAppendElement(nullptr, argv, DecodeWord(commandWords[i]));
            }
            Tcl_SetVar2Ex(interp, "argv", nullptr, argv, TCL_GLOBAL_ONLY);
        }
    }
    Release(decoded.script);
    Release(decoded.argv0);
    Release(decoded.argv);
}
