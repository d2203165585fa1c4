// colmark_fuzz.cpp - libFuzzer target over the Colmark reader: the input
// bytes are loaded as a database, then every cell is read and every column
// is taken as a Tcl list, as `get V * C` hands it to scripts (subviews to a
// bounded depth).  When the walk covered the whole view, the view is also
// written again and the result must load and write back to the same bytes:
// whatever the writer produces, the reader reads back.  The bytes are also
// applied as a change set to a small base view of every kind of column,
// and the result is walked the same way.
#include <tcl.h>

#include <cstdint>
#include <cstring>

#include "colmark.h"
#include "handlers.h"
#include "quelm.h"
#include "sequence.h"
#include "values.h"
#include "view.h"

namespace {

constexpr int kMaxDepth = 24;
// Where the walk leaves what it read, so that no read is optimised away.
volatile uint64_t g_sink;
constexpr int64_t kMaxCells = 1 << 16;

Tcl_Interp* FuzzInterp() {
    static Tcl_Interp* interp = [] {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp* ip = Tcl_CreateInterp();
        Quelm_Init(ip);
        return ip;
    }();
    return interp;
}

// Takes every column of a view as a Tcl list: the column value that `get V
// * C` returns, and then its elements, which makes its string form (for a
// column of views, theirs too), while the values made stay within a bound.
// A column too long for a list is refused with Tcl's message; any other
// list must have one element per row.
void WalkColumns(View* view, int64_t* listed) {
    int rows = ViewSize(view);
    for (int c = 0; c < ViewWidth(view); ++c) {
        Item item;
        item.c = ViewCols(view)[c];
        Tcl_Obj* col = ItemAsObj(IT_Column, &item);
        if (!col) continue;
        Tcl_IncrRefCount(col);
        int64_t nested = NestedStringElems(item.c);
        if (nested <= kMaxCells && (*listed += rows + nested) <= kMaxCells) {
            int n;
            if (Tcl_ListObjLength(nullptr, col, &n) != TCL_OK || n != rows) __builtin_trap();
        }
        Tcl_DecrRefCount(col);
    }
}

// Reads every cell and lists every column; false when a limit cut the walk
// of the cells short.
bool Walk(View* view, int depth, int64_t* cells, int64_t* listed, uint64_t* sink) {
    if (depth > kMaxDepth) return false;
    int rows = ViewSize(view);
    int width = ViewWidth(view);
    if (width == 0) return true;  // rows without cells
    WalkColumns(view, listed);
    bool whole = true;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c) {
            if (++*cells > kMaxCells) return false;
            Item cell;
            cell.c = ViewCols(view)[c];
            switch (GetItem(r, &cell)) {
                case IT_Int: *sink += static_cast<uint32_t>(cell.i); break;
                case IT_Wide: *sink += static_cast<uint64_t>(cell.w); break;
                case IT_Float: *sink += static_cast<uint64_t>(cell.f != 0); break;
                case IT_Double: *sink += static_cast<uint64_t>(cell.d != 0); break;
                case IT_String: *sink += std::strlen(cell.s); break;
                case IT_Bytes:
                    if (cell.b.len > 0) *sink += cell.b.ptr[0] + cell.b.ptr[cell.b.len - 1];
                    break;
                case IT_View:
                    if (!Walk(cell.v, depth + 1, cells, listed, sink)) whole = false;
                    break;
                default:
                    whole = false;  // a subview that failed to map
                    break;
            }
        }
    }
    return whole;
}

// The base view that inputs are applied to as change sets (as corpus.tcl
// writes its seed against it); held for the life of the process.
View* ChangeSetBase(Tcl_Interp* interp) {
    static Tcl_Obj* base = [interp] {
        const char* script =
            "quelm def {a:I s b:B {sub x:I}} [list 1 x b1 [quelm def x:I {1 2}] 2 y {} [quelm def x:I {}] "
            "3 z b3 [quelm def x:I {3}] 4 {} b4 [quelm def x:I {4 5 6}]]";
        if (Tcl_EvalEx(interp, script, -1, 0) != TCL_OK) __builtin_trap();
        Tcl_Obj* value = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(value);
        return value;
    }();
    return ObjAsView(base);
}

// The database of a view as a byte array value (reference held), or none.
Tcl_Obj* Emit(View* view) {
    Item args[2];
    args[0].v = view;
    if (EmitCmd_V(args) != IT_Object) return nullptr;
    Tcl_IncrRefCount(args[0].o);
    return args[0].o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Tcl_Interp* interp = FuzzInterp();
    InterpScope current(interp);
    KeepPoolScope pool;
    Tcl_Obj* bytes = Tcl_NewByteArrayObj(data, static_cast<int>(size));
    Tcl_IncrRefCount(bytes);
    Item args[2];
    args[0].o = bytes;
    if (LoadCmd_O(args) == IT_View) {
        int64_t cells = 0, listed = 0;
        uint64_t sink = 0;
        View* view = args[0].v;
        if (Walk(view, 0, &cells, &listed, &sink)) {
            if (Tcl_Obj* first = Emit(view)) {
                Item again[2];
                again[0].o = first;
                if (LoadCmd_O(again) != IT_View) __builtin_trap();  // written but unreadable
                Tcl_Obj* second = Emit(again[0].v);
                if (!second) __builtin_trap();
                int n1, n2;
                const unsigned char* b1 = Tcl_GetByteArrayFromObj(first, &n1);
                const unsigned char* b2 = Tcl_GetByteArrayFromObj(second, &n2);
                if (n1 != n2 || std::memcmp(b1, b2, static_cast<size_t>(n1)) != 0) __builtin_trap();
                Tcl_DecrRefCount(second);
                Tcl_DecrRefCount(first);
            }
        }
        g_sink = sink;
    }
    args[0].o = bytes;
    args[1].v = ChangeSetBase(interp);
    if (LoadModsCmd_OV(args) == IT_View) {
        int64_t cells = 0, listed = 0;
        uint64_t sink = 0;
        Walk(args[0].v, 0, &cells, &listed, &sink);
        g_sink = sink;
    }
    Tcl_ResetResult(interp);
    Tcl_DecrRefCount(bytes);
    return 0;
}
