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
// The type procedures that Tcl calls without an interpreter (free, dup and
// string) make "no interpreter" current, so that nothing they do can write
// into an interpreter's result, perhaps one that is gone by then.
#include "values.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "defs.h"
#include "handlers.h"
#include "vector.h"
#include "view.h"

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

}  // namespace

// The origin's release code frees its dependents list (data[3]); the words
// are given back by FreeViewIntRep.
const SeqType ST_Origin = {"origin", nullptr, kFreeBlock << 9, nullptr};
const SeqType ST_ListObj = {"listobj", ListObjGetter, 0, ListObjCleaner};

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

namespace {

// ---------------------------------------------------------------------------
// Small helpers.

// A double as a float; values beyond the float range become infinities
// (converting them directly is undefined).
float NarrowToFloat(double v) {
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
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
    Tcl_IncrRefCount(list);
    int len;
    const char* text = Tcl_GetStringFromObj(list, &len);
    SetStringForm(obj, text, len);
    Tcl_DecrRefCount(list);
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
    DropSeq(ColObjSeq(obj));
}

// The copy shares the sequence (one more reference) and the position.
void DupColIntRep(Tcl_Obj* src, Tcl_Obj* copy) {
    InterpScope none(nullptr);
    SetColObj(copy, KeepSeq(ColObjSeq(src)), ColObjPos(src));
}

// The list of the items in row order.  An item that has no Tcl value (an
// error item from a derived getter whose source row is missing, or a getter
// with no value) reads as the empty string.
void UpdateColStrRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    Column col{ColObjSeq(obj), ColObjPos(obj)};
    Buffer buf;
    InitBuffer(&buf);
    int rows = ReadableRows(col.seq);
    // Tcl would panic on the list below only after every item was made, when
    // memory may long be gone (an iota column can claim 2^31 - 1 rows).
    if (rows > kMaxListElems) Tcl_Panic("max length of a Tcl list (%d elements) exceeded", kMaxListElems);
    for (int row = 0; row < rows; ++row) {
        Item cell;
        cell.c = col;
        ItemType type = GetItem(row, &cell);
        Tcl_Obj* value = ItemAsObj(type, &cell);
        AddPtrToBuffer(&buf, value ? value : Tcl_NewObj());
    }
    TakeListString(obj, BufferAsTclList(&buf));
}

// Any well-formed list becomes a list-backed column over a private copy, so
// that the element array stays put when obj itself changes type.
int SetColFromAnyRep(Tcl_Interp* interp, Tcl_Obj* obj) {
    InterpScope scope(interp);
    Tcl_Obj* copy = Tcl_DuplicateObj(obj);
    Tcl_IncrRefCount(copy);  // given to the column's data[0]; ListObjCleaner drops it
    int n;
    Tcl_Obj** elems;
    if (Tcl_ListObjGetElements(interp, copy, &n, &elems) != TCL_OK) {
        Tcl_DecrRefCount(copy);
        return TCL_ERROR;
    }
    KeepPoolScope pool;
    Sequence* seq = KeepSeq(NewSequence(n, &ST_ListObj, 0));  // obj's reference
    seq->data[0].p = copy;
    seq->data[1].p = elems;
    FreeIntRep(obj);
    SetColObj(obj, seq, -1);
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
// view or column values make their own strings on the way.
void UpdateViewStrRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    Sequence* origin = ViewObjOrigin(obj);
    int n = origin ? origin->count : 0;
    TakeListString(obj, Tcl_NewListObj(n, origin ? OriginWords(origin) : nullptr));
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
        if (Tcl_GetIntFromObj(interp, word, &rows) == TCL_OK) {
            if (rows < 0) return TCL_ERROR;  // no message of its own
            SetupViewObj(obj, NoColumnView(rows), 1, words.get());
            return TCL_OK;
        }
        // The integer test's message stays when the word is a reference.
        if (Tcl_GetString(word)[0] != '@' || !interp) return TCL_ERROR;
        return ConvertViewReference(interp, obj, word);
    }
    if (!interp) return TCL_ERROR;  // nowhere to evaluate a definition
    return EvalViewDefinition(interp, obj, n, words.get());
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

