// commandLine.h - the command-line words that Tcl's shell main decodes
// (the startup script, argv0 and argv), decoded again from main's bytes
// once the boot has made the environment's encoding the system encoding.
#pragma once

#include <tcl.h>

// Keeps main's argument vector, which lives as long as the process.
void NoteCommandLine(int argc, char** argv);

// Called as the application initialisation begins, right after the shell
// main decoded the words: holds the values it set and the name of the
// encoding it decoded them with.
void HoldDecodedCommandLine(Tcl_Interp* interp);

// When the system encoding is no longer the one the words were decoded
// with, decodes them again and puts each in place of the value the shell
// main set, where that value is still there.  Releases what
// HoldDecodedCommandLine held, in every case.
void DecodeCommandLineAgain(Tcl_Interp* interp);
