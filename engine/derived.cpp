// derived.cpp - positional derived views: step and remap views, column
// maps, and the subcommands that make them.
//
// A step sequence holds its source view in data[0] and start, rate and step
// in data[1..3]; a remap sequence holds its source view in data[0], its row
// map (an int vector) in data[1] and the offset into the map in data[2].
// Each is one level deeper than its source, so a chain of derived views is
// bounded like any other nesting, and reading a cell recurses once a level.
//
// Invariants kept where the views are made:
//  1. Every entry of a remap view's map leads to a row of its source, unless
//     the source is a mutable view, whose rows may change afterwards: a view
//     never holds a cell that cannot be read, so its string form and its
//     cells always agree.
//  2. A derived view of a derived view that can be described by one row
//     function is made over the inner view's source: a step of a step stays
//     a step, a remap of a step or of a remap becomes one map.  Over a
//     mutable source this is not done, since a step reads its source's
//     current size.
// Readers still check every source row against its column, once per run:
// a source column may be shorter than its view, and a mutable source may
// have lost rows since.
#include "derived.h"

#include <climits>
#include <cstring>
#include <span>

#include "bounds.h"
#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "vector.h"

namespace {

ItemType StepGetter(int row, Item* cell);
ItemType RemapGetter(int row, Item* cell);
const void* StepSpan(Column col, int start, int count, ItemType want);
bool StepRun(Column col, int start, int count, RunIo* io);
bool StepGather(Column col, int32_t* rows, int count, RunIo* io);
bool RemapRun(Column col, int start, int count, RunIo* io);
bool RemapGather(Column col, int32_t* rows, int count, RunIo* io);
ItemType SourceItems(Column col);

}  // namespace

const SeqType ST_Step = {"step", StepGetter, ReleaseCodes(kDropRef), nullptr, IT_Nil,
                         StepSpan, StepRun, StepGather, SourceItems};
const SeqType ST_Remap = {"remap", RemapGetter, ReleaseCodes(kDropRef, kDropRef), nullptr, IT_Nil,
                          nullptr, RemapRun, RemapGather, SourceItems};

bool RowCountFits(int64_t rows, int* count) {
    if (rows < 0 || rows > INT32_MAX) {
        Fail("invalid row count %lld", static_cast<long long>(rows));
        return false;
    }
    *count = static_cast<int>(rows);
    return true;
}

namespace {

bool HasRows(View* view) { return ViewSize(view) > 0; }

inline View* DerivedSource(const Sequence* seq) { return AsView(SlotSeq(seq, 0)); }


ItemType SourceItems(Column col) { return ColumnItemType(ViewColumnAt(DerivedSource(col.seq), col.pos)); }

// Hands the cell over to column k of the source and reads source row r
// there; GetItem checks r against that column.
inline ItemType ReadSource(View* source, int r, Item* cell) {
    Column col = ViewColumnAt(source, cell->c.pos);
    if (!col.seq) return ErrorItem(cell, EC_RowIndex);
    cell->c = col;
    return GetItem(r, cell);
}

// The view is exactly a row-picking view made by `type`: every column entry
// is {its sequence, k}, as IndirectView makes them.
Sequence* PickedBy(View* view, const SeqType* type) {
    Sequence* seq = ViewCols(view)[0].seq;
    if (!seq || seq->type != type) return nullptr;
    int width = ViewWidth(view);
    for (int k = 0; k < width; ++k) {
        if (ViewCols(view)[k].seq != seq || ViewCols(view)[k].pos != k) return nullptr;
    }
    return seq;
}

// ---------------------------------------------------------------------------
// Step views.

// The source row of each row of a step sequence, for a source of `size`
// rows: ((i / rate) * step + start) mod size, exact in 64 bits (|i / rate|
// and |step| are below 2^31).
struct StepRows {
    int64_t size, start, rate, step;

    StepRows(const Sequence* seq, int64_t sourceSize)
        : size(sourceSize), start(seq->data[1].i), rate(seq->data[2].i), step(seq->data[3].i) {}

