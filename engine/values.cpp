// values.cpp - views and columns as Tcl values: the object types "view" and
// "column", the conversions between Tcl values and items, the dependents
// lists that link view values defined on other view values, coercion of a
// column to a typed column (`coerce`), and structure lists.
//
// Ownership, in one place:
// - a view value holds one reference to its View (ptr1, none only for a
//   reference whose variable gave no view) and one to its origin (ptr2);
// - an origin holds one Tcl reference to each of its definition words; its
//   dependents list holds no references at all: a value is listed exactly
//   while it has the view form, and FreeViewIntRep takes it out;
// - a column value holds one reference to its sequence (which may be none);
// - a list-backed column holds one Tcl reference to its private copy of the
//   list, whose element array its getter reads.
//
// The words of a view value that the engine made are made only when they
// are asked for (its string form, `deps`): until then its origin holds none
// and says so.  Each dependents entry names the dependent and which of its
// words refers here, and each origin records where in its words' lists it
// stands, so taking an entry out costs the same whatever the list's length.
//
// The type procedures that Tcl calls without an interpreter (free, dup and
// string) make "no interpreter" current, so that nothing they do can write
// into an interpreter's result, perhaps one that is gone by then.
#include "values.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "defs.h"
#include "handlers.h"
#include "liststring.h"
#include "bounds.h"
#include "colmark.h"
#include "mutable.h"
#include "report.h"
#include "vector.h"
#include "view.h"
#include "viewvalue.h"

