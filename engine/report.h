// report.h - the one way engine code reports a failure through Tcl.
//
// Engine routines report into the current interpreter (sequence.h), which
// may be none: then the message goes nowhere and only the failure travels.
#pragma once

#include "item.h"

// Makes the message formatted as by printf the current interpreter's result
// and returns IT_Nil, so a handler can end with `return Fail(...)`.
ItemType Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fails with an empty message, where one is what scripts are given to tell
// the failure by (`load` of bytes that hold no database).
ItemType FailQuietly();

// True when the current interpreter's result is empty (or there is none),
// so that a caller can add a message of its own without hiding one.
bool ResultIsEmpty();