    int64_t At(int64_t i) const {
        int64_t r = (rate == 1 ? i : i / rate) * step + start;
        // Rows within one size of the source (reverse, a wrapping slice) are
        // brought in range without a division.
        if (r < 0) {
            r += size;
            if (r < 0) {
                r %= size;
                if (r < 0) r += size;
            }
        } else if (r >= size) {
            r -= size;
            if (r >= size) r %= size;
        }
        return r;
    }
    // What the source row moves by when i / rate moves by one, in 0..size-1.
    int64_t Delta() const {
        int64_t d = (rate > 0 ? step : -step) % size;
        return d < 0 ? d + size : d;
    }
    // Consecutive rows read consecutive source rows, wrapping at the end.
    bool Contiguous() const { return rate == 1 && Delta() == 1 % size; }
};

ItemType StepGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    View* source = DerivedSource(seq);
    int64_t size = ViewSize(source);
    // A mutable source may have lost every row since the view was made.
    if (size <= 0) return ErrorItem(cell, EC_RowIndex);
    return ReadSource(source, static_cast<int>(StepRows(seq, size).At(row)), cell);
}

// What a step or remap reader needs of its source, looked up once per call.
struct SourceOf {
    Column col;    // column k of the source view
    int64_t size;  // the source view's rows
    int64_t rows;  // the rows of that column, which every source row must be below

    bool Open(Column derived, RunIo* io) {
        View* source = DerivedSource(derived.seq);
        col = ViewColumnAt(source, derived.pos);
        size = ViewSize(source);
        rows = col.seq ? col.seq->count : 0;
        return col.seq ? true : RunFail(io, 0, IT_Error, EC_RowIndex);
    }
};

const void* StepSpan(Column col, int start, int count, ItemType want) {
    View* source = DerivedSource(col.seq);
    Column src = ViewColumnAt(source, col.pos);
    int64_t size = ViewSize(source);
    if (!src.seq || size <= 0) return nullptr;
    StepRows steps(col.seq, size);
    if (!steps.Contiguous()) return nullptr;
    int64_t r = steps.At(start);
    if (r + count > size || r + count > src.seq->count) return nullptr;  // wraps, or runs short
    return SpanOfRows(src, static_cast<int>(r), count, want);
}

// Reads `count` consecutive source rows from r on into the request,
// wrapping at the end of the source: each piece as the source reads it.
bool ReadWrapping(const SourceOf& src, int64_t r, int count, RunIo* io) {
    for (int done = 0; done < count; r = 0) {
        int len = static_cast<int>(std::min<int64_t>(count - done, src.size - r));
        RunIo piece = RunPiece(io, done);
        if (!ReadColumnRows(src.col, r, len, &piece)) return PieceFailed(io, done);
        done += len;
    }
    return true;
}

// The same rows from r down, wrapping below row 0: each piece read in the
// source's order, then turned round.
bool ReadWrappingDown(const SourceOf& src, int64_t r, int count, RunIo* io) {
    for (int done = 0; done < count; r = src.size - 1) {
        int len = static_cast<int>(std::min<int64_t>(count - done, r + 1));
        RunIo piece = RunPiece(io, done);
        int64_t low = r - len + 1;
        const void* held = r < src.rows ? SpanOfRows(src.col, static_cast<int>(low), len, io->want) : nullptr;
        if (held) {
            CopyValuesReversed(piece.out, held, len, io->want);
            done += len;
            continue;
        }
        if (!ReadWrapping(src, low, len, &piece)) {
            // Positions count from the other end of the piece.
            if (io->failure) io->failure->row = len - 1 - io->failure->row;
            return PieceFailed(io, done);
        }
        ReverseValues(piece.out, len, io->want);
        done += len;
    }
    return true;
}

bool StepRun(Column col, int start, int count, RunIo* io) {
    SourceOf src;
    if (!src.Open(col, io)) return false;
    if (src.size <= 0) return RunFail(io, 0, IT_Error, EC_RowIndex);
    StepRows steps(col.seq, src.size);
    int64_t r = steps.At(start);
    int64_t delta = steps.Delta();
    int64_t per = steps.rate < 0 ? -steps.rate : steps.rate;
    if (per == 1 && delta == 1 % src.size) return ReadWrapping(src, r, count, io);
    if (per == 1 && delta == src.size - 1) return ReadWrappingDown(src, r, count, io);
    int64_t within = start % per;  // rows left before i / rate moves
    if (delta == 1 % src.size) {
        // Each source row `per` times in a row: the source rows once, at
        // the front, then spread out from the back, so that no value is
        // overwritten before it is copied.
        int distinct = static_cast<int>((within + count + per - 1) / per);
        if (!ReadWrapping(src, r, distinct, io)) return false;
        SpreadValues(io->out, count, within, per, io->want);
        return true;
    }
    // Any other order: the source rows, then one gather.
    for (int k = 0; k < count; ++k) {
        if (r >= src.rows) return RunFail(io, k, IT_Error, EC_RowIndex);
        io->rows[k] = static_cast<int32_t>(r);
        if (++within == per) {
            within = 0;
            r += delta;
            if (r >= src.size) r -= src.size;
        }
    }
    return GatherRows(src.col, io->rows, count, io);
}