namespace {

void FreeColIntRep(Tcl_Obj* obj);
void DupColIntRep(Tcl_Obj* src, Tcl_Obj* copy);
void UpdateColStrRep(Tcl_Obj* obj);
int SetColFromAnyRep(Tcl_Interp* interp, Tcl_Obj* obj);
void DupViewIntRep(Tcl_Obj* src, Tcl_Obj* copy);
void UpdateViewStrRep(Tcl_Obj* obj);
int SetViewFromAnyRep(Tcl_Interp* interp, Tcl_Obj* obj);

void ListObjCleaner(Sequence* seq);
ItemType ListObjGetter(int row, Item* cell);

// ---------------------------------------------------------------------------
// Origins.
//
// An origin's extra area holds its n words, then for each word the position
// of this value's entry in that word's dependents list (-1 for a word that
// is no view value).  data[0] is kWordsPending while the words of an
// engine-made value are not made yet; data[1] holds n, data[2] the number of
// dependents entries, data[3] the list.  The origin's depth is the value's
// (DefinitionDepth).

struct Dependent {
    Tcl_Obj* obj;  // the value defined on this one
    int32_t word;  // which of its words is this value
};

constexpr int64_t kWordsPending = 1;

// The dependents list is a heap block that the origin's release frees.
const SeqType ST_Origin = {"origin", nullptr, ReleaseCodes(kKeepSlot, kKeepSlot, kKeepSlot, kFreeBlock), nullptr,
                           IT_Nil};

inline Sequence* ViewObjOrigin(Tcl_Obj* obj) { return static_cast<Sequence*>(obj->internalRep.twoPtrValue.ptr2); }
inline Tcl_Obj** OriginWords(Sequence* origin) { return static_cast<Tcl_Obj**>(SeqExtra(origin)); }
inline int32_t* OriginPositions(Sequence* origin) {
    return reinterpret_cast<int32_t*>(OriginWords(origin) + origin->count);
}
inline int64_t DependentCount(Sequence* origin) { return origin->data[2].i; }
inline Dependent* Dependents(Sequence* origin) { return static_cast<Dependent*>(origin->data[3].p); }

// A new origin of the n words, one reference taken to each, in no pool: the
// view value that gets it owns it.
Sequence* NewOrigin(int n, Tcl_Obj* const* words) {
    if (n < 0) n = 0;
    size_t extra = static_cast<size_t>(n) * (sizeof(Tcl_Obj*) + sizeof(int32_t));
    Sequence* origin = NewSequenceNoRef(n, &ST_Origin, extra);
    origin->data[0].p = nullptr;
    origin->data[1].i = n;
    Tcl_Obj** held = OriginWords(origin);
    int32_t* positions = OriginPositions(origin);
    for (int k = 0; k < n; ++k) {
        Tcl_IncrRefCount(held[k] = words[k]);  // given back by FreeViewIntRep
        positions[k] = -1;
    }
    return origin;
}

// Gives obj the view form {view, origin}, one reference to each.
void SetViewForm(Tcl_Obj* obj, View* view, Sequence* origin) {
    obj->internalRep.twoPtrValue.ptr1 = KeepSeq(view);  // dropped by FreeViewIntRep
    obj->internalRep.twoPtrValue.ptr2 = KeepSeq(origin);
    obj->typePtr = &f_viewObjType;
}

// Room for the first dependents; the list doubles whenever it is full.
constexpr int kFirstDependents = 10;

// True when a list of `count` entries is full: the list starts with room for
// 10 and doubles, and never shrinks while it has entries, so its room is at
// least the smallest 10 * 2^k that is >= count.
bool DependentsFull(int64_t count) {
    int64_t room = kFirstDependents;
    while (room < count) room *= 2;
    return room == count;
}

// Lists word k of obj in the dependents of that word's origin.
void AddDependency(Tcl_Obj* obj, int k) {
    Sequence* own = ViewObjOrigin(obj);
    Sequence* origin = ViewObjOrigin(OriginWords(own)[k]);
    if (!origin) return;
    int64_t count = DependentCount(origin);
    Dependent* list = Dependents(origin);
    if (!list) {
        list = static_cast<Dependent*>(AllocBlock(kFirstDependents * sizeof(Dependent)));
        count = 0;
    } else if (DependentsFull(count)) {
        if (count >= INT32_MAX / 2) Tcl_Panic("AddDependency: too many dependents");
        list = static_cast<Dependent*>(ReallocBlock(list, static_cast<size_t>(count) * 2 * sizeof(Dependent)));
    }
    list[count] = Dependent{obj, k};
    origin->data[3].p = list;
    origin->data[2].i = count + 1;
    OriginPositions(own)[k] = static_cast<int32_t>(count);
}

// Takes entry `at` out of the origin's list: the last entry moves into its
// place and its dependent learns the new position.  Frees an emptied list.
void RemoveDependencyAt(Sequence* origin, int64_t at) {
    Dependent* list = Dependents(origin);
    int64_t last = DependentCount(origin) - 1;
    if (at != last) {
        list[at] = list[last];
        OriginPositions(ViewObjOrigin(list[at].obj))[list[at].word] = static_cast<int32_t>(at);
    }
    origin->data[2].i = last;
    if (last == 0) {
        FreeBlock(list);
        origin->data[3].p = nullptr;
    }
}

// Takes word k of obj out of that word's dependents, when it is listed
// there: a word that lost its view form, or has a new origin since, lists
// obj no more.
void RemoveDependency(Tcl_Obj* obj, int k) {
    Sequence* own = ViewObjOrigin(obj);
    Tcl_Obj* word = OriginWords(own)[k];
    int32_t at = OriginPositions(own)[k];
    if (at < 0 || word->typePtr != &f_viewObjType) return;
    Sequence* origin = ViewObjOrigin(word);
    if (!origin || at >= DependentCount(origin)) return;
    const Dependent& entry = Dependents(origin)[at];
    if (entry.obj != obj || entry.word != k) return;
    RemoveDependencyAt(origin, at);
}

// Lists obj among the dependents of each of its words that is a view value.
void AddDependencies(Tcl_Obj* obj) {
    Sequence* origin = ViewObjOrigin(obj);
    for (int k = 0; k < origin->count; ++k) {
        if (OriginWords(origin)[k]->typePtr == &f_viewObjType) AddDependency(obj, k);
    }
}

// ---------------------------------------------------------------------------
// Small helpers.

// A double as a float; values beyond the float range become infinities
// (converting them directly is undefined).
float NarrowToFloat(double v) {
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

// An integer that Tcl read, as a bignum, beyond the signed 64-bit range.
void ReportTooLarge(Tcl_Interp* interp) {
    if (!interp) return;
    static const char kTooLarge[] = "integer value too large to represent";
    Tcl_SetObjResult(interp, Tcl_NewStringObj(kTooLarge, -1));
    Tcl_SetErrorCode(interp, "ARITH", "IOVERFLOW", kTooLarge, nullptr);
}

// Gives obj a copy of the given text as its string form.
void SetStringForm(Tcl_Obj* obj, const char* text, int len) {
    obj->bytes = Tcl_Alloc(static_cast<unsigned>(len) + 1);
    std::memcpy(obj->bytes, text, static_cast<size_t>(len));
    obj->bytes[len] = '\0';
    obj->length = len;
}

// Gives obj the canonical string of a new list (reference count 0), which
// is released afterwards.
void TakeListString(Tcl_Obj* obj, Tcl_Obj* list) {
    ObjRef hold(list);
    int len;
    const char* text = Tcl_GetStringFromObj(list, &len);
    SetStringForm(obj, text, len);
}

// Drops obj's internal form through its type's free procedure.
void FreeIntRep(Tcl_Obj* obj) {
    if (obj->typePtr && obj->typePtr->freeIntRepProc) obj->typePtr->freeIntRepProc(obj);
    obj->typePtr = nullptr;
}

inline Sequence* ColObjSeq(Tcl_Obj* obj) { return static_cast<Sequence*>(obj->internalRep.ptrAndLongRep.ptr); }
inline int ColObjPos(Tcl_Obj* obj) { return static_cast<int>(static_cast<long>(obj->internalRep.ptrAndLongRep.value)); }
inline void SetColObj(Tcl_Obj* obj, Sequence* seq, int pos) {
    obj->internalRep.ptrAndLongRep.ptr = seq;
    obj->internalRep.ptrAndLongRep.value = static_cast<unsigned long>(static_cast<long>(pos));
    obj->typePtr = &f_colObjType;
}

// Rows of a column that can be read; a negative count reads as none.
inline int ReadableRows(Sequence* seq) { return seq && seq->count > 0 ? seq->count : 0; }

// Reads one cell of a column as a Tcl value with one reference held by the
// caller (release with Tcl_DecrRefCount), or none when the item has no Tcl
// value.  Items of a list-backed column are Tcl values already; any other
// item is made into one as ItemAsObj does.
Tcl_Obj* CellAsHeldObj(Column col, int row) {
    Item cell;
    cell.c = col;
    ItemType type = GetItem(row, &cell);
    Tcl_Obj* obj = type == IT_Object ? cell.o : ItemAsObj(type, &cell);
    if (obj) Tcl_IncrRefCount(obj);
    return obj;
}

// Holds the words of a value being converted, one reference each, until the
// conversion is done.
class HeldWords {
  public:
    HeldWords(int n, Tcl_Obj* const* words) : n_(n), words_(n <= kInline ? inline_ : nullptr) {
        if (!words_) words_ = static_cast<Tcl_Obj**>(AllocBlock(static_cast<size_t>(n) * sizeof(Tcl_Obj*)));
        for (int k = 0; k < n; ++k) Tcl_IncrRefCount(words_[k] = words[k]);
    }
    ~HeldWords() {
        for (int k = 0; k < n_; ++k) Tcl_DecrRefCount(words_[k]);
        if (words_ != inline_) FreeBlock(words_);
    }
    HeldWords(const HeldWords&) = delete;
    HeldWords& operator=(const HeldWords&) = delete;
    Tcl_Obj* const* get() const { return words_; }

  private:
    static constexpr int kInline = 8;
    int n_;
    Tcl_Obj** words_;
    Tcl_Obj* inline_[kInline];
};

// The words that rebuild an engine-made view when evaluated: nothing or
// "mdef" and a structure list for a meta view, the row count for a view
// without columns, else "data", the meta view's value and one column value
// per column.  Appended to words as new values (reference count 0).
void AddViewWords(View* view, Buffer* words) {
    View* meta = ViewMeta(view);
    if (meta && ViewMeta(meta) == meta) {
        if (ViewSize(view) > 0) {
            AddPtrToBuffer(words, Tcl_NewStringObj("mdef", 4));
            AddPtrToBuffer(words, MetaViewAsObj(view));
        }
    } else if (!meta || MetaRows(meta) == 0) {
        AddPtrToBuffer(words, Tcl_NewIntObj(ViewSize(view)));
    } else {
        AddPtrToBuffer(words, Tcl_NewStringObj("data", 4));
        AddPtrToBuffer(words, ViewAsObj(meta));
        int width = ViewWidth(view);
        if (MetaRows(meta) < width) width = MetaRows(meta);  // never past either
        Column* cols = ViewCols(view);
        for (int k = 0; k < width; ++k) AddPtrToBuffer(words, ColumnAsObj(cols[k].seq, cols[k].pos));
    }
}

// Makes the pending words of an engine-made value: a new origin with the
// words takes the place of the empty one, and takes over its dependents.
void MakePendingWords(Tcl_Obj* obj) {
    Sequence* old = ViewObjOrigin(obj);
    if (!old || old->data[0].i != kWordsPending) return;
    Buffer buf;
    InitBuffer(&buf);
    AddViewWords(ViewObjView(obj), &buf);
    int n = static_cast<int>(BufferSize(&buf) / static_cast<int64_t>(sizeof(Tcl_Obj*)));
    Sequence* origin = NewOrigin(n, reinterpret_cast<Tcl_Obj**>(BufferAsPtr(&buf, 1)));  // the words' only references
    ReleaseBuffer(&buf, 0);

    origin->depth = old->depth;
    origin->data[2] = old->data[2];
    origin->data[3] = old->data[3];
    old->data[2].i = 0;
    old->data[3].p = nullptr;
    obj->internalRep.twoPtrValue.ptr2 = KeepSeq(origin);  // given back by FreeViewIntRep
    DropSeq(old);
    AddDependencies(obj);
}

// ---------------------------------------------------------------------------
// List-backed columns.

// Item `row` of the private list copy; the caller checked the row.
ItemType ListObjGetter(int row, Item* cell) {
    cell->o = static_cast<Tcl_Obj**>(cell->c.seq->data[1].p)[row];
    return IT_Object;
}

void ListObjCleaner(Sequence* seq) {
    if (auto* list = static_cast<Tcl_Obj*>(seq->data[0].p)) Tcl_DecrRefCount(list);
}

// ---------------------------------------------------------------------------
// The column type.

void FreeColIntRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    ForgetLiveValue(obj);
    DropSeq(ColObjSeq(obj));
}

// The copy shares the sequence (one more reference) and the position.
void DupColIntRep(Tcl_Obj* src, Tcl_Obj* copy) {
    InterpScope none(nullptr);
    SetColObj(copy, KeepSeq(ColObjSeq(src)), ColObjPos(src));
    NoteLiveValue(copy, ColObjSeq(src));  // its string, too, follows a mutable view
}

// The list of the items in row order, written in one block: ints, doubles,
// strings and bytes straight from their items, any other item (a view, a
// Tcl value) by its Tcl value's string.  A string form cannot fail, so a
// cell that cannot be read (a derived view's row that its mutable source
// has lost since) shows what was met there, "<row index out of range>":
// never a value it could be mistaken for, and one that no fixed-width
// column takes back.  A getter with no value reads as the empty string.
// Column values that scripts get were checked to fit a list (ItemAsObj);
// one that slipped past would make Tcl panic only after every item was
// made, so it panics first.
void UpdateColStrRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    Column col{ColObjSeq(obj), ColObjPos(obj)};
    int rows = ReadableRows(col.seq);
    if (rows > kMaxListElems) Tcl_Panic("max length of a Tcl list (%d elements) exceeded", kMaxListElems);
    ListStringWriter out(static_cast<int64_t>(rows) * 8);
    for (int row = 0; row < rows; ++row) {
        Item cell;
        cell.c = col;
        ItemType type = GetItem(row, &cell);
        switch (type) {
            case IT_Int: out.AddInt(cell.i); break;
            case IT_Wide: out.AddInt(cell.w); break;
            case IT_Float: out.AddDouble(cell.f); break;
            case IT_Double: out.AddDouble(cell.d); break;
            case IT_String: out.AddString(cell.s ? cell.s : ""); break;
            default: {
                // Bytes whose item could not be a Tcl value read as empty,
                // as ItemAsObj has none for them.
                if (type == IT_Bytes && cell.b.len >= 0 && cell.b.len <= INT32_MAX && (cell.b.ptr || !cell.b.len)) {
                    out.AddBytes(cell.b.ptr, cell.b.len);
                    break;
                }
                Tcl_Obj* value = ItemAsObj(type, &cell);
                if (!value && type == IT_Error) value = Tcl_ObjPrintf("<%s>", ErrorItemMessage(cell.i));
                ObjRef hold(value);
                int len = 0;
                const char* text = value ? Tcl_GetStringFromObj(value, &len) : "";
                out.AddElement(text, len);
                break;
            }
        }
    }
    out.GiveTo(obj);
}

