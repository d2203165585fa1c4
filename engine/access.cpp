// access.cpp - the access and definition subcommands: `get` walks a path of
// rows, columns and subviews; `def`, `data` and `mdef` build views and meta
// views from Tcl lists; `to` and `ref` move values through variables; `refs`,
// `type`, `debug` and `deps` inspect values.
//
// None of them keeps anything between calls: what they make belongs to the
// call's keep pool unless the result value holds it.  `get` never turns a
// value read from a view into a command: after a step whose result is not a
// view, only an integer may follow (a view of that many rows, no columns).
#include <cctype>
#include <cstring>

#include "bounds.h"
#include "buffer.h"
#include "dispatch.h"
#include "handlers.h"
#include "report.h"
#include "sequence.h"
#include "strhash.h"
#include "values.h"
#include "vector.h"
#include "view.h"
#include "viewvalue.h"

namespace {

// Frees the values collected in a Buffer of Tcl_Obj pointers (reference
// count 0 each) and the Buffer itself.
void DiscardValues(Buffer* values) {
    Tcl_Obj* list = BufferAsTclList(values);
    Tcl_IncrRefCount(list);
    Tcl_DecrRefCount(list);
}

// A result list that Tcl could not hold, or memory could not, fails first
// with Tcl's own message, before anything is fetched: a view of N rows
// without columns (the view value N) may claim 2^31 - 1 rows.
bool ListTooLong(int64_t elems) { return !CheckRows(elems, kListElemBytes, true); }

// The key of an interpreter's debug flags word.
constexpr const char* kDebugFlagsKey = "quelm-debug-flags";

void FreeDebugFlags(ClientData flags, Tcl_Interp*) { FreeBlock(flags); }

// The values of `count` rows from `start` on, row by row and within a row in
// column order, each preceded by its column's name when withNames is set.
// Leaves the new list (reference count 0) in *out as an O item; a value that
// cannot be read fails the whole call with its error item (or IT_Nil).
ItemType GetViewRows(View* view, int start, int count, bool withNames, Item* out) {
    Buffer values;
    InitBuffer(&values);
    int width = ViewWidth(view);
    View* meta = ViewMeta(view);
    if (ListTooLong(static_cast<int64_t>(count) * width * (withNames ? 2 : 1))) return IT_Nil;
    // Without columns there is nothing to fetch, however many rows there are.
    int64_t end = width > 0 ? static_cast<int64_t>(start) + count : start;
    for (int64_t row = start; row < end; ++row) {
        for (int k = 0; k < width; ++k) {
            if (withNames) AddPtrToBuffer(&values, Tcl_NewStringObj(MetaName(meta, k), -1));
            Item cell;
            cell.c = ViewCols(view)[k];
            ItemType type = GetItem(static_cast<int>(row), &cell);
            Tcl_Obj* value = type == IT_Error ? nullptr : ItemAsObj(type, &cell);
            if (!value) {
                DiscardValues(&values);
                if (type == IT_Error) return ErrorItem(out, static_cast<ErrorCode>(cell.i));
                return IT_Nil;
            }
            AddPtrToBuffer(&values, value);
        }
    }
    out->o = BufferAsTclList(&values);
    return IT_Object;
}

// A list with one element per row, each the list of that row's values.
ItemType GetAllRowLists(View* view, Item* out) {
    Buffer rows;
    InitBuffer(&rows);
    int count = ViewSize(view);
    if (ListTooLong(count)) return IT_Nil;
    for (int row = 0; row < count; ++row) {
        Item one;
        ItemType type = GetViewRows(view, row, 1, false, &one);
        if (type != IT_Object) {
            DiscardValues(&rows);
            *out = one;
            return type;
        }
        AddPtrToBuffer(&rows, one.o);
    }
    out->o = BufferAsTclList(&rows);
    return IT_Object;
}

// The view that a path goes on from after a step whose result is not a view:
// the result must be an integer N >= 0, which gives N rows and no columns.
// Nothing else is accepted, so a string read from a view is never evaluated.
// None on failure, with Tcl's integer message for a value that is no integer
// (and, as for the view conversion of a negative integer, none of its own
// for a negative one).
View* StepResultAsView(ItemType type, Item* item) {
    int rows = 0;
    if (type == IT_Int) {
        rows = item->i;
    } else {
        Tcl_Obj* value = ItemAsObj(type, item);
        if (!value) return nullptr;
        ObjRef hold(value);  // frees a list made by the step
        if (!ReadInt32(CurrentInterp(), value, &rows)) return nullptr;
    }
    return rows < 0 ? nullptr : NoColumnView(rows);
}

// The column of a view that a column word names, by its position or its
// name (ColumnByName); below 0 on failure: -1 with no message (a name that
// is not there) or an integer message in the interpreter, -2 for a position
// outside the columns.
int FindPathColumn(View* view, Tcl_Obj* word) {
    int col = ColumnByName(ViewMeta(view), word);
    if (col == kColNotNumber) {
        ReadInt32(CurrentInterp(), word, &col);  // for its message
        return -1;
    }
    if (col == kColOutOfRange || col >= ViewWidth(view)) return -2;
    return col < 0 ? -1 : col;
}

}  // namespace

