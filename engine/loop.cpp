// loop.cpp - `quelm loop`: a script body or an expression run once per row
// of a view, with the row's values as elements of a Tcl array.
//
// Nothing of a row is fetched ahead: every element of the loop array has a
// read trace that fetches its cell when the body reads it, at most once per
// row.  The traces point at records that live on this call's stack, so they
// are removed on every way out of the call.  Each record holds the element's
// variable, found once when its trace is set, and sets it directly.
//
// Loops nest: a body may loop over another view into the same array.  Then
// only the innermost loop active on an element sets it; the records of the
// loops around it are shadowed until it ends, and fetch their own row's
// value again afterwards.
#include <tcl.h>
#include <tclInt.h>

#include <cstring>
#include <vector>

#include "bounds.h"
#include "derived.h"
#include "handlers.h"
#include "report.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

constexpr const char* kLoopUsage = "view ?arrayName? ?-type? body";
constexpr int kTraceFlags = TCL_TRACE_READS | TCL_TRACE_RESULT_OBJECT;

// One per running loop, shared by its traces.
struct LoopCursor {
    int row;              // the row whose turn it is
    View* view;           // held for the call
    Tcl_Obj* arrayName;   // held for the call; empty for the unnamed array
};

// One per element of the loop array: a column, or the row number.
struct CursorTrace {
    LoopCursor* cursor;
    int column;      // -1 for the row number "#"
    Tcl_Obj* element;
    int lastRow;     // the row the element was last given, -1 at the start
    Var* var;        // the element's variable, and its array
    Var* array;
    int shadowed;    // loops inside this one that trace the same element
    std::vector<CursorTrace*> shadows;  // the records of outer loops this one shadows
};

// Sets the element through its variable; by its names, in the current
// frame, should the variable not have been found.
bool SetElement(Tcl_Interp* interp, CursorTrace* trace, Tcl_Obj* value) {
    Tcl_Obj* array = trace->cursor->arrayName;
    if (!trace->var) return Tcl_ObjSetVar2(interp, array, trace->element, value, 0) != nullptr;
    return TclPtrSetVar(interp, reinterpret_cast<Tcl_Var>(trace->var), reinterpret_cast<Tcl_Var>(trace->array), array,
                        trace->element, value, 0) != nullptr;
}

// Gives the element's own value a number or a string in place, when nothing
// else holds that value and setting the element would run no trace: what
// setting it to a new value does, without making one.  False when it cannot.
bool TakeInPlace(CursorTrace* trace, ItemType type, const Item& cell) {
    Var* var = trace->var;
    if (!var || !TclIsVarDirectWritable2(var, trace->array)) return false;
    Tcl_Obj* old = var->value.objPtr;
    if (!old || Tcl_IsShared(old)) return false;
    switch (type) {
        case IT_Int: Tcl_SetIntObj(old, cell.i); break;
        case IT_Wide: Tcl_SetWideIntObj(old, cell.w); break;
        case IT_Float: Tcl_SetDoubleObj(old, cell.f); break;
        case IT_Double: Tcl_SetDoubleObj(old, cell.d); break;
        case IT_String: Tcl_SetStringObj(old, cell.s ? cell.s : "", -1); break;
        default: return false;
    }
    trace->lastRow = trace->cursor->row;
    return true;
}

// The read trace of one element.  Gives the element the current row's value
// the first time it is read in that row; a failure leaves its value as it
// was and makes the read fail with the reason.  Whatever name the read went
// by (an alias made by upvar, in another frame), the variable is the one the
// trace is on.
char* CursorTracer(ClientData clientData, Tcl_Interp* interp, const char*, const char*, int flags) {
    if (flags & TCL_INTERP_DESTROYED) return nullptr;
    auto* trace = static_cast<CursorTrace*>(clientData);
    if (trace->shadowed > 0) return nullptr;  // an inner loop sets this element
    LoopCursor* cursor = trace->cursor;
    int row = cursor->row;
    if (row == trace->lastRow) return nullptr;

    KeepPoolScope pool;  // an entry into the engine from Tcl
    InterpScope current(interp);
    Tcl_Obj* value;
    if (trace->column < 0) {
        Item cell;
        cell.i = row;
        if (TakeInPlace(trace, IT_Int, cell)) return nullptr;
        value = Tcl_NewIntObj(row);
    } else if (trace->column < ViewWidth(cursor->view)) {
        Item cell;
        cell.c = ViewCols(cursor->view)[trace->column];
        ItemType type = GetItem(row, &cell);
        if (TakeInPlace(trace, type, cell)) return nullptr;
        value = ItemAsObj(type, &cell);
    } else {
        value = nullptr;  // a column that a view changed in place has lost
        Fail("column index out of range");
    }
    // A failed read reports its own message: whatever the result held
    // before is replaced by Tcl's read message anyway.
    Tcl_Obj* failure = nullptr;
    if (!value) {
        failure = ResultIsEmpty() ? Tcl_NewStringObj("cursor_tracer?", -1) : Tcl_GetObjResult(interp);
    } else if (!SetElement(interp, trace, value)) {
        failure = Tcl_NewStringObj("cursor_tracer?", -1);
    }
    if (!failure) {
        trace->lastRow = row;
        return nullptr;
    }
    Tcl_IncrRefCount(failure);  // the reference goes to Tcl with the result
    Tcl_ResetResult(interp);
    return reinterpret_cast<char*>(failure);
}