// A list-backed column over a private copy of obj's elements, whose only
// reference is the current pool's; none when obj is no list, with Tcl's
// message.  A copy of a list shares its elements, so it costs nothing per
// element, and the element array stays put whatever later happens to obj.
Sequence* NewListColumn(Tcl_Interp* interp, Tcl_Obj* obj) {
    Tcl_Obj* copy = Tcl_DuplicateObj(obj);
    Tcl_IncrRefCount(copy);  // given to the column's data[0]; ListObjCleaner drops it
    int n;
    Tcl_Obj** elems;
    if (Tcl_ListObjGetElements(interp, copy, &n, &elems) != TCL_OK) {
        Tcl_DecrRefCount(copy);
        return nullptr;
    }
    Sequence* seq = NewSequence(n, &ST_ListObj, 0);
    seq->data[0].p = copy;
    seq->data[1].p = elems;
    return seq;
}

// Any well-formed list becomes a list-backed column over a private copy.
// Values that are lists already come here only outside an entry into the
// engine (ObjAsColumn).
int SetColFromAnyRep(Tcl_Interp* interp, Tcl_Obj* obj) {
    InterpScope scope(interp);
    KeepPoolScope pool;
    Sequence* seq = NewListColumn(interp, obj);
    if (!seq) return TCL_ERROR;
    FreeIntRep(obj);
    SetColObj(obj, KeepSeq(seq), -1);  // obj's reference
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// The view type.

// The copy gets no internal form: it is a plain value with the source's
// string, converted again (a definition evaluated again) when next used as a
// view.  Tcl copied the string already, unless the source had none yet.
void DupViewIntRep(Tcl_Obj* src, Tcl_Obj* copy) {
    InterpScope none(nullptr);
    if (!copy->bytes) {
        int len;
        const char* text = Tcl_GetStringFromObj(src, &len);
        SetStringForm(copy, text, len);
    }
    copy->typePtr = nullptr;
}

// The canonical list of the definition words; words that are engine-made
// view or column values make their own strings on the way.  The recursion
// is as deep as the value's definition nests, which is bounded.
void UpdateViewStrRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    Tcl_Obj* const* words = nullptr;
    int n = ViewObjWords(obj, &words);
    TakeListString(obj, Tcl_NewListObj(n, words));
}