bool StepGather(Column col, int32_t* rows, int count, RunIo* io) {
    SourceOf src;
    if (!src.Open(col, io)) return false;
    if (src.size <= 0) return RunFail(io, 0, IT_Error, EC_RowIndex);
    StepRows steps(col.seq, src.size);
    for (int k = 0; k < count; ++k) {
        int64_t r = steps.At(rows[k]);
        if (r >= src.rows) return RunFail(io, k, IT_Error, EC_RowIndex);
        rows[k] = static_cast<int32_t>(r);
    }
    return GatherRows(src.col, rows, count, io);
}

// A step sequence over `view` of `count` rows (the caller checked it).
View* NewStepView(View* view, int count, int64_t start, int64_t rate, int64_t step) {
    int depth = view->depth + 1;
    if (!CheckNesting(depth)) return nullptr;
    Sequence* seq = NewSequence(count, &ST_Step, 0);
    seq->data[0].q = KeepSeq(view);  // a new sequence's slots hold no references yet
    seq->data[1].i = start;
    seq->data[2].i = rate;
    seq->data[3].i = step;
    seq->depth = depth;
    return IndirectView(ViewMeta(view), seq);
}

// A step of a step: when the inner view reads its source in the plain
// order (rate 1) and the outer one never wraps around the inner view's
// rows, source row ((i / rate) * d + c) of the inner view is source row
// a + ((i / rate) * d + c) * b of the inner source, mod its size: one step
// of `rows` rows over the inner source.  False when that does not hold;
// true with the view made in *result (none on failure) when it does.
bool ComposeStep(View* view, int rows, int64_t start, int64_t rate, int64_t step, View** result) {
    Sequence* inner = PickedBy(view, &ST_Step);
    if (!inner || rows <= 0) return false;
    View* source = DerivedSource(inner);
    int64_t size = ViewSize(source);
    if (inner->data[2].i != 1 || IsMutableView(source) || size <= 0) return false;
    // The outer rows run monotonically from its row 0 to its last row; with
    // the start brought into the inner view's rows, none may wrap.
    int64_t innerRows = inner->count;
    start %= innerRows;
    if (start < 0) start += innerRows;
    int64_t last = (rows - 1) / rate * step + start;
    if (last < 0 || last >= innerRows) return false;
    auto mod = [size](int64_t v) {
        v %= size;
        return v < 0 ? v + size : v;
    };
    int64_t b = mod(inner->data[3].i);
    int64_t newStart = mod(mod(inner->data[1].i) + mod(start) * b % size);
    int64_t newStep = mod(step) * b % size;
    // Every row of the source, in order: the source itself stands for them.
    bool whole = newStart == 0 && newStep == 1 % size && rate == 1 && rows == size;
    *result = whole ? source : NewStepView(source, rows, newStart, rate, newStep);
    return true;
}

// A step view of `rows` rows, which the caller has worked out exactly.
View* MakeStepView(View* view, int64_t rows, int start, int rate, int step) {
    if (!view) return nullptr;
    if (!HasRows(view)) return view;
    int count;
    if (!RowCountFits(rows, &count)) return nullptr;
    View* composed;
    if (ComposeStep(view, count, start, rate, step, &composed)) return composed;
    return NewStepView(view, count, start, rate, step);
}

// ---------------------------------------------------------------------------
// Remap views.


// Entry j of a row map: e >= 0 is a row, e < 0 refers to the entry e places
// back, which must itself be a row.  -1 when it leads to none.
inline int32_t MapRow(const int32_t* entries, int64_t length, int64_t j) {
    if (j < 0 || j >= length) return -1;
    int32_t e = entries[j];
    if (e >= 0) return e;
    int64_t back = j + e;
    if (back < 0) return -1;
    e = entries[back];
    return e >= 0 ? e : -1;
}

inline const int32_t* MapEntries(const Sequence* map) { return static_cast<const int32_t*>(map->data[0].p); }

ItemType RemapGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    Sequence* map = SlotSeq(seq, 1);
    int32_t e = MapRow(MapEntries(map), map->count, static_cast<int64_t>(row) + seq->data[2].i);
    if (e < 0) return ErrorItem(cell, EC_RowIndex);
    return ReadSource(DerivedSource(seq), e, cell);
}