// The traces of one loop: set one by one, removed together on every way out.
class CursorTraces {
  public:
    CursorTraces(Tcl_Interp* interp, LoopCursor* cursor) : interp_(interp), cursor_(cursor) {}
    ~CursorTraces() {
        const char* array = Tcl_GetString(cursor_->arrayName);
        for (int k = 0; k < set_; ++k) {
            CursorTrace& record = records_[k];
            Tcl_UntraceVar2(interp_, array, Tcl_GetString(record.element), kTraceFlags, CursorTracer, &record);
            // The loops around this one set the element again, from their
            // own row.
            for (CursorTrace* outer : record.shadows) {
                if (--outer->shadowed == 0) outer->lastRow = -1;
            }
        }
        for (CursorTrace& record : records_) Tcl_DecrRefCount(record.element);
    }
    CursorTraces(const CursorTraces&) = delete;
    CursorTraces& operator=(const CursorTraces&) = delete;

    // One record per column, in column order, then the row number's; a read
    // trace on each element.  "#" is the row number, as it is in `get`: a
    // column of that name gets no record, so it never hides the row number.
    // False with Tcl's message when a trace cannot be set.
    bool Set() {
        View* view = cursor_->view;
        int width = ViewWidth(view);
        records_.reserve(static_cast<size_t>(width) + 1);  // records never move once traced
        for (int k = 0; k <= width; ++k) {
            const char* name = k < width ? MetaName(ViewMeta(view), k) : "#";
            if (k < width && std::strcmp(name, "#") == 0) continue;
            Tcl_Obj* element = Tcl_NewStringObj(name, -1);
            Tcl_IncrRefCount(element);
            records_.push_back(CursorTrace{cursor_, k < width ? k : -1, element, -1, nullptr, nullptr, 0, {}});
        }
        const char* array = Tcl_GetString(cursor_->arrayName);
        for (CursorTrace& record : records_) {
            const char* element = Tcl_GetString(record.element);
            Shadow(&record, array, element);
            if (Tcl_TraceVar2(interp_, array, element, kTraceFlags, CursorTracer, &record) != TCL_OK) {
                Unshadow(&record);
                return false;
            }
            ++set_;
            // The trace made the element; it stays while the trace is on it.
            record.var = TclLookupVar(interp_, array, element, 0, nullptr, 0, 0, &record.array);
        }
        return true;
    }

  private:
    // Shadows the records of outer loops that trace the element already.
    void Shadow(CursorTrace* record, const char* array, const char* element) {
        ClientData prev = nullptr;
        while ((prev = Tcl_VarTraceInfo2(interp_, array, element, 0, CursorTracer, prev))) {
            auto* other = static_cast<CursorTrace*>(prev);
            // Columns of this loop of one name share their element: the
            // first of them gives its value.
            if (other->cursor == cursor_) continue;
            ++other->shadowed;
            record->shadows.push_back(other);
        }
    }
    void Unshadow(CursorTrace* record) {
        for (CursorTrace* outer : record->shadows) --outer->shadowed;
        record->shadows.clear();
    }

    Tcl_Interp* interp_;
    LoopCursor* cursor_;  // outlives the traces, and holds the array name
    std::vector<CursorTrace> records_;
    int set_ = 0;
};

enum LoopOption { kWhere, kIndex, kCollect, kNoOption };
const char* const kOptions[] = {"-where", "-index", "-collect", nullptr};

int LoopUsage(Tcl_Interp* interp) {
    Tcl_WrongNumArgs(interp, 0, nullptr, kLoopUsage);
    return TCL_ERROR;
}

// A completion that ends the loop without an error fails the command: break
// or continue in an expression, return or a code of the script's own in a
// body.  One that left no result says what it was.
void ExplainCompletion(Tcl_Interp* interp, int code) {
    if (code == TCL_ERROR || *Tcl_GetStringResult(interp)) return;
    if (code == TCL_BREAK || code == TCL_CONTINUE) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("invoked \"%s\" outside of a loop",
                                               code == TCL_BREAK ? "break" : "continue"));
    } else {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("command returned bad code: %d", code));
    }
}