// Converts a value to a view by its words: none (the empty meta view), one
// non-negative integer (that many rows, no columns), one "@name" word (a
// reference) or two or more words (a definition).
int SetViewFromAnyRep(Tcl_Interp* interp, Tcl_Obj* obj) {
    InterpScope scope(interp);
    int n;
    Tcl_Obj** elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK) return TCL_ERROR;
    HeldWords words(n, elems);  // a script run below may change obj's form
    KeepPoolScope pool;

    if (n == 0) {
        SetupViewObj(obj, EmptyMetaView(), 0, nullptr);
        return TCL_OK;
    }
    if (n == 1) {
        Tcl_Obj* word = words.get()[0];
        int rows;
        if (ReadInt32(nullptr, word, &rows)) {
            if (rows < 0) return TCL_ERROR;  // no message of its own
            SetupViewObj(obj, NoColumnView(rows), 1, words.get());
            return TCL_OK;
        }
        // A reference that converts leaves the interpreter's result alone; one
        // that fails without a message of its own has the integer test's.
        if (Tcl_GetString(word)[0] == '@' && interp) {
            if (ConvertViewReference(interp, obj, word) == TCL_OK) return TCL_OK;
            if (*Tcl_GetStringResult(interp)) return TCL_ERROR;
        }
        ReadInt32(interp, word, &rows);  // for its message
        return TCL_ERROR;
    }
    if (!interp) return TCL_ERROR;  // nowhere to evaluate a definition
    return EvalViewDefinition(interp, obj, n, words.get());
}

// ---------------------------------------------------------------------------
// Coercion.

