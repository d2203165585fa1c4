// derived.cpp - positional derived views: step and remap views, column
// maps, and the subcommands that make them.
//
// A step sequence holds its source view in data[0] and start, rate and step
// in data[1..3]; a remap sequence holds its source view in data[0], its row
// map (an int vector) in data[1] and the offset into the map in data[2].
// Each is one level deeper than its source, so a chain of derived views is
// bounded like any other nesting, and reading a cell recurses once a level.
#include "derived.h"

#include <climits>
#include <span>

#include "bounds.h"
#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "vector.h"

namespace {

ItemType StepGetter(int row, Item* cell);
ItemType RemapGetter(int row, Item* cell);

}  // namespace

const SeqType ST_Step = {"step", StepGetter, ReleaseCodes(kDropRef), nullptr, IT_Nil};
const SeqType ST_Remap = {"remap", RemapGetter, ReleaseCodes(kDropRef, kDropRef), nullptr, IT_Nil};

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

// Hands the cell over to column k of the source and reads source row r
// there.  A column position the source does not have (it was changed in
// place since) is out of range like a row.
inline ItemType ReadSource(View* source, int r, Item* cell) {
    int k = cell->c.pos;
    if (k < 0 || k > ViewWidth(source)) return ErrorItem(cell, EC_RowIndex);
    cell->c = ViewCols(source)[k];
    return GetItem(r, cell);
}

ItemType StepGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    View* source = AsView(SlotSeq(seq, 0));
    int64_t size = ViewSize(source);
    // A mutable source may have lost every row since the view was made.
    if (size <= 0) return ErrorItem(cell, EC_RowIndex);
    int64_t start = seq->data[1].i;
    int rate = static_cast<int>(seq->data[2].i);
    int64_t step = seq->data[3].i;
    // Exact in 64 bits: |row / rate| and |step| are below 2^31.  Rows that
    // lie within one size of the source (reverse, a wrapping slice) are
    // brought in range without a division.
    int64_t r = (rate == 1 ? row : row / rate) * step + start;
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
    return ReadSource(source, static_cast<int>(r), cell);
}

// A step view of `rows` rows, which the caller has worked out exactly.
View* MakeStepView(View* view, int64_t rows, int start, int rate, int step) {
    if (!view) return nullptr;
    if (!HasRows(view)) return view;
    int count;
    if (!RowCountFits(rows, &count)) return nullptr;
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

ItemType RemapGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    View* source = AsView(SlotSeq(seq, 0));
    Sequence* map = SlotSeq(seq, 1);
    const int32_t* entries = static_cast<const int32_t*>(map->data[0].p);
    // The view's rows were checked against the map when it was made; the
    // test stays, since operators that own an int vector resize it in place.
    int64_t j = static_cast<int64_t>(row) + seq->data[2].i;
    if (j >= map->count) return ErrorItem(cell, EC_RowIndex);
    int32_t e = entries[j];
    if (e < 0) {
        int64_t back = j + e;
        if (back < 0) return ErrorItem(cell, EC_RowIndex);
        e = entries[back];
        if (e < 0) return ErrorItem(cell, EC_RowIndex);
    }
    return ReadSource(source, e, cell);
}

// The map as an int vector of its own: the column itself when it is one,
// else a copy of its items.  None, with the message, when an item cannot
// be read as an int.
Sequence* MapAsIntVec(Column map) {
    if (!map.seq) return nullptr;
    if (map.pos < 0 && map.seq->type == &ST_Get_i32) return map.seq;
    int n = map.seq->count;
    if (!CheckRows(n, sizeof(int32_t), false)) return nullptr;
    int32_t* values;
    Sequence* vec = NewIntVec(n, &values);
    constexpr int kRun = 4096;
    int32_t scratch[kRun];
    for (int start = 0; start < n; start += kRun) {
        int count = n - start < kRun ? n - start : kRun;
        std::span<const int32_t> run;
        RunFailure failure;
        if (!ReadRun<int32_t>(map, start, count, scratch, &run, &failure)) {
            Item result;
            if (RunFailureResult(failure, IT_Int, &result) == IT_Error) Fail("%s", ErrorItemMessage(result.i));
            return nullptr;
        }
        std::copy(run.begin(), run.end(), values + start);
    }
    return vec;
}

// Marks the views that handlers give back: none with a message is a failure
// of its own, none without one the dispatcher's "invalid view".
ItemType ViewResult(Item* result, View* view) {
    if (!view && !ResultIsEmpty()) return IT_Nil;
    result->v = view;
    return IT_View;
}

}  // namespace

View* StepView(View* view, int count, int start, int rate, int step) {
    return MakeStepView(view, static_cast<int64_t>(count) * rate, start, rate, step);
}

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
    int depth = view->depth + 1;
    if (!CheckNesting(depth)) return nullptr;
    Sequence* seq = NewSequence(count, &ST_Remap, 0);
    seq->data[0].q = KeepSeq(view);  // a new sequence's slots hold no references yet
    seq->data[1].q = KeepSeq(map);
    seq->data[2].i = offset;
    seq->depth = depth;
    return IndirectView(ViewMeta(view), seq);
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
        SetViewCols(result, k, 1, source[pos].seq, source[pos].pos);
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
    SetViewCols(result, 0, 1, col.seq, col.pos);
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
ItemType RepeatCmd_VI(Item args[]) {
    View* view = args[0].v;
    return ViewResult(args, MakeStepView(view, static_cast<int64_t>(ViewSize(view)) * args[1].i, 0, 1, 1));
}

// quelm spread view n: every row n times in a row
ItemType SpreadCmd_VI(Item args[]) { return ViewResult(args, StepView(args[0].v, ViewSize(args[0].v), 0, args[1].i, 1)); }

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
