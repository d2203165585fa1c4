// view.cpp - views, meta views and structure descriptions, with the small
// `quelm` subcommands that expose them.
//
// Invariants kept here:
//  1. A view of n columns holds n+1 column entries and n+1 type bytes in one
//     allocation; entry 0 carries the row count, entry n of a view with
//     columns stays none, type byte n is 0.
//  2. Every column entry and the meta slot hold one reference each.
//  3. Every view that NewView makes has a meta of the meta-view shape
//     (exactly three columns typed S, S, V, of one row count), and that
//     meta's names column is a string vector, so name lookups can cache
//     their hash table in it.
//  4. The description parser never reads at or past the end it is given.
#include "view.h"

#include <cstring>

#include "handlers.h"
#include "bounds.h"
#include "runs.h"
#include "vector.h"

// The column entries' references go by the cleaner; slot 1 holds the meta.
const SeqType ST_View = {"view", ViewGetter, ReleaseCodes(kKeepSlot, kDropRef), ViewCleaner, IT_Column};

namespace {

int ColumnRows(const Column& col) { return col.seq ? col.seq->count : 0; }

// A view with the meta's rows as columns and every entry none, without the
// shape test.  NewView tests first; EmptyMetaView cannot, because the
// meta-meta view has no subv column yet when the empty meta view is made.
View* MakeView(View* meta) {
    int n = ColumnRows(ViewCols(meta)[0]);
    size_t entries = static_cast<size_t>(n) + 1;
    View* view = AsView(NewSequence(n, &ST_View, entries * (sizeof(Column) + 1)));
    // Walks into a meta view's own meta (the meta-meta view) go nowhere.
    view->depth = ViewMeta(meta) == meta ? 0 : meta->depth;
    view->data[0].p = reinterpret_cast<uint8_t*>(ViewCols(view)) + entries * sizeof(Column);
    Column& names = ViewCols(meta)[0];
    Column forced = ForceStringColumn(names.seq, names.pos);
    if (forced.seq == names.seq && forced.pos == names.pos) {
        view->data[1].q = KeepSeq(meta);
    } else {
        // The names are not a string vector yet: describe the view by a
        // copy of the meta whose names column is one.
        View* copy = NewView(ViewMeta(meta));
        if (!copy) return nullptr;
        SetViewCol(copy, 0, forced);
        SetViewCol(copy, 1, ViewCols(meta)[1]);
        SetViewCol(copy, 2, ViewCols(meta)[2]);
        view->data[1].q = KeepSeq(copy);
    }
    // The type letters, a run of the type column at a time: a wide view is
    // made as often as its value is (every `clone`, every derived view).  A
    // type column that does not read as strings gives its letters cell by
    // cell, as GetColType reads them.
    uint8_t* types = ViewTypes(view);
    bool read = ForEachRun<const char*>(ViewCols(meta)[1], n, [types](int start, std::span<const char* const> run) {
        for (size_t k = 0; k < run.size(); ++k) types[start + k] = CharAsItemType(run[k][0]);
    });
    if (!read) {
        for (int i = 0; i < n; ++i) types[i] = CharAsItemType(GetColType(meta, i));
    }
    return view;
}

// Builds a one-item-per-row string vector of the given NUL-terminated texts.
Sequence* StringsVec(const char* const* texts, int n) {
    Sequence* vec = NewStrVec(1);
    for (int i = 0; i < n; ++i) AppendToStrVec(texts[i], -1, vec);
    return FinishStrVec(vec);
}

// A meta view of the given rows, described by the meta-meta view.
View* BuildMeta(Sequence* names, Sequence* types, Sequence* subs) {
    View* meta = NewView(MetaMetaView());
    SetViewSeq(meta, 0, names);
    SetViewSeq(meta, 1, types);
    SetViewSeq(meta, 2, subs);
    return meta;
}

// One element of a description as the parser collects it: its name lies
// NUL-terminated at nameOff in the parser's name text.
struct DescElement {
    int64_t nameOff;
    char type;
    View* sub;  // none: the empty meta view
};

bool StopsName(char c) { return c == ':' || c == ',' || c == '[' || c == ']' || c == 0; }

// Parses the elements between *pos and end (see DescAsMeta); none when the
// text is not a description at all: it ends right after a ":", or nests
// more than kMaxNesting levels (depth counts the levels outside this one;
// the parser recurses once per level, and descriptions come from files).
// Every read is guarded by p < end; the end works as the end mark that
// closes the last name.
View* ParseDesc(const char** pos, const char* end, int depth) {
    if (depth >= kMaxNesting) return nullptr;
    const char* p = *pos;
    Buffer elems, text;
    InitBuffer(&elems);
    InitBuffer(&text);
    bool ok = true;
    while (p < end) {
        const char* name = p;
        while (p < end && !StopsName(*p)) ++p;
        DescElement el{BufferSize(&text), 'S', nullptr};
        AddToBuffer(&text, name, p - name);
        AddToBuffer(&text, "", 1);
        bool readAll = false;
        if (p < end && *p == ':') {
            if (++p == end) {  // no type letter follows the ":"
                ok = false;
                break;
            }
            el.type = *p++;  // any character: its type byte tells it apart
        } else if (p < end && *p == '[') {
            el.type = 'V';
            const char* inner = p + 1;
            el.sub = ParseDesc(&inner, end, depth + 1);
            if (!el.sub) {
                ok = false;
                break;
            }
            if (inner == end) {
                readAll = true;  // brackets left open at the end count as closed
                p = end;
            } else {
                p = inner + 1;  // skip the character that ended the inner list
            }
        }
        AddToBuffer(&elems, &el, sizeof el);
        if (readAll || p == end) break;
        if (*p != ',') break;   // the list ends before this character
        ++p;                    // one trailing "," is accepted: the loop ends
    }
    if (!ok) {
        ReleaseBuffer(&elems, 0);
        ReleaseBuffer(&text, 0);
        return nullptr;
    }

    int n = static_cast<int>(BufferSize(&elems) / static_cast<int64_t>(sizeof(DescElement)));
    const auto* list = reinterpret_cast<const DescElement*>(BufferAsPtr(&elems, 1));
    const char* names = reinterpret_cast<const char*>(BufferAsPtr(&text, 1));
    Sequence* nameVec = NewStrVec(1);
    Sequence* typeVec = NewStrVec(1);
    Sequence* subVec = NewSeqVec(kSeqOfViews, nullptr, n);
    View* empty = EmptyMetaView();
    for (int i = 0; i < n; ++i) {
        AppendToStrVec(names + list[i].nameOff, -1, nameVec);
        const char type[2] = {list[i].type, 0};
        AppendToStrVec(type, 2, typeVec);
        SetSeqVecElem(subVec, i, list[i].sub ? list[i].sub : empty);
    }
    ReleaseBuffer(&elems, 0);
    ReleaseBuffer(&text, 0);
    *pos = p;
    return BuildMeta(FinishStrVec(nameVec), FinishStrVec(typeVec), subVec);
}

}  // namespace

