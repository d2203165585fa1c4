// exports.cpp - the helpers the engine offers to extensions written in C
// (quelm.h) without using them itself.
#include "quelm.h"

extern "C" {

Tcl_Obj* IncObjRef(Tcl_Obj* obj) {
    Tcl_IncrRefCount(obj);
    return obj;
}

[[noreturn]] void FailedAssert(const char* expression, const char* file, int line) {
    Tcl_Panic("Failed assertion at %s, line %d: %s\n", file, line, expression);
}

}  // extern "C"