// The values of the source rows that map entries lead to, taken straight
// from the source column's storage: W is a value of the request's width.
template <typename W, typename RowOf>
bool GatherHeld(const W* __restrict held, int64_t rows, int count, RunIo* io, RowOf rowOf) {
    auto* __restrict out = static_cast<W*>(io->out);
    for (int k = 0; k < count; ++k) {
        int32_t e = rowOf(k);
        if (e < 0 || e >= rows) return RunFail(io, k, IT_Error, EC_RowIndex);
        out[k] = held[e];
    }
    return true;
}

// Source rows of the map entries at offset + positionAt(k), checked against
// the source column.  A source that holds its values in place is read
// straight from its storage; any other gets the rows, into `rows`, and is
// read as one piece when they are consecutive, else gathered.
template <typename PositionAt>
bool RemapRead(Column col, int count, RunIo* io, int32_t* rows, PositionAt positionAt) {
    SourceOf src;
    if (!src.Open(col, io)) return false;
    Sequence* map = SlotSeq(col.seq, 1);
    const int32_t* entries = MapEntries(map);
    int64_t length = map->count;
    int64_t offset = col.seq->data[2].i;
    auto rowOf = [&](int k) { return MapRow(entries, length, offset + positionAt(k)); };
    if (const void* held = src.rows > 0 ? SpanOfRows(src.col, 0, static_cast<int>(src.rows), io->want) : nullptr) {
        switch (RunValueSize(io->want)) {
            case 4: return GatherHeld(static_cast<const uint32_t*>(held), src.rows, count, io, rowOf);
            case 8: return GatherHeld(static_cast<const uint64_t*>(held), src.rows, count, io, rowOf);
            default: return GatherHeld(static_cast<const RunBytes*>(held), src.rows, count, io, rowOf);
        }
    }
    bool consecutive = true;
    for (int k = 0; k < count; ++k) {
        int32_t e = rowOf(k);
        if (e < 0 || e >= src.rows) return RunFail(io, k, IT_Error, EC_RowIndex);
        rows[k] = e;
        consecutive = consecutive && e == rows[0] + k;
    }
    if (!consecutive) return GatherRows(src.col, rows, count, io);
    if (const void* held = SpanOfRows(src.col, rows[0], count, io->want)) {
        std::memcpy(io->out, held, static_cast<size_t>(count) * RunValueSize(io->want));
        return true;
    }
    return ReadRows(src.col, rows[0], count, io);
}

bool RemapRun(Column col, int start, int count, RunIo* io) {
    return RemapRead(col, count, io, io->rows, [start](int k) { return static_cast<int64_t>(start) + k; });
}

bool RemapGather(Column col, int32_t* rows, int count, RunIo* io) {
    return RemapRead(col, count, io, rows, [rows](int k) { return static_cast<int64_t>(rows[k]); });
}

// A remap of a step or of a remap: the source row of every entry, through
// the inner view's own rows, as one new map over the inner view's source.
// False when the inner view is neither, or its source is mutable; true with
// the view made in *result (none on failure) when it is.
bool ComposeRemap(View* view, const Sequence* map, int offset, int count, View** result) {
    Sequence* step = PickedBy(view, &ST_Step);
    Sequence* remap = step ? nullptr : PickedBy(view, &ST_Remap);
    Sequence* inner = step ? step : remap;
    if (!inner) return false;
    View* source = DerivedSource(inner);
    int64_t size = ViewSize(source);
    if (IsMutableView(source) || size <= 0) return false;
    int32_t* rows;
    Sequence* composed = NewIntVec(count, &rows);
    const int32_t* entries = MapEntries(map);
    if (step) {
        StepRows steps(step, size);
        for (int k = 0; k < count; ++k) {
            rows[k] = static_cast<int32_t>(steps.At(MapRow(entries, map->count, static_cast<int64_t>(offset) + k)));
        }
    } else {
        Sequence* innerMap = SlotSeq(remap, 1);
        int64_t innerOffset = remap->data[2].i;
        for (int k = 0; k < count; ++k) {
            int32_t e = MapRow(entries, map->count, static_cast<int64_t>(offset) + k);
            rows[k] = MapRow(MapEntries(innerMap), innerMap->count, innerOffset + e);
            if (rows[k] < 0) return false;  // an inner entry that leads nowhere: keep both
        }
    }
    *result = NewRemapView(source, composed, 0, count);
    return true;
}

}  // namespace

