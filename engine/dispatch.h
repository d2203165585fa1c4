// dispatch.h - the command `quelm`: its tables, made from the list in
// subcommands.h, and the running of one subcommand with the casting of its
// words to items by signature letter.
//
// A signature is the result letter, ":" and one letter per argument.  The
// dispatcher converts word k of the arguments into args[k] by its letter,
// calls the handler, and makes the Tcl result from args[0] by the handler's
// returned item type.
#pragma once

#include <tcl.h>

#include "item.h"

using Handler = ItemType (*)(Item args[]);

struct CmdDispatch {
    const char* name;       // first member: read by Tcl_GetIndexFromObjStruct
    const char* signature;
    Handler handler;
    unsigned flags;         // SubcommandFlags
};

extern "C" {
int CastObjToItem(int letter, Item* item);
int ColumnByName(View* meta, Tcl_Obj* word);
}

// Codes of ColumnByName below zero.
constexpr int kColAbsent = -1;     // a name the meta does not hold
constexpr int kColRowNumber = -2;  // "#"
constexpr int kColAll = -3;        // "*"
constexpr int kColNotNumber = -4;  // "-..." or a digit, but no integer
constexpr int kColOutOfRange = -5; // a number outside 0 .. width-1

// The Tcl command `quelm`; clientData is the command table in use.
int QuelmObjCmd(ClientData clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept;

// The table that the interpreter's `quelm` command has: the safe one for a
// safe interpreter.
const CmdDispatch* CommandTableOf(Tcl_Interp* interp);

// The subcommand of a table with exactly this name, or none.
const CmdDispatch* FindSubcommand(const CmdDispatch* table, const char* name);

// Runs one subcommand exactly as `quelm` does once it has found it:
// objv[0] is the command word, objv[1] the subcommand's name, the rest its
// arguments.  Under a keep pool of its own, with interp current; leaves the
// result or the message in interp.
int RunSubcommand(Tcl_Interp* interp, const CmdDispatch* cmd, int objc, Tcl_Obj* const objv[]);