// ---------------------------------------------------------------------------
// View records.

ItemType ViewGetter(int row, Item* cell) {
    View* view = AsView(cell->c.seq);
    cell->c = ViewCols(view)[row];
    return IT_Column;
}

void ViewCleaner(Sequence* seq) {
    View* view = AsView(seq);
    Column* cols = ViewCols(view);
    for (int i = 0; i <= view->count; ++i) DropSeq(cols[i].seq);
}

bool IsMetaShaped(View* view) {
    if (!view || view->type != &ST_View || view->count != 3) return false;
    const uint8_t* types = ViewTypes(view);
    if (types[0] != IT_String || types[1] != IT_String || types[2] != IT_View) return false;
    // Columns of unequal length would make the name, type and subview of a
    // row come from different places, or from none.
    const Column* cols = ViewCols(view);
    int rows = ColumnRows(cols[0]);
    return ColumnRows(cols[1]) == rows && ColumnRows(cols[2]) == rows;
}

int MetaRows(View* meta) {
    return IsMetaShaped(meta) ? ColumnRows(ViewCols(meta)[0]) : 0;
}

// Row i of a meta view.  A row outside the column, or a cell of another item
// type than the column promises, reads as "" (or none for a sub-meta), so a
// damaged meta never hands out a stray pointer.
namespace {
Item MetaCell(View* meta, int col, int i, ItemType want, bool* ok) {
    Item cell;
    cell.c = ViewCols(meta)[col];
    *ok = GetItem(i, &cell) == want;
    return cell;
}
}  // namespace

const char* MetaName(View* meta, int i) {
    bool ok;
    Item cell = MetaCell(meta, 0, i, IT_String, &ok);
    return ok && cell.s ? cell.s : "";
}

const char* MetaTypeString(View* meta, int i) {
    bool ok;
    Item cell = MetaCell(meta, 1, i, IT_String, &ok);
    return ok && cell.s ? cell.s : "";
}

View* MetaSubview(View* meta, int i) {
    bool ok;
    Item cell = MetaCell(meta, 2, i, IT_View, &ok);
    return ok ? cell.v : nullptr;
}

char GetColType(View* meta, int i) { return MetaTypeString(meta, i)[0]; }

// Returns a new view (owned by the keep pool) with the meta's rows as its
// columns and every entry none; none when `meta` is not meta-shaped.
View* NewView(View* meta) {
    if (!IsMetaShaped(meta)) return nullptr;
    return MakeView(meta);
}

