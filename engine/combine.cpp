// combine.cpp - views that combine views (concat, pair, product, tag), views
// that flatten or build subview columns (blocked, grouped, ungroup), the
// counts column, `rename`, and the subcommands that make them.
//
// A concat sequence holds its two views in data[0] and data[1]; a blocked
// sequence the view of blocks and the cumulative block ends (an int vector);
// a grouped sequence the source, the group ends and the row map (int
// vectors) and the cache of group subviews (a sequence vector of views); an
// ungroup sequence the source, the ungroup map, the position of the subview
// column and the number of its columns.  Each is one level deeper than its
// source (a grouped sequence two: its cells are views over the source).
//
// Invariants kept where the views are made:
//  1. A column read as views holds views: blocked, ungroup and counts refuse
//     any other column, so no item is ever taken for a view it is not.
//  2. Group ends never decrease and stay within their row map, and every
//     map entry a group reads leads to a row of the source (unless the
//     source is a mutable view), so every group subview can be made.
// Readers check every source row against its column, as the positional
// views do (derived.cpp).
#include "combine.h"

#include <algorithm>
#include <climits>

#include "bounds.h"
#include "changes.h"
#include "derived.h"
#include "dispatch.h"
#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "values.h"
#include "vector.h"

namespace {

ItemType ConcatGetter(int row, Item* cell);
const void* ConcatSpan(Column col, int start, int count, ItemType want);
bool ConcatRun(Column col, int start, int count, RunIo* io);
bool ConcatGather(Column col, int32_t* rows, int count, RunIo* io);
ItemType ConcatItems(Column col);
ItemType BlockedGetter(int row, Item* cell);
bool BlockedRun(Column col, int start, int count, RunIo* io);
ItemType BlockedItems(Column col);
ItemType GroupedGetter(int row, Item* cell);
ItemType UngroupGetter(int row, Item* cell);
bool UngroupRun(Column col, int start, int count, RunIo* io);
bool UngroupGather(Column col, int32_t* rows, int count, RunIo* io);
ItemType UngroupItems(Column col);
ItemType CountsGetter(int row, Item* cell);
bool CountsRun(Column col, int start, int count, RunIo* io);
bool CountsGather(Column col, int32_t* rows, int count, RunIo* io);

}  // namespace

const SeqType ST_Concat = {"concat", ConcatGetter, ReleaseCodes(kDropRef, kDropRef), nullptr, IT_Nil,
                           ConcatSpan, ConcatRun, ConcatGather, ConcatItems};
const SeqType ST_Blocked = {"blocked", BlockedGetter, ReleaseCodes(kDropRef, kDropRef), nullptr, IT_Nil,
                            nullptr, BlockedRun, nullptr, BlockedItems};
const SeqType ST_Grouped = {"grouped", GroupedGetter, ReleaseCodes(kDropRef, kDropRef, kDropRef, kDropRef), nullptr,
                            IT_View};
const SeqType ST_Ungroup = {"ungroup", UngroupGetter, ReleaseCodes(kDropRef, kDropRef), nullptr, IT_Nil,
                            nullptr, UngroupRun, UngroupGather, UngroupItems};
// A sequence vector of views, like ST_Sequence's, whose items are the
// views' row counts; named as the vector it is.
const SeqType ST_Counts = {"sequence", CountsGetter, kNoRelease, SequenceCleaner, IT_Int,
                           nullptr, CountsRun, CountsGather};

