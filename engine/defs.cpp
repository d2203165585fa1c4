// defs.cpp - view definitions, "@name" references and the dependencies
// between view values.
//
// A view value of two or more words is made by evaluating its words as a
// command; one of a single "@name" word takes the view of the global variable
// `name`.  The first conversion of a reference sets a variable trace that holds
// the referenced value; the first write or unset of the variable fires it
// once, and the trace then invalidates the referenced value together with
// every value defined on it, deepest first, so that they are evaluated again
// when next used.
//
// Two kinds of conversion nest without a nested evaluation, so Tcl's limit on
// nested evaluations never sees them: a reference converts its variable's
// value (set x @x, or x -> @y -> @x, would recurse for ever), and a
// definition converts the result of its command (a command that returns a
// definition that runs it again would too).  Every reference conversion in
// progress is recorded on a per-thread stack, and a variable met again on it
// fails the conversion; and both kinds count their nesting, which fails past
// kMaxNestedConversions with Tcl's own message for runaway nesting.
#include "defs.h"

#include <cstring>

#include "sequence.h"
#include "values.h"
#include "view.h"

// Mutable views have a source file of their own.  The record is referenced
// weakly so that this file links without it: while it is absent its address
// is null and no view counts as mutable.
extern const SeqType ST_Mutable __attribute__((weak));

namespace {

constexpr int kTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

// Conversions nested deeper than this fail: far beyond any real chain of
// references or definitions, far below what the C stack can take.
constexpr int kMaxNestedConversions = 1000;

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

// A view is mutable when its column entry 0 holds a mutable view sequence.
bool IsMutableView(View* view) {
    if (&ST_Mutable == nullptr) return false;
    Sequence* seq = ViewCols(view)[0].seq;
    return seq && seq->type == &ST_Mutable;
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

int EvalViewDefinition(Tcl_Interp* interp, Tcl_Obj* obj, int n, Tcl_Obj* const* words) {
    if (!interp) return TCL_ERROR;
    Tcl_SavedResult saved;
    Tcl_SaveResult(interp, &saved);

    Tcl_Obj* result = nullptr;  // the command's result, held while its view moves to obj
    View* view = nullptr;
    {
        // A private list of obj's own word values, so that rewriting the
        // operator word leaves obj's words as written.
        ObjRef command(Tcl_NewListObj(n, words));
        if (AdjustCmdDef(command.get()) == 0) {
            int cmdc = 0;
            Tcl_Obj** cmdv = nullptr;
            Tcl_ListObjGetElements(nullptr, command.get(), &cmdc, &cmdv);
            if (Tcl_EvalObjv(interp, cmdc, cmdv, TCL_EVAL_GLOBAL) == TCL_OK) {
                result = Tcl_GetObjResult(interp);
                Tcl_IncrRefCount(result);
                // A result that does not convert reports only its own message.
                Tcl_ResetResult(interp);
                NestingGuard nesting(interp);
                if (nesting.ok()) view = ObjAsView(result);
            }
        }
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

extern "C" void InvalidateView(Tcl_Obj* obj) {
    if (obj->typePtr != &f_viewObjType) return;
    ObjRef hold(obj);  // nothing released below may free obj meanwhile
    // Dependents first, the last entry each time; the list is read again on
    // every pass, since each invalidation removes an entry (and may change
    // more on the way).
    while (obj->typePtr == &f_viewObjType) {
        Sequence* origin = ViewObjOrigin(obj);
        int count = OriginDependentCount(origin);
        if (count <= 0) break;
        Tcl_Obj* dependent = OriginDependents(origin)[count - 1];
        {
            ObjRef holdDependent(dependent);
            InvalidateView(dependent);
            // A dependent that its invalidation did not remove would come
            // back on the next pass for ever: drop its entry here.
            if (obj->typePtr == &f_viewObjType && ViewObjOrigin(obj) == origin &&
                OriginDependentCount(origin) == count && OriginDependents(origin)[count - 1] == dependent) {
                RemoveDependency(origin, dependent);
            }
        }
    }
    if (obj->typePtr != &f_viewObjType) return;
    Tcl_GetString(obj);  // keeps the words as the string, to be converted again later
    FreeViewIntRep(obj);
    obj->typePtr = nullptr;
}

extern "C" Tcl_Obj* NeedMutable(Tcl_Obj* obj) {
    View* view = ObjAsView(obj);
    if (!view) return nullptr;
    if (IsMutableView(view)) return obj;

    Sequence* origin = ViewObjOrigin(obj);
    int n = origin->count;
    Tcl_Obj** words = OriginWords(origin);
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
