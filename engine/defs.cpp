// defs.cpp - view definitions, "@name" references and the dependencies
// between view values.
//
// A view value of two or more words is made by running its words as a
// command; one of a single "@name" word takes the view of the global variable
// `name`.  The words of a definition may come from data (a cell, a file, a
// safe interpreter), so they run only a procedure of the `::quelm` namespace,
// which the application itself defines, or a pure subcommand, which
// computes a view from its words and does nothing else; any other
// subcommand is refused before its words are looked at.
//
// The first conversion of a reference sets a variable trace that holds
// the referenced value; the first write or unset of the variable fires it
// once, and the trace then invalidates the referenced value together with
// every value defined on it, deepest first, so that they are evaluated again
// when next used.
//
// Conversions nest where Tcl's limit on nested evaluations does not see
// them: a reference converts its variable's value (set x @x, or x -> @y ->
// @x, would recurse for ever), and a definition runs its subcommand without
// Tcl, converting its words and then its result (a command that returns a
// definition that runs it again would recurse too).  Every reference
// conversion in progress is recorded on a per-thread stack, and a variable
// met again on it fails the conversion; and both kinds count their nesting,
// which fails past kMaxNestedConversions with Tcl's own message for runaway
// nesting.
#include "defs.h"

#include <cstring>
#include <vector>

#include "bounds.h"
#include "cmdwords.h"
#include "dispatch.h"
#include "report.h"
#include "sequence.h"
#include "subcommands.h"
#include "values.h"
#include "view.h"
#include "viewvalue.h"

namespace {

constexpr int kTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

// Conversions nested deeper than this fail: far beyond any real chain of
// references or definitions, far below what the C stack can take.  The
// string form of the deepest view the engine holds (kMaxNesting levels)
// converts back with one conversion per level and one for the whole.
constexpr int kMaxNestedConversions = kMaxNesting + 2;

thread_local int t_nestedConversions = 0;

// Counts one conversion that nests without an evaluation for the length of a
// scope; ok() is false, with the message in the interpreter, past the bound.
class NestingGuard {
  public:
    explicit NestingGuard(Tcl_Interp* interp) {
        if (t_nestedConversions >= kMaxNestedConversions) {
            Tcl_SetResult(interp, const_cast<char*>("too many nested evaluations (infinite loop?)"), TCL_STATIC);
            return;
        }
        ++t_nestedConversions;
        counted_ = true;
    }
    ~NestingGuard() {
        if (counted_) --t_nestedConversions;
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool ok() const { return counted_; }

  private:
    bool counted_ = false;
};

// One reference conversion in progress, on the stack of the thread.
struct ReferenceInProgress {
    Tcl_Interp* interp;
    const char* name;
    ReferenceInProgress* outer;
};

thread_local ReferenceInProgress* t_references = nullptr;

// Pushes a reference conversion for the length of a scope, unless it would
// come back to a variable already being resolved or nest too deep; then
// ok() is false and the message is in the interpreter.
class ReferenceMark {
  public:
    ReferenceMark(Tcl_Interp* interp, const char* name) : nesting_(interp) {
        if (!nesting_.ok()) return;
        for (ReferenceInProgress* r = t_references; r; r = r->outer) {
            if (r->interp == interp && std::strcmp(r->name, name) == 0) {
                Tcl_SetObjResult(interp, Tcl_ObjPrintf("circular view reference to variable \"%s\"", name));
                return;
            }
        }
        entry_ = {interp, name, t_references};
        t_references = &entry_;
        pushed_ = true;
    }
    ~ReferenceMark() {
        if (!pushed_) return;
        t_references = entry_.outer;
    }
    ReferenceMark(const ReferenceMark&) = delete;
    ReferenceMark& operator=(const ReferenceMark&) = delete;
    bool ok() const { return pushed_; }