// Appends one word value to a Buffer of Tcl_Obj pointers.
inline void AddObj(Buffer* buf, Tcl_Obj* obj) { AddPtrToBuffer(buf, obj); }

}  // namespace

// ---------------------------------------------------------------------------
// View values and their dependents.

// Drops the view form: takes obj out of its view-valued words' dependents
// lists, gives back the words, then drops the view and the origin.  obj's own
// dependents list goes with the origin.
void FreeViewIntRep(Tcl_Obj* obj) {
    InterpScope none(nullptr);
    KeepPoolScope pool;
    Sequence* origin = ViewObjOrigin(obj);
    View* view = ViewObjView(obj);
    obj->internalRep.twoPtrValue.ptr1 = nullptr;
    obj->internalRep.twoPtrValue.ptr2 = nullptr;
    obj->typePtr = nullptr;
    if (origin) {
        Tcl_Obj** words = OriginWords(origin);
        for (int k = 0; k < origin->count; ++k) {
            Tcl_Obj* word = words[k];
            if (word->typePtr == &f_viewObjType) RemoveDependency(ViewObjOrigin(word), obj);
            Tcl_DecrRefCount(word);  // the origin's reference; may free the word
        }
        origin->count = 0;
    }
    DropSeq(view);
    DropSeq(origin);
}

// Gives obj the view form {view, a new origin of the n words}.  The origin
// takes its references to the words before obj's previous form is freed,
// since that form may be the very list that holds them.
void SetupViewObj(Tcl_Obj* obj, View* view, int n, Tcl_Obj* const* words) {
    if (n < 0) n = 0;
    Sequence* origin = NewSequenceNoRef(n, &ST_Origin, static_cast<size_t>(n) * sizeof(Tcl_Obj*));
    origin->data[0].p = nullptr;
    origin->data[1].i = n;
    Tcl_Obj** held = OriginWords(origin);
    for (int k = 0; k < n; ++k) Tcl_IncrRefCount(held[k] = words[k]);

    FreeIntRep(obj);
    obj->internalRep.twoPtrValue.ptr1 = KeepSeq(view);  // dropped by FreeViewIntRep
    obj->internalRep.twoPtrValue.ptr2 = KeepSeq(origin);
    obj->typePtr = &f_viewObjType;

    for (int k = 0; k < n; ++k) {
        if (held[k]->typePtr == &f_viewObjType) AddDependency(ViewObjOrigin(held[k]), obj);
    }
}

void AddDependency(Sequence* origin, Tcl_Obj* obj) {
    if (!origin) return;
    int64_t count = origin->data[2].i;
    auto* list = static_cast<Tcl_Obj**>(origin->data[3].p);
    if (!list) {
        list = static_cast<Tcl_Obj**>(AllocBlock(kFirstDependents * sizeof(Tcl_Obj*)));
        count = 0;
    } else if (DependentsFull(count)) {
        if (count >= INT32_MAX / 2) Tcl_Panic("AddDependency: too many dependents");
        list = static_cast<Tcl_Obj**>(ReallocBlock(list, static_cast<size_t>(count) * 2 * sizeof(Tcl_Obj*)));
    }
    list[count] = obj;
    origin->data[3].p = list;
    origin->data[2].i = count + 1;
}

// Takes out the last entry equal to obj, moving the last entry into its
// place; frees the list when it becomes empty.  Nothing changes when obj is
// not listed.
void RemoveDependency(Sequence* origin, Tcl_Obj* obj) {
    if (!origin || !origin->data[3].p) return;
    auto* list = static_cast<Tcl_Obj**>(origin->data[3].p);
    int64_t count = origin->data[2].i;
    for (int64_t k = count - 1; k >= 0; --k) {
        if (list[k] != obj) continue;
        list[k] = list[--count];
        origin->data[2].i = count;
        if (count == 0) {
            FreeBlock(list);
            origin->data[3].p = nullptr;
        }
        return;
    }
}

