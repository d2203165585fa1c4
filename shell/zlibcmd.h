// zlibcmd.h - the stand-alone package "zlib" 1.1: checksums, one-shot
// compression and decompression, and streaming decompressor commands.
// Nothing in the shell registers it: every interpreter keeps Tcl's own
// `zlib`, and code that wants this one calls Zlib_Init itself.  Written so
// that a C extension can include it too.
#pragma once

#include <tcl.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates (or replaces) the command "zlib" and provides "zlib" 1.1.  Where
// the interpreter already provides another version of "zlib" (Tcl's own),
// the command is still replaced and the result is Tcl's "conflicting
// versions" error.
int Zlib_Init(Tcl_Interp* interp);

#ifdef __cplusplus
}
#endif