// Takes the k references first, so that replacing an entry by the sequence
// it already holds never releases it on the way.
void SetViewCols(View* view, int start, int k, Sequence* seq, int pos) {
    for (int i = 0; i < k; ++i) KeepSeq(seq);
    if (seq && seq->depth > view->depth) view->depth = seq->depth;
    Column* cols = ViewCols(view);
    for (int i = start; i < start + k; ++i) {
        DropSeq(cols[i].seq);
        cols[i] = Column{seq, pos};
    }
}

int ViewSize(View* view) { return ColumnRows(ViewCols(view)[0]); }

View* NoColumnView(int n) {
    View* view = MakeView(EmptyMetaView());
    SetViewSeq(view, 0, NewSequence(n, &ST_Get_i0, 0));
    return view;
}

View* IndirectView(View* meta, Sequence* seq) {
    View* view = NewView(meta);
    if (!view) return nullptr;
    int n = ViewWidth(view);
    if (n == 0) {
        SetViewCol(view, 0, Column{seq, 0});
        return view;
    }
    for (int k = 0; k < n; ++k) SetViewCol(view, k, Column{seq, k});
    return view;
}

View* CloneView(View* view) { return NewView(ViewMeta(view)); }

View* OneColumnMeta(const char* name, const char* type, View* sub) {
    Sequence* subs[] = {sub ? sub : EmptyMetaView()};
    return BuildMeta(StringsVec(&name, 1), StringsVec(&type, 1), NewSeqVec(kSeqOfViews, subs, 1));
}

View* MakeIntColMeta(const char* name) { return OneColumnMeta(name, "I", EmptyMetaView()); }

// ---------------------------------------------------------------------------
// Meta views.

// The meta-meta view describes every meta view, itself included; the empty
// meta view describes views without columns.  They hold each other (the
// meta-meta view's subv column holds the empty meta view three times, the
// empty meta view holds the meta-meta view as its meta), so neither is ever
// released.  The per-thread block keeps the empty meta view without a
// reference of its own.
View* EmptyMetaView() {
    SharedState* state = GetSharedState();
    if (state->emptyMeta) return AsView(state->emptyMeta);

    View* mm = AsView(NewSequence(3, &ST_View, 4 * sizeof(Column) + 4));
    mm->data[0].p = reinterpret_cast<uint8_t*>(ViewCols(mm)) + 4 * sizeof(Column);
    mm->data[1].q = KeepSeq(mm);  // its own meta, by a reference that is never dropped
    uint8_t* types = ViewTypes(mm);
    types[0] = IT_String;
    types[1] = IT_String;
    types[2] = IT_View;
    static const char* const kNames[] = {"name", "type", "subv"};
    static const char* const kTypes[] = {"S", "S", "V"};
    SetViewSeq(mm, 0, StringsVec(kNames, 3));
    SetViewSeq(mm, 1, StringsVec(kTypes, 3));
    // Its subv column does not exist yet, so the shape test would refuse it.
    View* empty = MakeView(mm);
    state->emptyMeta = empty;
    Sequence* subs[] = {empty, empty, empty};
    SetViewSeq(mm, 2, NewSeqVec(kSeqOfViews, subs, 3));
    mm->depth = 0;  // walks never descend into the empty meta views it lists
    return empty;
}

// 1 when the two metas have the same type letters row by row, sub-metas of
// V columns compared recursively; names are never compared.
int MetaIsCompatible(View* a, View* b) {
    if (a == b) return 1;
    int n = MetaRows(a);
    if (MetaRows(b) != n) return 0;
    for (int i = 0; i < n; ++i) {
        char type = GetColType(a, i);
        if (GetColType(b, i) != type) return 0;
        if (type == 'V' && !MetaIsCompatible(MetaSubview(a, i), MetaSubview(b, i))) return 0;
    }
    return 1;
}

// Names are written as they stand: one holding ":" "," "[" or "]" does not
// parse back to the same structure.
void MetaAsDesc(View* meta, Buffer* buf) {
    int n = MetaRows(meta);
    for (int i = 0; i < n; ++i) {
        if (i > 0) AddToBuffer(buf, ",", 1);
        const char* name = MetaName(meta, i);
        AddToBuffer(buf, name, static_cast<int64_t>(std::strlen(name)));
        char type = GetColType(meta, i);
        View* sub = type == 'V' ? MetaSubview(meta, i) : nullptr;
        if (MetaRows(sub) > 0) {
            AddToBuffer(buf, "[", 1);
            MetaAsDesc(sub, buf);
            AddToBuffer(buf, "]", 1);
        } else {
            AddToBuffer(buf, ":", 1);
            if (type) AddToBuffer(buf, &type, 1);  // an empty type string adds nothing
        }
    }
}