// The map as an int vector of its own: the column itself when it is one,
// else a copy of its items.  None, with the message, when an item cannot
// be read as an int.
Sequence* MapAsIntVec(Column map) {
    if (!map.seq) return nullptr;
    if (map.pos < 0 && IsIntVector(map.seq)) return map.seq;
    int n = map.seq->count;
    if (!CheckRows(n, sizeof(int32_t), false)) return nullptr;
    int32_t* values;
    Sequence* vec = NewIntVec(n, &values);
    RunFailure failure;
    bool read = ForEachRun<int32_t>(map, n, [values](int start, std::span<const int32_t> run) {
        std::copy(run.begin(), run.end(), values + start);
    }, &failure);
    if (!read) {
        FailRun(failure, IT_Int);
        return nullptr;
    }
    return vec;
}

// True when every entry of map[offset, offset + count) leads to a row below
// size; otherwise false with a message that names the first that does not.
bool MapFits(const Sequence* map, int offset, int count, int64_t size) {
    const int32_t* entries = MapEntries(map);
    for (int k = 0; k < count; ++k) {
        int64_t j = static_cast<int64_t>(offset) + k;
        int32_t e = MapRow(entries, map->count, j);
        if (e >= 0 && e < size) continue;
        if (entries[j] >= 0) {
            Fail("row map entry %lld is %d, outside a view of %lld rows", static_cast<long long>(j), entries[j],
                 static_cast<long long>(size));
        } else {
            Fail("row map entry %lld is %d, which leads to no row", static_cast<long long>(j), entries[j]);
        }
        return false;
    }
    return true;
}

View* StepView(View* view, int count, int start, int rate, int step) {
    return MakeStepView(view, static_cast<int64_t>(count) * rate, start, rate, step);
}

View* NewRemapView(View* view, Sequence* map, int offset, int count) {
    int depth = view->depth + 1;
    if (!CheckNesting(depth)) return nullptr;
    Sequence* seq = NewSequence(count, &ST_Remap, 0);
    seq->data[0].q = KeepSeq(view);  // a new sequence's slots hold no references yet
    seq->data[1].q = KeepSeq(map);
    seq->data[2].i = offset;
    seq->depth = depth;
    return IndirectView(ViewMeta(view), seq);
}

ItemType ViewResult(Item* result, View* view) {
    if (!view && !ResultIsEmpty()) return IT_Nil;
    result->v = view;
    return IT_View;
}

View* RepeatView(View* view, int n) {
    return view ? MakeStepView(view, static_cast<int64_t>(ViewSize(view)) * n, 0, 1, 1) : nullptr;
}

View* SpreadView(View* view, int n) { return view ? StepView(view, ViewSize(view), 0, n, 1) : nullptr; }

View* FirstView(View* view, int n) {
    if (!view || n >= ViewSize(view)) return view;
    return StepView(view, n, 0, 1, 1);
}

View* LastView(View* view, int n) {
    if (!view) return nullptr;
    int size = ViewSize(view);
    if (n >= size) return view;
    return StepView(view, n, n < 0 ? 0 : size - n, 1, 1);
}

View* TakeView(View* view, int n) {
    if (n >= 0) return StepView(view, n, 0, 1, 1);
    return MakeStepView(view, -static_cast<int64_t>(n), -1, 1, -1);
}

View* RemapSubview(View* view, Column mapColumn, int offset, int count) {
    if (!view) return nullptr;
    Sequence* map = MapAsIntVec(mapColumn);
    if (!map) return nullptr;
    int length = map->count;
    if (offset < 0 || offset > length) {
        Fail("offset %d is outside a row map of %d entries", offset, length);
        return nullptr;
    }
    if (count < 0) count = length - offset;
    if (count > length - offset) {
        Fail("%d rows from offset %d are more than a row map of %d entries holds", count, offset, length);
        return nullptr;
    }
    if (ViewWidth(view) == 0) return NoColumnView(count);
    if (!IsMutableView(view) && !MapFits(map, offset, count, ViewSize(view))) return nullptr;
    View* composed;
    if (!IsMutableView(view) && count > 0 && ComposeRemap(view, map, offset, count, &composed)) return composed;
    return NewRemapView(view, map, offset, count);
}