// quelm get view ?path word ...?
ItemType GetCmd_VX(Item args[]) {
    View* view = args[0].v;
    Tcl_Obj* const* words = args[1].x.objv;
    int nwords = args[1].x.objc;
    if (nwords == 0) return GetViewRows(view, 0, ViewSize(view), false, &args[0]);

    Item current;
    current.v = view;
    ItemType type = IT_View;
    int k = 0;
    while (k < nwords) {
        // Every step starts from a view.
        if (type == IT_View) {
            view = current.v;
        } else {
            view = StepResultAsView(type, &current);
        }
        if (!view) return IT_Nil;
        int rows = ViewSize(view);

        Tcl_Obj* rowWord = words[k++];
        int row = 0;
        bool allRows = false;
        if (ReadInt32(nullptr, rowWord, &row)) {
            if (row < 0) row += rows;
            if (row < 0) return ErrorItem(&args[0], EC_RowIndex);
        } else {
            switch (Tcl_GetString(rowWord)[0]) {  // only the first character counts
                case '*':
                    allRows = true;
                    break;
                case '@':
                    type = IT_View;
                    current.v = ViewMeta(view);
                    continue;
                case '#':
                    type = IT_Int;
                    current.i = rows;
                    continue;
                default:
                    ReadInt32(CurrentInterp(), rowWord, &row);  // for its message
                    return IT_Nil;
            }
        }
        if (k == nwords) {  // a row word at the end: the row list, or all rows' lists
            return allRows ? GetAllRowLists(view, &args[0]) : GetViewRows(view, row, 1, true, &args[0]);
        }

        Tcl_Obj* colWord = words[k++];
        const char* colText = Tcl_GetString(colWord);
        if (colText[0] == '#') {
            if (allRows) {
                type = IT_Column;
                current.c = NewIotaColumn(rows);
            } else {
                type = IT_Int;
                current.i = row;
            }
            continue;
        }
        if (colText[0] == '*') {
            type = allRows ? GetViewRows(view, 0, rows, false, &current) : GetViewRows(view, row, 1, false, &current);
            if (type != IT_Object) break;
            continue;
        }
        int col = FindPathColumn(view, colWord);
        if (col == -2) return ErrorItem(&args[0], EC_ColumnIndex);
        if (col < 0) return IT_Nil;
        current.c = ViewCols(view)[col];
        if (allRows) {
            type = IT_Column;  // the view's own column entry, shared
        } else {
            type = GetItem(row, &current);
            if (type == IT_Error || type == IT_Nil) break;
        }
    }
    args[0] = current;
    return type;
}