void ViewStructure(View* meta, Buffer* buf) {
    int n = MetaRows(meta);
    for (int i = 0; i < n; ++i) {
        char type = GetColType(meta, i);
        View* sub = type == 'V' ? MetaSubview(meta, i) : nullptr;
        if (MetaRows(sub) > 0) {
            AddToBuffer(buf, "(", 1);
            ViewStructure(sub, buf);
            AddToBuffer(buf, ")", 1);
        } else if (type) {
            AddToBuffer(buf, &type, 1);
        }
    }
}

// Parses the description between *pos and end into a new meta view and
// advances *pos past what it read.  An element is a name, then ":" and one
// type character, or "[" and a nested description; the end of the text
// closes open brackets.  Returns none, leaving *pos alone, when the text
// ends right after ":" or nests deeper than the parser allows.
View* DescAsMeta(const char** pos, const char* end) { return ParseDesc(pos, end, 0); }

// The meta view of a whole NUL-terminated description, or none when the
// parse stops before its end.
View* DescToMeta(const char* text) {
    const char* pos = text;
    const char* end = text + std::strlen(text);
    View* meta = DescAsMeta(&pos, end);
    return meta && pos == end ? meta : nullptr;
}

// ---------------------------------------------------------------------------
// Subcommands.

namespace {

// Returns the text in a Buffer as an S item that lives until the current
// command ends.  The dispatcher makes the Tcl value only after the handler
// returns, so the text cannot stay in the handler's own Buffer: it is copied
// into a one-item string vector, which the keep pool holds until then.
const char* BufferAsPooledString(Buffer* buf) {
    AddToBuffer(buf, "", 1);
    int64_t len = BufferSize(buf);
    Sequence* vec = NewStrVec(1);
    AppendToStrVec(BufferAsPtr(buf, 1), len, vec);
    ReleaseBuffer(buf, 0);
    return GetSeqItem(0, FinishStrVec(vec)).s;
}

}  // namespace

// quelm getcol view col
ItemType GetColCmd_VN(Item args[]) {
    View* view = args[0].v;
    int col = args[1].i;
    if (col < 0 || col >= ViewWidth(view)) return ErrorItem(&args[0], EC_ColumnIndex);
    args[0].c = ViewCols(view)[col];
    return IT_Column;
}

// quelm meta view
ItemType MetaCmd_V(Item args[]) {
    args[0].v = ViewMeta(args[0].v);
    return IT_View;
}

// quelm size view
ItemType SizeCmd_V(Item args[]) {
    args[0].i = ViewSize(args[0].v);
    return IT_Int;
}

// quelm viewascol view
ItemType ViewAsColCmd_V(Item args[]) {
    args[0].c = SeqAsCol(args[0].v);
    return IT_Column;
}

// quelm width view
ItemType WidthCmd_V(Item args[]) {
    args[0].i = ViewWidth(args[0].v);
    return IT_Int;
}

// quelm colconv list
ItemType ColConvCmd_C(Item[]) { return IT_Column; }

// quelm names view
ItemType NamesCmd_V(Item args[]) {
    args[0].c = ViewCols(ViewMeta(args[0].v))[0];
    return IT_Column;
}

// quelm types view
ItemType TypesCmd_V(Item args[]) {
    args[0].c = ViewCols(ViewMeta(args[0].v))[1];
    return IT_Column;
}

// quelm viewconv view
ItemType ViewConvCmd_V(Item[]) { return IT_View; }

// quelm clone view
ItemType CloneCmd_V(Item args[]) {
    args[0].v = CloneView(args[0].v);
    return IT_View;
}

// quelm compat view view
ItemType CompatCmd_VV(Item args[]) {
    args[0].i = MetaIsCompatible(ViewMeta(args[0].v), ViewMeta(args[1].v));
    return IT_Int;
}

// quelm mdesc string
ItemType MdescCmd_S(Item args[]) {
    args[0].v = DescToMeta(args[0].s);  // none reads as "invalid view"
    return IT_View;
}

// quelm structdesc view
ItemType StructDescCmd_V(Item args[]) {
    Buffer buf;
    InitBuffer(&buf);
    MetaAsDesc(ViewMeta(args[0].v), &buf);
    args[0].s = BufferAsPooledString(&buf);
    return IT_String;
}

// quelm structure view
ItemType StructureCmd_V(Item args[]) {
    Buffer buf;
    InitBuffer(&buf);
    ViewStructure(ViewMeta(args[0].v), &buf);
    args[0].s = BufferAsPooledString(&buf);
    return IT_String;
}