namespace {

inline View* SlotView(const Sequence* seq, int k) { return AsView(SlotSeq(seq, k)); }
inline const int32_t* IntVecValues(const Sequence* vec) { return static_cast<const int32_t*>(vec->data[0].p); }

// Reads row r of column k of a view: the cell's own error when the view
// has no such column or the column no such row.
inline ItemType ReadViewCell(View* view, int k, int64_t r, Item* cell) {
    Column col = ViewColumnAt(view, k);
    if (!col.seq || r < 0 || r > INT32_MAX) return ErrorItem(cell, EC_RowIndex);
    cell->c = col;
    return GetItem(static_cast<int>(r), cell);
}

// The view in a cell of a column of views, or none: then *type is the
// cell's item type, IT_Error (with the message code in *code when asked)
// for a row outside the column or a cell that holds no view, IT_Nil after
// a getter that reported its own failure.
View* CellView(Column col, int64_t r, ItemType* type, int* code = nullptr) {
    Item cell;
    cell.c = col;
    *type = r >= 0 && r <= INT32_MAX ? GetItem(static_cast<int>(r), &cell) : ErrorItem(&cell, EC_RowIndex);
    if (*type == IT_View && cell.v) return cell.v;
    if (*type != IT_Nil && *type != IT_Error) *type = ErrorItem(&cell, EC_RowIndex);
    if (code) *code = cell.i;
    return nullptr;
}

// Fails unless the column's items are views; `what` names it in the message.
bool RequireViews(Column col, const char* what) {
    if (ColumnItemType(col) == IT_View) return true;
    Fail("%s holds no views", what);
    return false;
}

// The message of a cell that could not be read, for commands that read
// cells while they make a view: the error item's, or the getter's own.
void FailCell(ItemType type, int code) {
    if (type == IT_Error) Fail("%s", ErrorItemMessage(code));
    else if (ResultIsEmpty()) Fail("row index out of range");
}

// ---------------------------------------------------------------------------
// Concatenated views.

ItemType ConcatGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    View* a = SlotView(seq, 0);
    int64_t na = ViewSize(a);
    return row < na ? ReadViewCell(a, cell->c.pos, row, cell) : ReadViewCell(SlotView(seq, 1), cell->c.pos, row - na, cell);
}

ItemType ConcatItems(Column col) {
    ItemType a = ColumnItemType(ViewColumnAt(SlotView(col.seq, 0), col.pos));
    return a == ColumnItemType(ViewColumnAt(SlotView(col.seq, 1), col.pos)) ? a : IT_Nil;
}

const void* ConcatSpan(Column col, int start, int count, ItemType want) {
    View* a = SlotView(col.seq, 0);
    int64_t na = ViewSize(a);
    View* side = start + static_cast<int64_t>(count) <= na ? a : start >= na ? SlotView(col.seq, 1) : nullptr;
    if (!side) return nullptr;  // the rows straddle the two views
    Column src = ViewColumnAt(side, col.pos);
    int64_t first = side == a ? start : start - na;
    if (!src.seq || first + count > src.seq->count) return nullptr;
    return SpanOfRows(src, static_cast<int>(first), count, want);
}

bool ConcatRun(Column col, int start, int count, RunIo* io) {
    View* a = SlotView(col.seq, 0);
    int64_t na = ViewSize(a);
    int inA = static_cast<int>(std::clamp<int64_t>(na - start, 0, count));
    if (inA > 0 && !ReadColumnRows(ViewColumnAt(a, col.pos), start, inA, io)) return false;
    if (inA == count) return true;
    RunIo rest = RunPiece(io, inA);
    if (!ReadColumnRows(ViewColumnAt(SlotView(col.seq, 1), col.pos), start + inA - na, count - inA, &rest)) {
        return PieceFailed(io, inA);
    }
    return true;
}

