// report.cpp - failures reported into the current interpreter.
#include "report.h"

#include <tcl.h>

#include <cstdarg>
#include <cstdio>

#include "sequence.h"

ItemType Fail(const char* format, ...) {
    Tcl_Interp* interp = CurrentInterp();
    if (!interp) return IT_Nil;
    char small[256];
    va_list args;
    va_start(args, format);
    int len = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (len < 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(format, -1));
    } else if (static_cast<size_t>(len) < sizeof small) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(small, len));
    } else {
        // A long message (it quotes a long name or value): format it again
        // into a block of its size.
        auto* text = static_cast<char*>(AllocBlock(static_cast<size_t>(len) + 1));
        va_start(args, format);
        std::vsnprintf(text, static_cast<size_t>(len) + 1, format, args);
        va_end(args);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text, len));
        FreeBlock(text);
    }
    return IT_Nil;
}

ItemType FailQuietly() {
    if (Tcl_Interp* interp = CurrentInterp()) Tcl_ResetResult(interp);
    return IT_Nil;
}

bool ResultIsEmpty() {
    Tcl_Interp* interp = CurrentInterp();
    return !interp || *Tcl_GetStringResult(interp) == '\0';
}