View* ColMapView(View* view, Sequence* columns) {
    if (!view || !columns) return nullptr;
    int n = columns->count;
    if (n == 0) return NoColumnView(ViewSize(view));
    View* meta = RemapSubview(ViewMeta(view), SeqAsCol(columns), 0, n);
    View* result = meta ? NewView(meta) : nullptr;
    if (!result) return nullptr;
    const int32_t* positions = static_cast<const int32_t*>(columns->data[0].p);
    Column* source = ViewCols(view);
    for (int k = 0; k < n; ++k) {
        int pos = positions[k];
        if (pos < 0 || pos >= ViewWidth(view)) {
            Fail("column index out of range");
            return nullptr;
        }
        SetViewCol(result, k, source[pos]);
    }
    return result;
}

View* ColOmitView(View* view, Sequence* columns) {
    if (!view || !columns) return nullptr;
    int width = ViewWidth(view);
    int32_t* keep;
    Sequence* kept = NewIntVec(width, &keep);
    const int32_t* listed = static_cast<const int32_t*>(columns->data[0].p);
    for (int k = 0; k < columns->count; ++k) {
        if (listed[k] >= 0 && listed[k] < width) keep[listed[k]] = 1;
    }
    int n = 0;
    for (int pos = 0; pos < width; ++pos) {
        if (!keep[pos]) keep[n++] = pos;
    }
    kept->count = n;
    return ColMapView(view, kept);
}

View* OneColView(View* view, int position) {
    if (!view) return nullptr;
    if (position < 0 || position >= ViewWidth(view)) {
        Fail("column index out of range");
        return nullptr;
    }
    View* meta = StepView(ViewMeta(view), 1, position, 1, 1);
    View* result = meta ? NewView(meta) : nullptr;
    if (!result) return nullptr;
    Column col = ViewCols(view)[position];
    SetViewCol(result, 0, col);
    return result;
}

// ---------------------------------------------------------------------------
// Subcommands.

extern "C" {

// quelm step view count start rate step
ItemType StepCmd_VIIII(Item args[]) {
    return ViewResult(args, StepView(args[0].v, args[1].i, args[2].i, args[3].i, args[4].i));
}

// quelm repeat view n: the whole view n times over
ItemType RepeatCmd_VI(Item args[]) { return ViewResult(args, RepeatView(args[0].v, args[1].i)); }

// quelm spread view n: every row n times in a row
ItemType SpreadCmd_VI(Item args[]) { return ViewResult(args, SpreadView(args[0].v, args[1].i)); }

// quelm reverse view
ItemType ReverseCmd_V(Item args[]) { return ViewResult(args, StepView(args[0].v, ViewSize(args[0].v), -1, 1, -1)); }

// quelm slice view start step count
ItemType SliceCmd_VIII(Item args[]) {
    return ViewResult(args, StepView(args[0].v, args[3].i, args[1].i, 1, args[2].i));
}

// quelm first view n / last view n / take view n
ItemType FirstCmd_VI(Item args[]) { return ViewResult(args, FirstView(args[0].v, args[1].i)); }
ItemType LastCmd_VI(Item args[]) { return ViewResult(args, LastView(args[0].v, args[1].i)); }
ItemType TakeCmd_VI(Item args[]) { return ViewResult(args, TakeView(args[0].v, args[1].i)); }

// quelm remap view map
ItemType RemapCmd_Vi(Item args[]) { return ViewResult(args, RemapSubview(args[0].v, args[1].c, 0, -1)); }

// quelm remapsub view map offset count
ItemType RemapSubCmd_ViII(Item args[]) {
    return ViewResult(args, RemapSubview(args[0].v, args[1].c, args[2].i, args[3].i));
}

// quelm countview n: n rows, no columns
ItemType CountViewCmd_I(Item args[]) {
    int count;
    if (!RowCountFits(args[0].i, &count)) return IT_Nil;
    return ViewResult(args, NoColumnView(count));
}

// quelm iota n: the column 0 1 ... n-1
ItemType IotaCmd_I(Item args[]) {
    int count;
    if (!RowCountFits(args[0].i, &count)) return IT_Nil;
    args[0].c = NewIotaColumn(count);
    return IT_Column;
}

// quelm colmap view columns / colomit view columns / onecol view column
ItemType ColMapCmd_Vn(Item args[]) { return ViewResult(args, ColMapView(args[0].v, args[1].c.seq)); }
ItemType ColOmitCmd_Vn(Item args[]) { return ViewResult(args, ColOmitView(args[0].v, args[1].c.seq)); }
ItemType OneColCmd_VN(Item args[]) { return ViewResult(args, OneColView(args[0].v, args[1].i)); }

// quelm namecol view: one column "name" of the view's column names
ItemType NameColCmd_V(Item args[]) { return ViewResult(args, OneColView(ViewMeta(args[0].v), 0)); }

}  // extern "C"