// Each stretch of rows from the same side is gathered from that side.
bool ConcatGather(Column col, int32_t* rows, int count, RunIo* io) {
    View* a = SlotView(col.seq, 0);
    int64_t na = ViewSize(a);
    Column fromA = ViewColumnAt(a, col.pos);
    Column fromB = ViewColumnAt(SlotView(col.seq, 1), col.pos);
    for (int done = 0; done < count;) {
        bool inA = rows[done] < na;
        int end = done;
        for (; end < count && (rows[end] < na) == inA; ++end) {
            if (!inA) rows[end] -= static_cast<int32_t>(na);
        }
        RunIo piece = RunPiece(io, done);
        if (!GatherColumnRows(inA ? fromA : fromB, rows + done, end - done, &piece)) return PieceFailed(io, done);
        done = end;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Blocked views.
//
// Rows run: block 0, row 0 of the last block, block 1, row 1 of the last
// block, ... ; with ends E (E_k = rows of blocks 0 .. k), row r lies in
// block 0 while r < E_0, is row k of the last block when r = E_k + k, and
// else lies in the first block k >= 1 with E_k + k > r.

struct BlockRow {
    int block;
    int64_t row;
    int64_t left;  // rows from here on that read on in the same block
};

BlockRow LocateBlockRow(const int32_t* ends, int blocks, int64_t r) {
    if (r < ends[0]) return BlockRow{0, r, ends[0] - r};
    if (r == ends[0]) return BlockRow{blocks - 1, 0, 1};
    int lo = 1, hi = blocks - 1;  // E_k + k grows with k: the first that reaches r
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (ends[mid] + int64_t{mid} >= r) hi = mid; else lo = mid + 1;
    }
    int64_t mark = ends[lo] + int64_t{lo};
    if (mark == r) return BlockRow{blocks - 1, lo, 1};
    int64_t row = r - ends[lo - 1] - lo;
    // The last block read past its rows runs on to the end.
    return BlockRow{lo, row, lo == blocks - 1 ? INT64_MAX : mark - r};
}

struct BlockedParts {
    View* blocks;
    const int32_t* ends;
    int count;  // the number of blocks
};

BlockedParts PartsOf(const Sequence* seq) {
    Sequence* ends = SlotSeq(seq, 1);
    return BlockedParts{SlotView(seq, 0), IntVecValues(ends), ends->count};
}

// Column c of block k, or none with the failure in *type.
Column BlockColumn(const BlockedParts& parts, int block, int c, ItemType* type) {
    View* view = CellView(ViewColumnAt(parts.blocks, 0), block, type);
    Column col = view ? ViewColumnAt(view, c) : Column{nullptr, -1};
    if (view && !col.seq) *type = IT_Error;
    return col;
}

ItemType BlockedGetter(int row, Item* cell) {
    BlockedParts parts = PartsOf(cell->c.seq);
    BlockRow at = LocateBlockRow(parts.ends, parts.count, row);
    ItemType type;
    Column col = BlockColumn(parts, at.block, cell->c.pos, &type);
    if (!col.seq) return type == IT_Nil ? IT_Nil : ErrorItem(cell, EC_RowIndex);
    if (at.row >= col.seq->count) return ErrorItem(cell, EC_RowIndex);
    cell->c = col;
    return GetItem(static_cast<int>(at.row), cell);
}

ItemType BlockedItems(Column col) {
    BlockedParts parts = PartsOf(col.seq);
    if (parts.count == 0) return IT_Nil;
    ItemType type;
    Column first = BlockColumn(parts, 0, col.pos, &type);
    return first.seq ? ColumnItemType(first) : IT_Nil;
}

bool BlockedRun(Column col, int start, int count, RunIo* io) {
    BlockedParts parts = PartsOf(col.seq);
    for (int done = 0; done < count;) {
        BlockRow at = LocateBlockRow(parts.ends, parts.count, static_cast<int64_t>(start) + done);
        int len = static_cast<int>(std::min<int64_t>(count - done, at.left));
        ItemType type;
        Column block = BlockColumn(parts, at.block, col.pos, &type);
        if (!block.seq) return RunFail(io, done, type == IT_Nil ? IT_Nil : IT_Error, EC_RowIndex);
        RunIo piece = RunPiece(io, done);
        if (!ReadColumnRows(block, at.row, len, &piece)) return PieceFailed(io, done);
        done += len;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Grouped views.

ItemType GroupedGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    Sequence* cache = SlotSeq(seq, 3);
    if (!SeqVecElems(cache)[row]) {
        const int32_t* ends = IntVecValues(SlotSeq(seq, 1));
        int start = row == 0 ? 0 : ends[row - 1];
        // The ends and the map were checked when the view was made.
        View* sub = NewRemapView(SlotView(seq, 0), SlotSeq(seq, 2), start, ends[row] - start);
        if (!sub) return IT_Nil;
        SetSeqVecElem(cache, row, sub);  // the cache's reference, dropped with it
    }
    cell->v = AsView(SeqVecElems(cache)[row]);
    return IT_View;
}

// ---------------------------------------------------------------------------
// Ungrouped views.

struct UngroupParts {
    View* source;
    const int32_t* map;
    int sub;   // position of the subview column
    int nsub;  // its number of columns
};

UngroupParts PartsOfUngroup(const Sequence* seq) {
    return UngroupParts{SlotView(seq, 0), IntVecValues(SlotSeq(seq, 1)), static_cast<int>(seq->data[2].i),
                        static_cast<int>(seq->data[3].i)};
}

// Map entry r: the source row, and the row within its subview.
inline void UngroupRow(const int32_t* map, int r, int64_t* source, int64_t* within) {
    int32_t e = map[r];
    *within = e < 0 ? -static_cast<int64_t>(e) : 0;
    *source = e < 0 ? map[r + e] : e;
}

// Where column b of the ungroup view comes from: a column of the source,
// or (sub true) column *k of the subview.
inline bool FromSubview(const UngroupParts& parts, int b, int* k) {
    if (b < parts.sub) {
        *k = b;
        return false;
    }
    if (b < parts.sub + parts.nsub) {
        *k = b - parts.sub;
        return true;
    }
    *k = b - parts.nsub + 1;
    return false;
}

ItemType UngroupGetter(int row, Item* cell) {
    UngroupParts parts = PartsOfUngroup(cell->c.seq);
    int64_t source, within;
    UngroupRow(parts.map, row, &source, &within);
    int k;
    if (!FromSubview(parts, cell->c.pos, &k)) return ReadViewCell(parts.source, k, source, cell);
    ItemType type;
    View* sub = CellView(ViewColumnAt(parts.source, parts.sub), source, &type);
    if (!sub) return type == IT_Nil ? IT_Nil : ErrorItem(cell, EC_RowIndex);
    return ReadViewCell(sub, k, within, cell);
}

ItemType UngroupItems(Column col) {
    UngroupParts parts = PartsOfUngroup(col.seq);
    int k;
    if (!FromSubview(parts, col.pos, &k)) return ColumnItemType(ViewColumnAt(parts.source, k));
    return IT_Nil;  // each subview's own columns: they may differ
}

// Rows of the ungroup view at positionAt(k): source columns by one gather,
// subview columns a stretch of one subview at a time.
template <typename PositionAt>
bool UngroupRead(Column col, int count, RunIo* io, int32_t* rows, PositionAt positionAt) {
    UngroupParts parts = PartsOfUngroup(col.seq);
    int k;
    if (!FromSubview(parts, col.pos, &k)) {
        for (int j = 0; j < count; ++j) {
            int64_t source, within;
            UngroupRow(parts.map, positionAt(j), &source, &within);
            rows[j] = static_cast<int32_t>(source);
        }
        return GatherColumnRows(ViewColumnAt(parts.source, k), rows, count, io);
    }
    Column subs = ViewColumnAt(parts.source, parts.sub);
    for (int done = 0; done < count;) {
        int64_t source, within;
        UngroupRow(parts.map, positionAt(done), &source, &within);
        int len = 1;
        for (; done + len < count; ++len) {
            int64_t nextSource, nextWithin;
            UngroupRow(parts.map, positionAt(done + len), &nextSource, &nextWithin);
            if (nextSource != source || nextWithin != within + len) break;
        }
        ItemType type;
        View* sub = CellView(subs, source, &type);
        if (!sub) return RunFail(io, done, type == IT_Nil ? IT_Nil : IT_Error, EC_RowIndex);
        RunIo piece = RunPiece(io, done);
        if (!ReadColumnRows(ViewColumnAt(sub, k), within, len, &piece)) return PieceFailed(io, done);
        done += len;
    }
    return true;
}

bool UngroupRun(Column col, int start, int count, RunIo* io) {
    return UngroupRead(col, count, io, io->rows, [start](int j) { return start + j; });
}

bool UngroupGather(Column col, int32_t* rows, int count, RunIo* io) {
    return UngroupRead(col, count, io, rows, [rows](int j) { return rows[j]; });
}

// ---------------------------------------------------------------------------
// Counts columns.

ItemType CountsGetter(int row, Item* cell) {
    Sequence* view = SeqVecElems(cell->c.seq)[row];
    cell->i = view ? ViewSize(AsView(view)) : 0;
    return IT_Int;
}

template <typename RowAt>
bool CountsRead(Column col, int count, RunIo* io, RowAt rowAt) {
    if (io->want != IT_Int) return RunFail(io, 0, IT_Int);
    Sequence* const* views = SeqVecElems(col.seq);
    auto* out = static_cast<int32_t*>(io->out);
    for (int k = 0; k < count; ++k) {
        Sequence* view = views[rowAt(k)];
        out[k] = view ? ViewSize(AsView(view)) : 0;
    }
    return true;
}

bool CountsRun(Column col, int start, int count, RunIo* io) {
    return CountsRead(col, count, io, [start](int k) { return start + k; });
}

bool CountsGather(Column col, int32_t* rows, int count, RunIo* io) {
    return CountsRead(col, count, io, [rows](int k) { return rows[k]; });
}

// A derived sequence of `rows` rows one level deeper than `depth` over the
// source in slot 0 and `second` in slot 1 (either may be none).
Sequence* NewCombined(const SeqType* type, int rows, int depth, View* source, Sequence* second) {
    if (!CheckNesting(depth)) return nullptr;
    Sequence* seq = NewSequence(rows, type, 0);
    seq->data[0].q = KeepSeq(source);  // a new sequence's slots hold no references yet
    seq->data[1].q = KeepSeq(second);
    seq->depth = depth;
    return seq;
}

}  // namespace

// ---------------------------------------------------------------------------
// Making the views.

View* ConcatView(View* a, View* b) {
    if (!a || !b || !MetaIsCompatible(ViewMeta(a), ViewMeta(b))) return nullptr;
    int64_t na = ViewSize(a), nb = ViewSize(b);
    if (na == 0) return b;
    if (nb == 0) return a;
    int rows;
    if (!RowCountFits(na + nb, &rows)) return nullptr;
    Sequence* seq = NewCombined(&ST_Concat, rows, std::max(a->depth, b->depth) + 1, a, b);
    return seq ? IndirectView(ViewMeta(a), seq) : nullptr;
}

View* PairView(View* a, View* b) {
    if (!a || !b) return nullptr;
    int sa = ViewSize(a), sb = ViewSize(b);
    if (sb < sa) a = FirstView(a, sb);
    if (sa < sb) b = FirstView(b, sa);
    if (!a || !b) return nullptr;
    if (sa == sb && ViewWidth(b) == 0) return a;
    if (sa == sb && ViewWidth(a) == 0) return b;
    int wa = ViewWidth(a), wb = ViewWidth(b);
    if (wa + wb == 0) return NoColumnView(std::min(sa, sb));
    View* meta = ConcatView(ViewMeta(a), ViewMeta(b));
    View* view = meta ? NewView(meta) : nullptr;
    if (!view) return nullptr;
    for (int k = 0; k < wa; ++k) SetViewCol(view, k, ViewCols(a)[k]);
    for (int k = 0; k < wb; ++k) SetViewCol(view, wa + k, ViewCols(b)[k]);
    return view;
}

View* BlockedView(View* view) {
    if (!view || ViewWidth(view) != 1) return nullptr;
    Column blocks = ViewCols(view)[0];
    if (!RequireViews(blocks, "the column of blocks")) return nullptr;
    int n = ViewSize(view);
    if (!CheckRows(n, sizeof(int32_t), false)) return nullptr;
    int32_t* ends;
    Sequence* endsVec = NewIntVec(n, &ends);
    int64_t total = 0;
    for (int k = 0; k < n; ++k) {
        ItemType type;
        int code;
        View* block = CellView(blocks, k, &type, &code);
        if (!block) {
            FailCell(type, code);
            return nullptr;
        }
        total += ViewSize(block);
        if (total > INT32_MAX) break;  // reported below
        ends[k] = static_cast<int32_t>(total);
    }
    int rows;
    if (!RowCountFits(total, &rows)) return nullptr;
    Sequence* seq = NewCombined(&ST_Blocked, rows, view->depth + 1, view, endsVec);
    return seq ? IndirectView(MetaSubview(ViewMeta(view), 0), seq) : nullptr;
}

View* GroupedView(View* view, Column endsCol, Column mapCol, const char* name) {
    if (!view) return nullptr;
    Sequence* ends = MapAsIntVec(endsCol);
    Sequence* map = ends ? MapAsIntVec(mapCol) : nullptr;
    if (!map) return nullptr;
    const int32_t* e = IntVecValues(ends);
    int groups = ends->count;
    for (int g = 0; g < groups; ++g) {
        int32_t from = g == 0 ? 0 : e[g - 1];
        if (e[g] < from) {
            Fail("group end %d is %d, before the end %d of the group before it", g, e[g], from);
            return nullptr;
        }
    }
    int used = groups > 0 ? e[groups - 1] : 0;
    if (used > map->count) {
        Fail("group end %d is past a row map of %d entries", used, map->count);
        return nullptr;
    }
    if (!IsMutableView(view) && ViewWidth(view) > 0 && !MapFits(map, 0, used, ViewSize(view))) return nullptr;
    View* meta = OneColumnMeta(name, "V", ViewMeta(view));
    Sequence* seq = NewCombined(&ST_Grouped, groups, view->depth + 2, view, ends);
    if (!meta || !seq) return nullptr;
    seq->data[2].q = KeepSeq(map);
    seq->data[3].q = KeepSeq(NewSeqVec(kSeqOfViews, nullptr, groups));
    return IndirectView(meta, seq);
}

View* UngroupView(View* view, int c) {
    if (!view) return nullptr;
    Column subs = ViewColumnAt(view, c);
    if (!subs.seq || !RequireViews(subs, "the subview column")) return nullptr;
    int n = ViewSize(view);
    // The rows first, so that the map is made only when it can be.
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        ItemType type;
        int code;
        View* sub = CellView(subs, i, &type, &code);
        if (!sub) {
            FailCell(type, code);
            return nullptr;
        }
        total += ViewSize(sub);
    }
    int rows;
    if (!RowCountFits(total, &rows) || !CheckRows(rows, sizeof(int32_t), false)) return nullptr;
    int32_t* entries;
    Sequence* map = NewIntVec(rows, &entries);
    int at = 0;
    for (int i = 0; i < n; ++i) {
        ItemType type;
        View* sub = CellView(subs, i, &type);
        int k = sub ? std::min(ViewSize(sub), rows - at) : 0;  // as counted above
        for (int j = 0; j < k; ++j) entries[at++] = j == 0 ? i : -j;
    }
    View* meta = ViewMeta(view);
    View* sub = MetaSubview(meta, c);
    int width = MetaRows(meta);
    View* head = ConcatView(FirstView(meta, c), sub ? sub : EmptyMetaView());
    View* ungroupMeta = head ? ConcatView(head, LastView(meta, width - c - 1)) : nullptr;
    Sequence* seq = ungroupMeta ? NewCombined(&ST_Ungroup, map->count, view->depth + 1, view, map) : nullptr;
    if (!seq) return nullptr;
    seq->data[2].i = c;
    seq->data[3].i = MetaRows(sub);
    return IndirectView(ungroupMeta, seq);
}