// The item type that every row of a column has, read off the record where it
// fixes one, else found by reading the rows; IT_Nil when the rows differ
// (or a row has no value).  A column of no rows gives IT_Error, as reading
// its row 0 would.
ItemType UniformItemType(Column col) {
    Sequence* seq = col.seq;
    int n = ReadableRows(seq);
    if (n == 0) return IT_Error;
    if (seq->type == &ST_Sequence && seq->data[1].i == kSeqOfViews) {
        // An element that is none reads as a view of none.
        Sequence* const* elems = SeqVecElems(seq);
        for (int row = 0; row < n; ++row) {
            if (!elems[row]) return IT_Nil;
        }
        return IT_View;
    }
    if (ItemType type = ColumnItemType(col)) return type;
    // Columns whose getters decide per row: every row is read.
    Item cell;
    cell.c = col;
    ItemType first = GetItem(0, &cell);
    for (int row = 1; row < n; ++row) {
        cell.c = col;
        if (GetItem(row, &cell) != first) return IT_Nil;
    }
    return first;
}

// What one coerced item costs in the new vector.
int64_t CoercedItemBytes(int type) {
    switch (type) {
        case IT_Int: case IT_Float: return 4;
        case IT_Wide: case IT_Double: case IT_View: return 8;
        default: return 24;  // a string's pointer, its length while building, a few bytes
    }
}

}  // namespace

const SeqType ST_ListObj = {"listobj", ListObjGetter, kNoRelease, ListObjCleaner, IT_Object};

extern "C" {

const Tcl_ObjType f_viewObjType = {
    "view",             // not registered: the engine names the record itself
    FreeViewIntRep,     // drops the view, the origin and the words
    DupViewIntRep,      // the copy is a plain value with the same string
    UpdateViewStrRep,   // the canonical list of the definition words
    SetViewFromAnyRep,  // empty, a row count, "@name" or a definition
};

const Tcl_ObjType f_colObjType = {
    "column",
    FreeColIntRep,      // drops the sequence
    DupColIntRep,       // shares the sequence
    UpdateColStrRep,    // the Tcl list of the items
    SetColFromAnyRep,   // any well-formed list, read through a private copy
};

}  // extern "C"

// ---------------------------------------------------------------------------
// View values: their words and their dependents.

// Drops the view form: takes obj out of its view-valued words' dependents
// lists, gives back the words, then drops the view and the origin.  obj's own
// dependents list goes with the origin.
void FreeViewIntRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    Sequence* origin = ViewObjOrigin(obj);
    View* view = ViewObjView(obj);
    ForgetLiveValue(obj);
    if (origin) {
        Tcl_Obj** words = OriginWords(origin);
        for (int k = 0; k < origin->count; ++k) RemoveDependency(obj, k);
        for (int k = 0; k < origin->count; ++k) Tcl_DecrRefCount(words[k]);  // may free the word
        origin->count = 0;
    }
    obj->internalRep.twoPtrValue.ptr1 = nullptr;
    obj->internalRep.twoPtrValue.ptr2 = nullptr;
    obj->typePtr = nullptr;
    DropSeq(view);
    DropSeq(origin);
}

int DefinitionDepth(View* view, int n, Tcl_Obj* const* words) {
    int depth = view ? view->depth : 0;
    for (int k = 0; k < n; ++k) {
        if (words[k]->typePtr != &f_viewObjType) continue;
        Sequence* origin = ViewObjOrigin(words[k]);
        if (origin && origin->depth + 1 > depth) depth = origin->depth + 1;
    }
    return depth;
}

void SetupViewObj(Tcl_Obj* obj, View* view, int n, Tcl_Obj* const* words) {
    Sequence* origin = NewOrigin(n, words);
    origin->depth = DefinitionDepth(view, n, OriginWords(origin));
    FreeIntRep(obj);
    SetViewForm(obj, view, origin);
    AddDependencies(obj);
}

int ViewObjWords(Tcl_Obj* obj, Tcl_Obj* const** words) {
    MakePendingWords(obj);
    Sequence* origin = ViewObjOrigin(obj);
    *words = origin ? OriginWords(origin) : nullptr;
    return origin ? origin->count : 0;
}

bool ViewObjWordsPending(Tcl_Obj* obj) {
    Sequence* origin = ViewObjOrigin(obj);
    return origin && origin->data[0].i == kWordsPending;
}

Tcl_Obj* LastDependent(Tcl_Obj* obj) {
    Sequence* origin = ViewObjOrigin(obj);
    int64_t count = origin ? DependentCount(origin) : 0;
    return count > 0 ? Dependents(origin)[count - 1].obj : nullptr;
}

void DropLastDependent(Tcl_Obj* obj) {
    Sequence* origin = ViewObjOrigin(obj);
    if (origin && DependentCount(origin) > 0) RemoveDependencyAt(origin, DependentCount(origin) - 1);
}

int DependentCount(Tcl_Obj* obj) {
    Sequence* origin = ViewObjOrigin(obj);
    return origin ? static_cast<int>(DependentCount(origin)) : 0;
}

Tcl_Obj* DependentAt(Tcl_Obj* obj, int k) {
    Sequence* origin = ViewObjOrigin(obj);
    return origin && k >= 0 && k < DependentCount(origin) ? Dependents(origin)[k].obj : nullptr;
}

namespace {

// Counting the elements of a string form stops past this many: no memory
// holds their Tcl values.
constexpr int64_t kElemsCounted = int64_t{1} << 34;

// A column whose string form holds the string forms of views.
bool HoldsViews(Column col) { return ColumnItemType(col) == IT_View; }

}  // namespace