// Releases the values gathered for "-collect".
void DropValues(Buffer* values) {
    int64_t n = BufferSize(values) / static_cast<int64_t>(sizeof(Tcl_Obj*));
    auto* objs = reinterpret_cast<Tcl_Obj**>(BufferAsPtr(values, 1));
    for (int64_t k = 0; k < n; ++k) Tcl_DecrRefCount(objs[k]);
    ReleaseBuffer(values, 0);
}

// The work of `loop` on the words after the subcommand, in the interpreter
// that called it; a Tcl completion code, with the result or the message in
// the interpreter.  A view result (for "-where") goes to *rows, a column
// (for "-index") to *index.
int LoopWords(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], View** rows, Sequence** index) {
    if (objc < 2 || objc > 4) return LoopUsage(interp);
    View* view = ObjAsView(objv[0]);
    if (!view) {
        if (ResultIsEmpty()) Fail("loop: invalid view");  // as the dispatcher says it
        return TCL_ERROR;
    }
    HoldForEntry(view);  // the body may give the word another value

    // The array name: none (the array with the empty name) when the second
    // word is the last or looks like an option.
    bool named = objc > 2 && Tcl_GetString(objv[1])[0] != '-';
    ObjRef arrayName(named ? objv[1] : Tcl_NewObj());
    int scan = named ? 2 : 1;
    int option;
    if (scan < objc && Tcl_GetIndexFromObj(nullptr, objv[scan], kOptions, "option", 0, &option) == TCL_OK) {
        ++scan;
    } else {
        option = kNoOption;
    }
    if (scan >= objc) return LoopUsage(interp);
    ObjRef body(objv[scan]);

    int count = ViewSize(view);
    if (option == kCollect && !CheckRows(count, kListElemBytes, true)) return TCL_ERROR;
    LoopCursor cursor{0, view, arrayName.get()};
    CursorTraces traces(interp, &cursor);
    if (!traces.Set()) return TCL_ERROR;

    Tcl_ResetResult(interp);
    Buffer found;  // row numbers for -where and -index, values for -collect
    InitBuffer(&found);
    int code = TCL_OK;
    bool more = true;  // the row count may be the largest int: never passed
    for (int row = 0; row < count && more; ++row) {
        cursor.row = row;
        switch (option) {
            case kNoOption:
                code = Tcl_EvalObjEx(interp, body.get(), 0);
                if (code == TCL_CONTINUE) {
                    code = TCL_OK;
                } else if (code == TCL_BREAK) {
                    code = TCL_OK;
                    more = false;
                } else if (code == TCL_ERROR) {
                    Tcl_AppendObjToErrorInfo(
                        interp, Tcl_ObjPrintf("\n    (\"loop\" body line %d)", Tcl_GetErrorLine(interp)));
                }
                break;
            case kWhere:
            case kIndex: {
                int yes = 0;
                code = Tcl_ExprBooleanObj(interp, body.get(), &yes);
                if (code == TCL_OK && yes) AddIntToBuffer(&found, row);
                break;
            }
            case kCollect: {
                Tcl_Obj* value = nullptr;
                code = Tcl_ExprObj(interp, body.get(), &value);  // a reference of ours
                if (code == TCL_OK) AddPtrToBuffer(&found, value);
                break;
            }
        }
        if (code != TCL_OK) more = false;
    }

    if (code != TCL_OK) {
        if (option == kCollect) DropValues(&found);
        else ReleaseBuffer(&found, 0);
        ExplainCompletion(interp, code);
        return code;
    }
    switch (option) {
        case kNoOption:
            ReleaseBuffer(&found, 0);
            break;
        case kWhere:
            *rows = RemapSubview(view, SeqAsCol(BufferAsIntVec(&found)), 0, -1);
            if (!*rows) return TCL_ERROR;
            break;
        case kIndex:
            *index = BufferAsIntVec(&found);
            break;
        case kCollect: {
            int64_t n = BufferSize(&found) / static_cast<int64_t>(sizeof(Tcl_Obj*));
            auto* values = reinterpret_cast<Tcl_Obj**>(BufferAsPtr(&found, 1));
            Tcl_SetObjResult(interp, Tcl_NewListObj(static_cast<int>(n), values));
            DropValues(&found);
            break;
        }
    }
    return TCL_OK;
}

}  // namespace

extern "C" {

// quelm loop view ?arrayName? ?option? body
ItemType LoopCmd_X(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    View* rows = nullptr;
    Sequence* index = nullptr;
    int code = LoopWords(interp, args[0].x.objc, args[0].x.objv, &rows, &index);
    if (code != TCL_OK) {
        // A completion other than an error (return, a code of the body's
        // own) fails the command with the result the body left.
        return IT_Nil;
    }
    if (rows) {
        args[0].v = rows;
        return IT_View;
    }
    if (index) {
        args[0].c = SeqAsCol(index);
        return IT_Column;
    }
    args[0].o = Tcl_GetObjResult(interp);
    return IT_Object;
}

}  // extern "C"