Column NewCountsColumn(Column col) {
    const Column none{nullptr, -1};
    if (!col.seq) return none;
    if (col.seq->type == &ST_Grouped) {
        // A grouped view's subviews are as long as its groups: their sizes
        // come from the group ends, without a subview made for each.
        const int32_t* ends = IntVecValues(SlotSeq(col.seq, 1));
        int32_t* sizes;
        Sequence* vec = NewIntVec(col.seq->count, &sizes);
        for (int g = 0; g < col.seq->count; ++g) sizes[g] = ends[g] - (g == 0 ? 0 : ends[g - 1]);
        return SeqAsCol(vec);
    }
    ItemType items = ColumnItemType(col);
    if (items != IT_View && items != IT_Object) {
        Fail("the column holds no views");
        return none;
    }
    int n = col.seq->count;
    if (!CheckRows(n, sizeof(Sequence*), false)) return none;
    Sequence* vec = NewSequence(n, &ST_Counts, static_cast<size_t>(n) * sizeof(Sequence*));
    vec->data[0].p = SeqExtra(vec);  // the views
    vec->data[1].i = kSeqOfViews;
    for (int r = 0; r < n; ++r) {
        Item cell;
        cell.c = col;
        ItemType type = GetItem(r, &cell);
        // A Tcl list's elements are view values: each is converted as any
        // view word is.
        if (type == IT_Object) type = ObjToItem(IT_View, &cell) ? IT_View : IT_Nil;
        if (type != IT_View || !cell.v) {
            FailCell(type == IT_View ? IT_Error : type, type == IT_Error ? cell.i : EC_RowIndex);
            return none;
        }
        SetSeqVecElem(vec, r, cell.v);
    }
    return SeqAsCol(vec);
}

