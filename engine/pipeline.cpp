// pipeline.cpp - `quelm view`: subcommands and `::quelm` procedures strung
// into a pipeline, each step given the previous step's result as its first
// argument.  A step whose subcommand returns a view is not run: it becomes a
// definition over the value so far, so a pipeline of view operators builds
// one nested definition and computes nothing until the result is used.
#include <tcl.h>

#include <cstring>

#include "cmdwords.h"
#include "defs.h"
#include "dispatch.h"
#include "handlers.h"
#include "values.h"

namespace {

// A separator is a word whose string form already exists and is exactly
// "|": a word without one (a view, a list) is never turned into a string
// for the test.
bool IsSeparator(Tcl_Obj* word) { return word->bytes && word->length == 1 && word->bytes[0] == '|'; }

// Runs one step: op and its words over the value so far.  Replaces *value
// (held by the caller) by the step's result; a Tcl completion code.
int RunStep(Tcl_Interp* interp, const CmdDispatch* table, Tcl_Obj** value, int n, Tcl_Obj* const* words) {
    CommandWords step(n + 1);
    step.at(0) = words[0];
    step.at(1) = *value;
    for (int k = 1; k < n; ++k) step.at(k + 1) = words[k];
    ObjRef list(Tcl_NewListObj(n + 1, step.get()));

    const CmdDispatch* cmd = FindSubcommand(table, Tcl_GetString(words[0]));
    if (!(cmd && cmd->signature[0] == 'V')) {
        // Run now, in the caller's variable scope: a `::quelm` procedure of
        // that name, else the subcommand (or the dispatcher's message).
        Tcl_Obj* command = list.get();  // unshared: only this step holds it
        if (AdjustCmdDef(command) != 0) return TCL_ERROR;
        int objc;
        Tcl_Obj** objv;
        if (Tcl_ListObjGetElements(interp, command, &objc, &objv) != TCL_OK) return TCL_ERROR;
        int code = Tcl_EvalObjv(interp, objc, objv, 0);
        if (code != TCL_OK) return code;
        Tcl_Obj* result = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(result);
        Tcl_DecrRefCount(*value);
        *value = result;
        return TCL_OK;
    }
    Tcl_IncrRefCount(list.get());
    Tcl_DecrRefCount(*value);
    *value = list.get();
    return TCL_OK;
}

}  // namespace

extern "C" {

// quelm view arg ?op ?word ...?? ?| op ?word ...?? ...
ItemType ViewCmd_X(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    int objc = args[0].x.objc;
    Tcl_Obj* const* objv = args[0].x.objv;
    if (objc == 0) {
        Tcl_WrongNumArgs(interp, 0, nullptr, "view arg ?op ...? ?| ...?");
        return IT_Nil;
    }
    const CmdDispatch* table = CommandTableOf(interp);
    Tcl_Obj* value = objv[0];
    Tcl_IncrRefCount(value);
    for (int start = 1; start < objc;) {
        if (IsSeparator(objv[start])) {
            ++start;  // an empty segment
            continue;
        }
        int end = start + 1;
        while (end < objc && !IsSeparator(objv[end])) ++end;
        if (RunStep(interp, table, &value, end - start, objv + start) != TCL_OK) {
            Tcl_DecrRefCount(value);
            return IT_Nil;  // what the step left is the command's message
        }
        start = end;
    }
    Tcl_SetObjResult(interp, value);
    Tcl_DecrRefCount(value);
    args[0].o = Tcl_GetObjResult(interp);
    return IT_Object;
}

}  // extern "C"