// quelm def structure values
ItemType DefCmd_OO(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    View* meta = ObjAsMetaView(args[0].o);
    if (!meta) return Fail("invalid view");
    int n = 0;
    Tcl_Obj** elems = nullptr;
    if (Tcl_ListObjGetElements(interp, args[1].o, &n, &elems) != TCL_OK) return IT_Nil;
    int width = MetaRows(meta);
    if (width == 0) {
        if (n > 0) return ErrorItem(&args[0], EC_ZeroWidthInsert);
        args[0].v = NoColumnView(0);
        return IT_View;
    }
    if (n % width != 0) return ErrorItem(&args[0], EC_ItemCount);

    // A private copy of the values: coercing them may run scripts that
    // change the argument's internal form.
    ObjRef values(Tcl_NewListObj(n, elems));
    Tcl_ListObjGetElements(nullptr, values.get(), &n, &elems);
    View* view = NewView(meta);
    if (!view) return Fail("invalid view");
    int rows = n / width;
    Tcl_Obj** column = static_cast<Tcl_Obj**>(AllocBlock(sizeof(Tcl_Obj*) * (static_cast<size_t>(rows) + 1)));
    ItemType result = IT_View;
    for (int k = 0; k < width; ++k) {
        for (int r = 0; r < rows; ++r) column[r] = elems[static_cast<int64_t>(r) * width + k];
        ObjRef list(Tcl_NewListObj(rows, column));
        Column col = CoerceColumn(ViewTypes(view)[k], list.get());
        if (!col.seq) {
            result = IT_Nil;  // the coercion's message stands
            break;
        }
        SetViewCol(view, k, col);
    }
    FreeBlock(column);
    if (result == IT_View && !CheckNesting(view->depth)) result = IT_Nil;
    if (result == IT_View) args[0].v = view;
    return result;
}

// quelm data meta column ...
ItemType DataCmd_VX(Item args[]) {
    View* meta = args[0].v;
    Tcl_Obj* const* words = args[1].x.objv;
    int count = args[1].x.objc;
    if (count != ViewSize(meta)) return ErrorItem(&args[0], EC_ArgCount);
    View* view = NewView(meta);
    if (!view) return Fail("invalid view");
    int width = ViewWidth(view);
    int rows = 0;
    for (int k = 0; k < width && k < count; ++k) {
        Column col = CoerceColumn(ViewTypes(view)[k], words[k]);
        if (!col.seq) {
            if (!ResultIsEmpty()) return IT_Nil;  // the coercion's message
            // A meta row that cannot be read gives its column no type: its
            // type cell's error says why.
            Item type;
            type.c = ViewCols(meta)[1];
            if (GetItem(k, &type) == IT_Error) return ErrorItem(&args[0], static_cast<ErrorCode>(type.i));
            return Fail("data: no column holds items of type \"%s\"", MetaTypeString(meta, k));
        }
        // Every column must be as long as the first, or reading the view
        // would run past the end of a shorter one.
        if (k == 0) {
            rows = col.seq->count;
        } else if (col.seq->count != rows) {
            return Fail("column %d has %d rows, column 0 has %d", k, col.seq->count, rows);
        }
        SetViewCol(view, k, col);
    }
    if (!CheckNesting(view->depth)) return IT_Nil;
    args[0].v = view;
    return IT_View;
}

// quelm mdef structure
ItemType MdefCmd_O(Item args[]) {
    View* meta = ObjAsMetaView(args[0].o);
    if (!meta) return Fail("invalid view");
    args[0].v = meta;
    return IT_View;
}

// quelm to value name
ItemType ToCmd_OO(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    if (!interp) return IT_Nil;
    Tcl_Obj* value = Tcl_ObjSetVar2(interp, args[1].o, nullptr, args[0].o, TCL_LEAVE_ERR_MSG);
    if (!value) return IT_Nil;
    args[0].o = value;  // held by the variable; the dispatcher makes it the result
    return IT_Object;
}