View* TagView(View* view, const char* name) {
    if (!view) return nullptr;
    View* tags = NewView(MakeIntColMeta(name));
    if (!tags) return nullptr;
    SetViewCol(tags, 0, NewIotaColumn(ViewSize(view)));
    return PairView(view, tags);
}

// ---------------------------------------------------------------------------
// Subcommands.

extern "C" {

// quelm concat view view
ItemType ConcatCmd_VV(Item args[]) { return ViewResult(args, ConcatView(args[0].v, args[1].v)); }

// quelm pair view view
ItemType PairCmd_VV(Item args[]) { return ViewResult(args, PairView(args[0].v, args[1].v)); }

// quelm product view view: row r pairs row r / size(b) of a with row r mod
// size(b) of b
ItemType ProductCmd_VV(Item args[]) {
    View* a = args[0].v;
    View* b = args[1].v;
    View* spread = SpreadView(a, ViewSize(b));
    View* repeated = spread ? RepeatView(b, ViewSize(a)) : nullptr;
    return ViewResult(args, repeated ? PairView(spread, repeated) : nullptr);
}

// quelm blocked view
ItemType BlockedCmd_V(Item args[]) { return ViewResult(args, BlockedView(args[0].v)); }

// quelm grouped view ends map name
ItemType GroupedCmd_ViiS(Item args[]) {
    return ViewResult(args, GroupedView(args[0].v, args[1].c, args[2].c, args[3].s));
}

// quelm ungroup view column
ItemType UngroupCmd_VN(Item args[]) { return ViewResult(args, UngroupView(args[0].v, args[1].i)); }

// quelm counts view column
ItemType CountsCmd_VN(Item args[]) {
    return ColumnResult(args, NewCountsColumn(ViewCols(args[0].v)[args[1].i]));
}

// quelm countscol column
ItemType CountsColCmd_C(Item args[]) {
    return ColumnResult(args, NewCountsColumn(args[0].c));
}

// quelm tag view name
ItemType TagCmd_VS(Item args[]) { return ViewResult(args, TagView(args[0].v, args[1].s)); }

// quelm rename view {old new ...}
//
// Every old name is looked up in the view's meta view as it was, so the
// pairs do not chain: {a b b a} swaps two names.  The new names go into a
// mutable view over the meta view, which stays as it was.
ItemType RenameCmd_VO(Item args[]) {
    View* view = args[0].v;
    int n;
    Tcl_Obj** words;
    if (Tcl_ListObjGetElements(CurrentInterp(), args[1].o, &n, &words) != TCL_OK) return IT_Nil;
    if (n % 2 != 0) return ErrorItem(&args[0], EC_RenameArgs);
    ObjRef hold(args[1].o);  // its elements outlive what reading them may do to it
    View* meta = ViewMeta(view);
    View* names = meta;
    for (int k = 0; k < n; k += 2) {
        int pos = ColumnByName(meta, words[k]);
        if (pos < 0) return Fail("rename: invalid column name");
        Item item;
        item.s = Tcl_GetString(words[k + 1]);
        names = ViewSet(names, pos, 0, item);
        if (!names) return IT_Nil;
    }
    View* renamed = NewView(names);
    if (!renamed) return IT_Nil;
    for (int k = 0; k < ViewWidth(view); ++k) SetViewCol(renamed, k, ViewCols(view)[k]);
    args[0].v = renamed;
    return IT_View;
}

}  // extern "C"