  private:
    NestingGuard nesting_;
    ReferenceInProgress entry_{};
    bool pushed_ = false;
};

char* RefTracer(ClientData clientData, Tcl_Interp* interp, const char* name1, const char* name2, int flags);

// The referenced value of the reference trace on a global variable, or none.
Tcl_Obj* FindReferencedValue(Tcl_Interp* interp, const char* name) {
    return static_cast<Tcl_Obj*>(Tcl_VarTraceInfo2(interp, name, nullptr, TCL_GLOBAL_ONLY, RefTracer, nullptr));
}

// The trace of a referenced variable.  It fires once: it removes itself, then
// invalidates the referenced value with its dependents and gives back the
// trace's reference to it.  Returning none lets every write and unset go on.
char* RefTracer(ClientData clientData, Tcl_Interp* interp, const char* name1, const char* name2, int flags) {
    Tcl_Obj* target = static_cast<Tcl_Obj*>(clientData);
    KeepPoolScope pool;
    // While the interpreter is being deleted, Tcl removes the traces itself
    // and the interpreter must not be used any more.  Otherwise the trace is
    // removed through the name by which the variable was reached (a local
    // upvar alias, a qualified name), which the access flags go with: looked
    // up as a global name, an alias would miss it, and the trace would stay
    // to drop its reference a second time at the next write.
    if (flags != 0 && !(flags & TCL_INTERP_DESTROYED)) {
        int scope = flags & (TCL_GLOBAL_ONLY | TCL_NAMESPACE_ONLY);
        Tcl_UntraceVar2(interp, name1, name2, scope | TCL_TRACE_WRITES | TCL_TRACE_UNSETS, RefTracer, clientData);
    }
    InvalidateView(target);
    Tcl_DecrRefCount(target);  // the reference ConvertViewReference took for the trace
    return nullptr;
}

}  // namespace

extern "C" int AdjustCmdDef(Tcl_Obj* list) {
    Tcl_Interp* interp = CurrentInterp();
    Tcl_Obj* first = nullptr;
    if (!interp || Tcl_ListObjIndex(interp, list, 0, &first) != TCL_OK || !first) return 1;
    ObjRef hold(first);  // the replacement below drops the list's reference to it
    Tcl_Obj* name = Tcl_ObjPrintf("::quelm::%s", Tcl_GetString(first));
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, Tcl_GetString(name), &info)) {
        Tcl_ListObjReplace(nullptr, list, 0, 1, 1, &name);
    } else {
        Tcl_DecrRefCount(name);  // never used: frees it
        Tcl_Obj* words[2] = {Tcl_NewStringObj("quelm", 5), first};
        Tcl_ListObjReplace(nullptr, list, 0, 1, 2, words);
    }
    return 0;
}

namespace {

// Runs the words of a definition as a command: a procedure of `::quelm`
// named by the first word, at global level; else the pure subcommand of
// that name from the interpreter's table, as `quelm` would run it.  Leaves
// the result or the message in the interpreter.
int RunDefinition(Tcl_Interp* interp, int n, Tcl_Obj* const* words) {
    ObjRef proc(Tcl_ObjPrintf("::quelm::%s", Tcl_GetString(words[0])));
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, Tcl_GetString(proc.get()), &info)) {
        CommandWords command(proc.get(), n - 1, words + 1);
        return Tcl_EvalObjv(interp, n, command.get(), TCL_EVAL_GLOBAL);
    }
    const CmdDispatch* table = CommandTableOf(interp);
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, words[0], table, sizeof(CmdDispatch), "command", TCL_EXACT, &index) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    const CmdDispatch* cmd = &table[index];
    if (!(cmd->flags & kPure)) {
        Fail("cannot run \"%s\" in a view definition", cmd->name);
        return TCL_ERROR;
    }
    ObjRef quelm(Tcl_NewStringObj("quelm", 5));
    CommandWords command(quelm.get(), n, words);
    return RunSubcommand(interp, cmd, n + 1, command.get());
}

}  // namespace

int EvalViewDefinition(Tcl_Interp* interp, Tcl_Obj* obj, int n, Tcl_Obj* const* words) {
    if (!interp) return TCL_ERROR;
    // A definition's words may be definitions in turn, evaluated while it
    // runs, and so may its result: the whole conversion counts as one level
    // of nesting.
    NestingGuard nesting(interp);
    if (!nesting.ok()) return TCL_ERROR;
    Tcl_SavedResult saved;
    Tcl_SaveResult(interp, &saved);

    Tcl_Obj* result = nullptr;  // the command's result, held while its view moves to obj
    View* view = nullptr;
    if (RunDefinition(interp, n, words) == TCL_OK) {
        result = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(result);
        // A result that does not convert reports only its own message.
        Tcl_ResetResult(interp);
        view = ObjAsView(result);
        // Values defined on values defined on ... make their strings, and
        // are invalidated, by walks as deep as the chain.
        if (view && !CheckNesting(DefinitionDepth(view, n, words))) view = nullptr;
    }

    if (view) {
        // The pool keeps the view should setting up obj release the form
        // that holds it.
        HoldForEntry(view);
        SetupViewObj(obj, view, n, words);
        Tcl_RestoreResult(interp, &saved);
        Tcl_DecrRefCount(result);
        return TCL_OK;
    }
    if (result) Tcl_DecrRefCount(result);
    Tcl_DiscardResult(&saved);
    return TCL_ERROR;
}