// quelm ref name ?word ...?
ItemType RefCmd_OX(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    if (!interp) return IT_Nil;
    Tcl_Obj* value = Tcl_ObjGetVar2(interp, args[0].o, nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (!value) return IT_Nil;
    args[0].o = value;
    return IT_Object;
}

// quelm refs value
ItemType RefsCmd_O(Item args[]) {
    args[0].i = args[0].o->refCount;
    return IT_Int;
}

// quelm type value
ItemType TypeCmd_O(Item args[]) {
    const Tcl_ObjType* type = args[0].o->typePtr;
    args[0].s = type ? type->name : "";
    return IT_String;
}

// quelm debug mask
//
// The flags word is the calling interpreter's own: a safe interpreter
// changes none but its own.
ItemType DebugCmd_I(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    if (!interp) return IT_Nil;
    auto* flags = static_cast<uint32_t*>(Tcl_GetAssocData(interp, kDebugFlagsKey, nullptr));
    if (!flags) {
        flags = static_cast<uint32_t*>(AllocZeroed(sizeof *flags));
        Tcl_SetAssocData(interp, kDebugFlagsKey, FreeDebugFlags, flags);
    }
    *flags ^= static_cast<uint32_t>(args[0].i);
    args[0].i = static_cast<int32_t>(*flags);
    return IT_Int;
}

namespace {

// One entry of the `deps` listing: for a view value its row source's type
// name, its structure and its row count; for any other word the first
// element of the word as a list ("" when empty, "?" when no list).  Words
// are read without changing their internal forms.
void ListOneDep(Buffer* listing, Tcl_Obj* word) {
    if (word->typePtr == &f_viewObjType) {
        View* view = ViewObjView(word);
        Sequence* seq = view ? ViewCols(view)[0].seq : nullptr;
        Tcl_Obj* entry[3] = {
            Tcl_NewStringObj(seq && seq->type ? seq->type->name : "", -1),
            view ? MetaViewAsObj(ViewMeta(view)) : Tcl_NewObj(),
            Tcl_NewIntObj(seq ? seq->count : 0),
        };
        AddPtrToBuffer(listing, Tcl_NewListObj(3, entry));
        return;
    }
    static const Tcl_ObjType* listType = Tcl_GetObjType("list");
    Tcl_Obj* first = nullptr;
    Tcl_Obj* entry = nullptr;
    if (word->typePtr == &f_colObjType) {
        // A column's first element is its row 0: its string form, the list
        // of every row, may be longer than a Tcl value can be.
        Column col = ObjAsColumn(word);
        Item cell;
        cell.c = col;
        ItemType type = col.seq && col.seq->count > 0 ? GetItem(0, &cell) : IT_Nil;
        entry = type == IT_Nil || type == IT_Error ? nullptr : ItemAsObj(type, &cell);
        AddPtrToBuffer(listing, entry ? entry : Tcl_NewObj());
        return;
    }
    if (word->typePtr == listType) {
        if (Tcl_ListObjIndex(nullptr, word, 0, &first) != TCL_OK) first = nullptr;
        entry = first ? first : Tcl_NewObj();
    } else {
        int length = 0;
        const char* text = Tcl_GetStringFromObj(word, &length);
        ObjRef copy(Tcl_NewStringObj(text, length));  // parsed instead of word itself
        if (Tcl_ListObjIndex(nullptr, copy.get(), 0, &first) != TCL_OK) {
            entry = Tcl_NewStringObj("?", 1);
        } else {
            entry = first ? Tcl_NewStringObj(Tcl_GetString(first), -1) : Tcl_NewObj();
        }
    }
    AddPtrToBuffer(listing, entry);
}

}  // namespace

// quelm deps value
ItemType DepsCmd_O(Item args[]) {
    Tcl_Obj* obj = args[0].o;
    ObjAsView(obj);
    if (obj->typePtr != &f_viewObjType) {
        // The conversion's message stands; a negative row count has none.
        return ResultIsEmpty() ? Fail("deps: invalid view") : IT_Nil;
    }
    Tcl_Obj* const* words = nullptr;
    int n = ViewObjWords(obj, &words);
    Buffer listing;
    InitBuffer(&listing);
    AddPtrToBuffer(&listing, Tcl_NewStringObj("-", 1));
    for (int i = 0; i < n; ++i) ListOneDep(&listing, words[i]);
    args[0].o = BufferAsTclList(&listing);
    return IT_Object;
}