extern "C" {

// ---------------------------------------------------------------------------
// Items and Tcl values.

// Converts the Tcl value in item->o in place to an item of the given type;
// 1 on success, 0 with any message in the current interpreter.
int ObjToItem(int type, Item* item) {
    Tcl_Obj* obj = item->o;
    if (!obj) return 0;
    Tcl_Interp* interp = CurrentInterp();
    switch (type) {
        case IT_Int: {
            int v;
            if (Tcl_GetIntFromObj(interp, obj, &v) != TCL_OK) return 0;
            item->i = v;
            return 1;
        }
        case IT_Wide: {
            Tcl_WideInt v;
            if (Tcl_GetWideIntFromObj(interp, obj, &v) != TCL_OK) return 0;
            item->w = v;
            return 1;
        }
        case IT_Float:
        case IT_Double: {
            double v;
            if (Tcl_GetDoubleFromObj(interp, obj, &v) != TCL_OK) return 0;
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
// for O); none on failure, with a message for error items and missing views.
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
        case IT_Column:
            return ColumnAsObj(item->c.seq, item->c.pos);
        case IT_View:
            if (!item->v) {
                ReportMessage("invalid view");
                return nullptr;
            }
            return ViewAsObj(item->v);
        case IT_Error:
            ReportMessage(ErrorItemMessage(item->i));
            return nullptr;
        default:
            return nullptr;
    }
}

Tcl_Obj* IncObjRef(Tcl_Obj* obj) {
    Tcl_IncrRefCount(obj);
    return obj;
}

// The Tcl list of the values whose pointers were appended to buf; the
// buffer's storage is released.  Reference count 0.
Tcl_Obj* BufferAsTclList(Buffer* buf) {
    int64_t n = BufferSize(buf) / static_cast<int64_t>(sizeof(Tcl_Obj*));
    if (n > INT32_MAX) Tcl_Panic("BufferAsTclList: %lld elements", static_cast<long long>(n));
    auto* elems = reinterpret_cast<Tcl_Obj**>(BufferAsPtr(buf, 1));
    Tcl_Obj* list = Tcl_NewListObj(static_cast<int>(n), elems);
    ReleaseBuffer(buf, 0);
    return list;
}

// ---------------------------------------------------------------------------
// Views and columns as values.

View* ObjAsView(Tcl_Obj* obj) {
    if (Tcl_ConvertToType(CurrentInterp(), obj, &f_viewObjType) != TCL_OK) return nullptr;
    return ViewObjView(obj);
}

Column ObjAsColumn(Tcl_Obj* obj) {
    if (Tcl_ConvertToType(CurrentInterp(), obj, &f_colObjType) != TCL_OK) return Column{nullptr, -1};
    return Column{ColObjSeq(obj), ColObjPos(obj)};
}

// A new column value, reference count 0 and no string form yet; it takes one
// reference to seq (none is allowed: a value that stands for no column).
Tcl_Obj* ColumnAsObj(Sequence* seq, int pos) {
    Tcl_Obj* obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    SetColObj(obj, KeepSeq(seq), pos);  // dropped by FreeColIntRep
    return obj;
}

// A new view value for an engine-made view, reference count 0 and no string
// form yet.  Its words rebuild the view when evaluated: nothing or "mdef"
// and a structure list for a meta view, the row count for a view without
// columns, else "data", the meta view's value and one column per column.
Tcl_Obj* ViewAsObj(View* view) {
    if (!view) return nullptr;
    View* meta = ViewMeta(view);
    Buffer words;
    InitBuffer(&words);
    if (meta && ViewMeta(meta) == meta) {
        if (ViewSize(view) > 0) {
            AddObj(&words, Tcl_NewStringObj("mdef", 4));
            AddObj(&words, MetaViewAsObj(view));
        }
    } else if (!meta || MetaRows(meta) == 0) {
        AddObj(&words, Tcl_NewIntObj(ViewSize(view)));
    } else {
        AddObj(&words, Tcl_NewStringObj("data", 4));
        AddObj(&words, ViewAsObj(meta));
        int width = ViewWidth(view);
        if (MetaRows(meta) < width) width = MetaRows(meta);  // never past either
        Column* cols = ViewCols(view);
        for (int k = 0; k < width; ++k) AddObj(&words, ColumnAsObj(cols[k].seq, cols[k].pos));
    }
    int n = static_cast<int>(BufferSize(&words) / static_cast<int64_t>(sizeof(Tcl_Obj*)));
    auto* elems = reinterpret_cast<Tcl_Obj**>(BufferAsPtr(&words, 1));
    Tcl_Obj* obj = Tcl_NewObj();
    SetupViewObj(obj, view, n, elems);  // the words' only references go to the origin
    ReleaseBuffer(&words, 0);
    Tcl_InvalidateStringRep(obj);
    return obj;
}

// ---------------------------------------------------------------------------
// Coercion.

// The column of obj with items of the given type: the column itself when its
// first item already has that type, else a new vector made from each item's
// Tcl value; none on failure, with the conversion's message.
Column CoerceColumn(int type, Tcl_Obj* obj) {
    const Column none{nullptr, -1};
    Column col = ObjAsColumn(obj);
    if (!col.seq) return none;
    int n = ReadableRows(col.seq);
    int first = IT_Error;
    if (n > 0) {
        Item cell;
        cell.c = col;
        first = GetItem(0, &cell);
    }
    if (first == type) return col;  // already of that type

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
            values = SeqVecElems(vec);
            break;
        default:
            return none;
    }

    HoldForEntry(col.seq);  // a view conversion may run a script that retypes obj
    bool ok = true;
    for (int row = 0; row < n && ok; ++row) {
        Tcl_Obj* value = CellAsHeldObj(col, row);
        Item item;
        item.o = value;
        ok = value && ObjToItem(type, &item);
        if (ok) {
            switch (type) {
                case IT_Int: static_cast<int32_t*>(values)[row] = item.i; break;
                case IT_Wide: static_cast<int64_t*>(values)[row] = item.w; break;
                case IT_Float: static_cast<float*>(values)[row] = item.f; break;
                case IT_Double: static_cast<double*>(values)[row] = item.d; break;
                case IT_String: AppendToStrVec(item.s, -1, vec); break;
                case IT_Bytes: AppendToStrVec(item.b.ptr, item.b.len, vec); break;
                case IT_View: static_cast<Sequence**>(values)[row] = KeepSeq(item.v); break;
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

// Structure lists nested deeper than this are refused, as structure
// descriptions are: the conversion recurses once per level.
constexpr int kMaxStructureDepth = 1000;

namespace {

View* MetaFromList(Tcl_Interp* interp, Tcl_Obj* obj, int depth) {
    if (depth > kMaxStructureDepth) return nullptr;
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
        SeqVecElems(subVec)[k] = KeepSeq(sub);
    }

    Column nameCol = CoerceColumn(IT_String, names.get());
    Column typeCol = CoerceColumn(IT_String, types.get());
    if (!nameCol.seq || !typeCol.seq) return nullptr;
    View* meta = NewView(MetaMetaView());
    if (!meta) return nullptr;
    SetViewCols(meta, 0, 1, nameCol.seq, nameCol.pos);
    SetViewCols(meta, 1, 1, typeCol.seq, typeCol.pos);
    SetViewSeqs(meta, 2, 1, subVec);
    return meta;
}

}  // namespace

// The meta view of a structure list; none when any part does not convert.
View* ObjAsMetaView(Tcl_Obj* obj) { return MetaFromList(CurrentInterp(), obj, 0); }

}  // extern "C"

// The structure list of a meta view: per row the name ("S"), the name and
// the sub-meta's list ("V"), or "name:letter"; reference count 0.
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
extern "C" ItemType CoerceCmd_OS(Item args[]) {
    Column col = CoerceCmd(args[0].o, args[1].s);
    if (!col.seq) return IT_Nil;
    args[0].c = col;
    return IT_Column;
}