int ConvertViewReference(Tcl_Interp* interp, Tcl_Obj* obj, Tcl_Obj* word) {
    if (!interp) return TCL_ERROR;
    int length = 0;
    const char* text = Tcl_GetStringFromObj(word, &length);
    Tcl_DString name;  // a copy: the conversions below may run scripts
    Tcl_DStringInit(&name);
    Tcl_DStringAppend(&name, text + 1, length - 1);
    int code = TCL_ERROR;
    {
        ReferenceMark mark(interp, Tcl_DStringValue(&name));
        if (mark.ok()) {
            Tcl_Obj* target = FindReferencedValue(interp, Tcl_DStringValue(&name));
            bool found = target != nullptr;
            if (!found) {
                Tcl_Obj* value = Tcl_GetVar2Ex(interp, Tcl_DStringValue(&name), nullptr,
                                               TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
                // Its conversion may rewrite the variable, leaving value (the
                // usual target) held by nothing else: hold it until the trace
                // has taken its own reference.
                ObjRef holdValue(value);
                if (value) target = NeedMutable(value);
                if (target) {
                    Tcl_IncrRefCount(target);  // the trace's reference, given back by RefTracer
                    if (Tcl_TraceVar2(interp, Tcl_DStringValue(&name), nullptr, kTraceFlags, RefTracer, target) ==
                        TCL_OK) {
                        found = true;
                    } else {
                        Tcl_DecrRefCount(target);
                    }
                }
            }
            if (found) {
                ObjRef holdTarget(target);  // a write during its conversion fires the trace
                View* view = ObjAsView(target);
                HoldForEntry(view);
                SetupViewObj(obj, view, 1, &word);
                code = TCL_OK;
            }
        }
    }
    Tcl_DStringFree(&name);
    return code;
}

// Invalidates in an explicit walk, deepest dependents first: a chain of
// values defined on one another may be as long as a script makes it.  Each
// value gets its string form as it is first reached, before the values
// defined on it, so that no string is built by a recursion down the chain.
extern "C" void InvalidateView(Tcl_Obj* root) {
    if (root->typePtr != &f_viewObjType) return;
    struct Frame {
        Tcl_Obj* obj;    // held by the walk
        Tcl_Obj* child;  // the dependent being invalidated, or none
    };
    std::vector<Frame> frames;
    Tcl_IncrRefCount(root);  // nothing released below may free a value meanwhile
    Tcl_GetString(root);
    frames.push_back({root, nullptr});
    while (!frames.empty()) {
        Frame& top = frames.back();
        Tcl_Obj* obj = top.obj;
        if (top.child) {
            // A dependent that its invalidation did not take out of the list
            // would come back for ever: drop its entry here.
            if (obj->typePtr == &f_viewObjType && LastDependent(obj) == top.child) DropLastDependent(obj);
            Tcl_DecrRefCount(top.child);
            top.child = nullptr;
        }
        Tcl_Obj* dependent = obj->typePtr == &f_viewObjType ? LastDependent(obj) : nullptr;
        if (dependent) {
            Tcl_IncrRefCount(dependent);  // the parent frame's hold on it
            top.child = dependent;
            Tcl_IncrRefCount(dependent);  // its own frame's
            Tcl_GetString(dependent);
            frames.push_back({dependent, nullptr});
            continue;
        }
        if (obj->typePtr == &f_viewObjType) {
            Tcl_GetString(obj);  // keeps the words as the string, to be converted again later
            FreeViewIntRep(obj);
            obj->typePtr = nullptr;
        }
        frames.pop_back();
        Tcl_DecrRefCount(obj);
    }
}

extern "C" Tcl_Obj* NeedMutable(Tcl_Obj* obj) {
    View* view = ObjAsView(obj);
    if (!view) return nullptr;
    if (IsMutableView(view)) return obj;
    // A value the engine made is defined by "data", "mdef" or a row count.
    if (ViewObjWordsPending(obj)) return obj;

    Tcl_Obj* const* words = nullptr;
    int n = ViewObjWords(obj, &words);
    if (n == 1) {
        const char* text = Tcl_GetString(words[0]);
        if (text[0] != '@') return obj;
        Tcl_Interp* interp = CurrentInterp();
        return interp ? FindReferencedValue(interp, text + 1) : nullptr;
    }
    if (n < 2 || std::strcmp(Tcl_GetString(words[0]), "get") != 0) return obj;

    // The same access path, read from the value to change.  The words are
    // held by a private list while the second one is resolved, which may run
    // scripts that change obj.
    ObjRef path(Tcl_NewListObj(n, words));
    Tcl_Obj** elems = nullptr;
    Tcl_ListObjGetElements(nullptr, path.get(), &n, &elems);
    Tcl_Obj* sub = NeedMutable(elems[1]);
    if (!sub) return nullptr;
    ObjRef holdSub(sub);
    Tcl_Obj* result = Tcl_NewListObj(n, elems);
    Tcl_ListObjReplace(nullptr, result, 1, 1, 1, &sub);
    return result;  // reference count 0: the caller holds and releases it
}