int64_t NestedStringElems(Column col) {
    Sequence* seq = col.seq;
    int rows = ReadableRows(seq);
    if (rows == 0 || !HoldsViews(col)) return 0;
    int64_t total = 0;
    for (int row = 0; row < rows && total <= kElemsCounted; ++row) {
        Item cell;
        cell.c = col;
        if (GetItem(row, &cell) != IT_View || !cell.v) continue;
        View* view = cell.v;
        View* meta = ViewMeta(view);
        if (!meta || ViewMeta(meta) == meta || MetaRows(meta) == 0) continue;  // no column values
        int width = ViewWidth(view) < MetaRows(meta) ? ViewWidth(view) : MetaRows(meta);
        for (int k = 0; k < width; ++k) {
            Column sub = ViewCols(view)[k];
            if (ReadableRows(sub.seq) > kMaxListElems) return kListTooLong;
            int64_t inner = NestedStringElems(sub);
            if (inner == kListTooLong) return kListTooLong;
            total += ReadableRows(sub.seq) + inner;
        }
    }
    return total;
}

bool ReadInt64(Tcl_Interp* interp, Tcl_Obj* obj, int64_t* value) {
    // Tcl keeps every integer of the signed 64-bit range as a plain int;
    // one that it read as a bignum lies beyond, though it hands out the
    // magnitudes up to 2^64-1 wrapped.  The bignum type is not registered:
    // it is the type such a number gets.
    static const Tcl_ObjType* const bignumType = [] {
        Tcl_Obj* probe = Tcl_NewStringObj("18446744073709551615", -1);
        Tcl_IncrRefCount(probe);
        Tcl_WideInt wrapped;
        Tcl_GetWideIntFromObj(nullptr, probe, &wrapped);
        const Tcl_ObjType* type = probe->typePtr;
        Tcl_DecrRefCount(probe);
        return type;
    }();
    Tcl_WideInt wide;
    if (Tcl_GetWideIntFromObj(interp, obj, &wide) != TCL_OK) return false;
    if (bignumType && obj->typePtr == bignumType) {
        ReportTooLarge(interp);
        return false;
    }
    *value = wide;
    return true;
}

bool ReadInt32(Tcl_Interp* interp, Tcl_Obj* obj, int32_t* value) {
    int64_t wide;
    if (!ReadInt64(interp, obj, &wide)) return false;
    if (wide < INT32_MIN || wide > INT32_MAX) {
        ReportTooLarge(interp);
        return false;
    }
    *value = static_cast<int32_t>(wide);
    return true;
}

