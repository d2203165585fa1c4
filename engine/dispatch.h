// dispatch.h - the command table of `quelm` and the casting of command
// words to items by signature letter.
//
// A signature is the result letter, ":" and one letter per argument.  The
// dispatcher converts word k of the arguments into args[k] by its letter,
// calls the handler, and makes the Tcl result from args[0] by the handler's
// returned item type.
#pragma once

#include <tcl.h>

#include "item.h"

using View = struct Sequence;
using Handler = ItemType (*)(Item args[]);

struct CmdDispatch {
    const char* name;       // first member: read by Tcl_GetIndexFromObjStruct
    const char* signature;
    Handler handler;        // none: the subcommand is not available yet
};

extern "C" {
int CastObjToItem(int letter, Item* item);
int ColumnByName(View* meta, Tcl_Obj* word);
[[noreturn]] void FailedAssert(const char* expression, const char* file, int line);
}

// Codes of ColumnByName below zero.
constexpr int kColAbsent = -1;     // a name the meta does not hold
constexpr int kColRowNumber = -2;  // "#"
constexpr int kColAll = -3;        // "*"
constexpr int kColNotNumber = -4;  // "-..." or a digit, but no integer
constexpr int kColOutOfRange = -5; // a number outside 0 .. width-1

// The Tcl command `quelm`; clientData is the command table in use.
int QuelmObjCmd(ClientData clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept;

// The command table of the most recent dispatch in this thread.
const CmdDispatch* CurrentCommandTable();