extern "C" {

// ---------------------------------------------------------------------------
// Items and Tcl values.

// Converts the Tcl value in item->o in place to an item of the given type;
// 1 on success, 0 with any message in the current interpreter.
int ObjToItem(int type, Item* item) {
    Tcl_Obj* obj = item->o;
    if (!obj) return 0;
    switch (type) {
        case IT_Int:
            return ReadInt32(CurrentInterp(), obj, &item->i);
        case IT_Wide:
            return ReadInt64(CurrentInterp(), obj, &item->w);
        case IT_Float:
        case IT_Double: {
            double v;
            if (Tcl_GetDoubleFromObj(CurrentInterp(), obj, &v) != TCL_OK) return 0;
            if (type == IT_Float) {
                item->f = NarrowToFloat(v);
            } else {
                item->d = v;
            }
            return 1;
        }
        case IT_String:
            item->s = Tcl_GetString(obj);
            return 1;
        case IT_Bytes: {
            int len;
            const unsigned char* bytes = Tcl_GetByteArrayFromObj(obj, &len);
            item->b.ptr = bytes;
            item->b.len = len;
            return 1;
        }
        case IT_Object:
            return 1;
        case IT_Column: {
            Column col = ObjAsColumn(obj);
            if (!col.seq || col.seq->count < 0) return 0;
            item->c = col;
            return 1;
        }
        case IT_View: {
            View* view = ObjAsView(obj);
            if (!view) return 0;
            item->v = view;
            return 1;
        }
        default:
            return 0;
    }
}

// Makes the Tcl value of an item (reference count 0, or the item's own value
// for O); none on failure, with a message for error items, missing views and
// columns too long to be a Tcl list.
Tcl_Obj* ItemAsObj(int type, Item* item) {
    switch (type) {
        case IT_Int:
            return Tcl_NewIntObj(item->i);
        case IT_Wide:
            return Tcl_NewWideIntObj(item->w);
        case IT_Float:
            return Tcl_NewDoubleObj(item->f);
        case IT_Double:
            return Tcl_NewDoubleObj(item->d);
        case IT_String:
            return Tcl_NewStringObj(item->s ? item->s : "", -1);
        case IT_Bytes:
            if (item->b.len < 0 || item->b.len > INT32_MAX || (!item->b.ptr && item->b.len)) return nullptr;
            return Tcl_NewByteArrayObj(item->b.ptr ? item->b.ptr : reinterpret_cast<const unsigned char*>(""),
                                       static_cast<int>(item->b.len));
        case IT_Object:
            return item->o;
        case IT_Column: {
            // A column value's string form is the list of its items, and for
            // views the lists of theirs: one that could not be made must not
            // be handed out.  A list-backed column is a list already.  The
            // subviews of a database are mapped only when a row is read:
            // their column is checked from the file.
            Sequence* seq = item->c.seq;
            if (seq && seq->type != &ST_ListObj) {
                if (!CheckRows(seq->count, kListElemBytes, true)) return nullptr;
                int64_t nested = seq->type == &ST_MappedView ? MappedViewStringElems(seq, kElemsCounted)
                                                              : NestedStringElems(item->c);
                if (nested == kListTooLong) {
                    Fail("max length of a Tcl list (%d elements) exceeded", kMaxListElems);
                    return nullptr;
                }
                if (!CheckRows(nested, kListElemBytes, false)) return nullptr;
            }
            return ColumnAsObj(seq, item->c.pos);
        }
        case IT_View:
            if (!item->v) {
                Fail("invalid view");
                return nullptr;
            }
            return ViewAsObj(item->v);
        case IT_Error:
            Fail("%s", ErrorItemMessage(item->i));
            return nullptr;
        default:
            return nullptr;
    }
}

// The Tcl list of the values whose pointers were appended to buf; the
// buffer's storage is released.  Reference count 0.
Tcl_Obj* BufferAsTclList(Buffer* buf) {
    int64_t n = BufferSize(buf) / static_cast<int64_t>(sizeof(Tcl_Obj*));
    if (n > kMaxListElems) Tcl_Panic("BufferAsTclList: %lld elements", static_cast<long long>(n));
    auto* elems = reinterpret_cast<Tcl_Obj**>(BufferAsPtr(buf, 1));
    Tcl_Obj* list = Tcl_NewListObj(static_cast<int>(n), elems);
    ReleaseBuffer(buf, 0);
    return list;
}

// ---------------------------------------------------------------------------
// Views and columns as values.

View* ObjAsView(Tcl_Obj* obj) {
    if (obj->typePtr != &f_viewObjType && Tcl_ConvertToType(CurrentInterp(), obj, &f_viewObjType) != TCL_OK) {
        return nullptr;
    }
    return ViewObjView(obj);
}

// A value that is a Tcl list already is read through a copy and stays the
// list it is: a script that walks it afterwards finds its elements as they
// were.  Its column lives to the end of the current entry into the engine;
// outside one (code that embeds the engine), the value takes the column
// form, which holds it.
Column ObjAsColumn(Tcl_Obj* obj) {
    static const Tcl_ObjType* const listType = Tcl_GetObjType("list");
    if (listType && obj->typePtr == listType && GetSharedState()->keepPool) {
        Sequence* seq = NewListColumn(CurrentInterp(), obj);
        return Column{seq, -1};
    }
    if (Tcl_ConvertToType(CurrentInterp(), obj, &f_colObjType) != TCL_OK) return Column{nullptr, -1};
    return Column{ColObjSeq(obj), ColObjPos(obj)};
}

// A new column value, reference count 0 and no string form yet; it takes one
// reference to seq (none is allowed: a value that stands for no column).
Tcl_Obj* ColumnAsObj(Sequence* seq, int pos) {
    Tcl_Obj* obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    SetColObj(obj, KeepSeq(seq), pos);  // dropped by FreeColIntRep
    NoteLiveValue(obj, seq);  // a column of a mutable view changes under its string
    return obj;
}

// A new view value for an engine-made view, reference count 0 and no string
// form yet.  Its words (AddViewWords) are made when first asked for.
Tcl_Obj* ViewAsObj(View* view) {
    if (!view) return nullptr;
    Tcl_Obj* obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    Sequence* origin = NewOrigin(0, nullptr);
    origin->data[0].i = kWordsPending;
    origin->depth = view->depth;
    SetViewForm(obj, view, origin);
    NoteLiveValue(obj, view);  // a view over a mutable view changes under its string
    return obj;
}

// ---------------------------------------------------------------------------
// Coercion.

// The column of obj with items of the given type: the column itself when
// every item already has that type, else a new vector made from each item's
// Tcl value; none on failure, with the conversion's message.
Column CoerceColumn(int type, Tcl_Obj* obj) {
    const Column none{nullptr, -1};
    Column col = ObjAsColumn(obj);
    if (!col.seq) return none;
    HoldForEntry(col.seq);  // a view conversion may run a script that retypes obj
    if (UniformItemType(col) == type) return col;  // already of that type
    int n = ReadableRows(col.seq);
    if (!CheckRows(n, CoercedItemBytes(type), false)) return none;

    Sequence* vec = nullptr;
    void* values = nullptr;
    switch (type) {
        case IT_Int: {
            int32_t* v;
            vec = NewIntVec(n, &v);
            values = v;
            break;
        }
        case IT_Wide: {
            int64_t* v;
            vec = NewPtrVec(n, &v);
            values = v;
            break;
        }
        case IT_Float:
            vec = NewSequence(n, &ST_Get_f32, static_cast<size_t>(n) * sizeof(float));
            values = vec->data[0].p;
            break;
        case IT_Double:
            vec = NewSequence(n, &ST_Get_f64, static_cast<size_t>(n) * sizeof(double));
            values = vec->data[0].p;
            break;
        case IT_String:
        case IT_Bytes:
            vec = NewStrVec(type == IT_String);
            break;
        case IT_View:
            vec = NewSeqVec(kSeqOfViews, nullptr, n);
            break;
        default:
            return none;
    }

    bool ok = true;
    for (int row = 0; row < n && ok; ++row) {
        Tcl_Obj* value = CellAsHeldObj(col, row);
        Item item;
        item.o = value;
        if (!value && ResultIsEmpty()) Fail("row %d has no value", row);  // a getter with nothing to say
        ok = value && ObjToItem(type, &item);
        // A view conversion may fail without a message of its own (a
        // negative row count).
        if (!ok && type == IT_View && ResultIsEmpty()) Fail("invalid view");
        if (ok) {
            switch (type) {
                case IT_Int: static_cast<int32_t*>(values)[row] = item.i; break;
                case IT_Wide: static_cast<int64_t*>(values)[row] = item.w; break;
                case IT_Float: static_cast<float*>(values)[row] = item.f; break;
                case IT_Double: static_cast<double*>(values)[row] = item.d; break;
                case IT_String: AppendToStrVec(item.s, -1, vec); break;
                case IT_Bytes: AppendToStrVec(item.b.ptr, item.b.len, vec); break;
                case IT_View: SetSeqVecElem(vec, row, item.v); break;
            }
        }
        if (value) Tcl_DecrRefCount(value);  // the vector copied what it needs
    }
    if (type == IT_String || type == IT_Bytes) vec = FinishStrVec(vec);  // also on failure
    return ok ? SeqAsCol(vec) : none;
}

Column CoerceCmd(Tcl_Obj* obj, const char* letters) {
    return CoerceColumn(CharAsItemType(letters ? letters[0] : '\0'), obj);
}

// ---------------------------------------------------------------------------
// Structure lists.

namespace {

// The meta view of one structure list nested `depth` levels inside others;
// none when it does not convert or nests more than kMaxNesting levels (the
// conversion recurses once per level).
View* MetaFromList(Tcl_Interp* interp, Tcl_Obj* obj, int depth) {
    if (depth >= kMaxNesting) return nullptr;
    int n;
    Tcl_Obj** elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK) return nullptr;
    // Nothing below runs a script or converts obj, so elems stays valid.

    ObjRef names(Tcl_NewObj()), types(Tcl_NewObj());
    // The sub-metas go straight into their column: making each a Tcl value
    // first would write out its whole structure list once per level.
    Sequence* subVec = NewSeqVec(kSeqOfViews, nullptr, n);
    for (int k = 0; k < n; ++k) {
        int partc;
        Tcl_Obj** partv;
        if (Tcl_ListObjGetElements(interp, elems[k], &partc, &partv) != TCL_OK) return nullptr;
        if (partc < 1 || partc > 2) return nullptr;
        int len;
        const char* text = Tcl_GetStringFromObj(partv[0], &len);
        const char* colon = static_cast<const char*>(std::memchr(text, ':', static_cast<size_t>(len)));
        int nameLen = colon ? static_cast<int>(colon - text) : len;
        Tcl_Obj* type;
        if (colon && colon + 1 < text + len) {
            if (colon[1] == '\0' || !std::strchr("BDFLISV", colon[1])) return nullptr;
            type = Tcl_NewStringObj(colon + 1, static_cast<int>(text + len - colon - 1));
        } else {
            type = Tcl_NewStringObj(partc == 1 ? "S" : "V", 1);
        }
        Tcl_ListObjAppendElement(nullptr, types.get(), type);
        Tcl_ListObjAppendElement(nullptr, names.get(), Tcl_NewStringObj(text, nameLen));
        View* sub = EmptyMetaView();
        if (partc == 2) {
            sub = MetaFromList(interp, partv[1], depth + 1);
            if (!sub) return nullptr;
        }
        SetSeqVecElem(subVec, k, sub);
    }

    Column nameCol = CoerceColumn(IT_String, names.get());
    Column typeCol = CoerceColumn(IT_String, types.get());
    if (!nameCol.seq || !typeCol.seq) return nullptr;
    View* meta = NewView(MetaMetaView());
    if (!meta) return nullptr;
    SetViewCol(meta, 0, nameCol);
    SetViewCol(meta, 1, typeCol);
    SetViewSeq(meta, 2, subVec);
    return meta;
}

}  // namespace

// The meta view of a structure list; none when any part does not convert.
View* ObjAsMetaView(Tcl_Obj* obj) { return MetaFromList(CurrentInterp(), obj, 0); }

}  // extern "C"

// The structure list of a meta view: per row the name ("S"), the name and
// the sub-meta's list ("V"), or "name:letter"; reference count 0.  Recurses
// once per level of the meta view's depth, which is bounded.
Tcl_Obj* MetaViewAsObj(View* meta) {
    Tcl_Obj* list = Tcl_NewObj();
    int rows = meta ? MetaRows(meta) : 0;
    for (int row = 0; row < rows; ++row) {
        const char* name = MetaName(meta, row);
        const char* type = MetaTypeString(meta, row);
        if (!name) name = "";
        char letter = type ? type[0] : '\0';
        Tcl_Obj* elem;
        if (letter == 'S') {
            elem = Tcl_NewStringObj(name, -1);
        } else if (letter == 'V') {
            Tcl_Obj* pair[2] = {Tcl_NewStringObj(name, -1), MetaViewAsObj(MetaSubview(meta, row))};
            elem = Tcl_NewListObj(2, pair);
        } else {
            elem = Tcl_NewStringObj(name, -1);
            Tcl_AppendToObj(elem, ":", 1);
            if (letter) Tcl_AppendToObj(elem, &letter, 1);
        }
        Tcl_ListObjAppendElement(nullptr, list, elem);
    }
    return list;
}

// quelm coerce value type
ItemType CoerceCmd_OS(Item args[]) {
    return ColumnResult(args, CoerceCmd(args[0].o, args[1].s));
}
