// runs.cpp - typed, checked runs of column rows: dispatch to a type's span,
// run and gather readers, the getter loops for types without them, ReadRun
// and ColumnValues.
#include "runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "alloc.h"
#include "bounds.h"
#include "report.h"

namespace {

// The item type and the Item member for each value type of a run.
template <typename T>
struct RunTraits;
// Each specialization pairs the item type a getter must return with the member Take reads; the two
// must agree, because GetterLoop tests only kType before it calls Take.
template <>
struct RunTraits<int32_t> {
    static constexpr ItemType kType = IT_Int;
    static int32_t Take(const Item& cell) { return cell.i; }
};
template <>
struct RunTraits<int64_t> {
    static constexpr ItemType kType = IT_Wide;
    static int64_t Take(const Item& cell) { return cell.w; }
};
template <>
struct RunTraits<float> {
    static constexpr ItemType kType = IT_Float;
    static float Take(const Item& cell) { return cell.f; }
};
template <>
struct RunTraits<double> {
    static constexpr ItemType kType = IT_Double;
    static double Take(const Item& cell) { return cell.d; }
};
template <>
struct RunTraits<const char*> {
    static constexpr ItemType kType = IT_String;
    static const char* Take(const Item& cell) { return cell.s; }
};
// Take copies the pointer and the length, not the bytes, so a run of B items is good only while
// the storage behind those items is.
template <>
struct RunTraits<RunBytes> {
    static constexpr ItemType kType = IT_Bytes;
    static RunBytes Take(const Item& cell) { return RunBytes{cell.b.ptr, cell.b.len}; }
};

// The getter loop for one value type: positions 0..count-1 read the rows
// that rowAt gives.
template <typename T, typename RowAt>
bool GetterLoop(Column col, int count, RunIo* io, RowAt rowAt) {
    // Without a getter the request fails at position 0 as IT_Nil, the same mark as a getter that
    // gave nothing, so RunFailureResult words both alike.
    Getter getter = col.seq->getter;
    if (!getter) return RunFail(io, 0, IT_Nil);
    T* out = static_cast<T*>(io->out);
    for (int k = 0; k < count; ++k) {
        Item cell;
        // The getter finds its column in the cell and leaves its result in the same cell, so the
        // column has to be set again for every row.
        cell.c = col;
        ItemType type = getter(rowAt(k), &cell);  // the rows lie inside the column
        // Nothing is converted: an int met in a request for doubles ends the run. cell.i is passed
        // on only for IT_Error, where it holds the error code; for other types it would be part of
        // some value.
        if (type != RunTraits<T>::kType) return RunFail(io, k, type, type == IT_Error ? cell.i : 0);
        out[k] = RunTraits<T>::Take(cell);
    }
    return true;
}

// Picks the loop once per request, so the wanted type is not tested again for each row. rowAt lets
// consecutive and gathered rows share the loops.
template <typename RowAt>
bool GetterLoopByType(Column col, int count, RunIo* io, RowAt rowAt) {
    switch (io->want) {
        case IT_Int: return GetterLoop<int32_t>(col, count, io, rowAt);
        case IT_Wide: return GetterLoop<int64_t>(col, count, io, rowAt);
        case IT_Float: return GetterLoop<float>(col, count, io, rowAt);
        case IT_Double: return GetterLoop<double>(col, count, io, rowAt);
        case IT_String: return GetterLoop<const char*>(col, count, io, rowAt);
        case IT_Bytes: return GetterLoop<RunBytes>(col, count, io, rowAt);
        default: return RunFail(io, 0, IT_Nil);
    }
}

// Takes a row of the column, while RunFail records a position within a request.
bool Refuse(RunFailure* failure, int row, ItemType type, int code) {
    if (failure) *failure = RunFailure{row, type, code};
    return false;
}

}  // namespace

size_t RunValueSize(ItemType want) {
    switch (want) {
        case IT_Int: case IT_Float: return 4;
        case IT_Bytes: return sizeof(RunBytes);
        default: return 8;
    }
}

bool RunFail(RunIo* io, int pos, ItemType type, int code) {
    if (io->failure) *io->failure = RunFailure{pos, type, code};
    return false;
}

// The piece shares the row number buffer and the failure record with the whole request, so pieces
// are read one after another, and a failed piece reports its own position until PieceFailed adds
// the offset. With IT_Int and offset 100 the output starts 400 bytes further on.
RunIo RunPiece(const RunIo* io, int offset) {
    RunIo piece = *io;
    piece.out = static_cast<uint8_t*>(io->out) + static_cast<size_t>(offset) * RunValueSize(io->want);
    return piece;
}

namespace {

// Works from the last position down, as position k takes its value from j <= k (given 0 <= within
// < per): going upwards would overwrite values still to be read. For count 5, within 1, per 2 the
// sources of positions 0 to 4 are 0, 1, 1, 2, 2.
template <typename W>
void SpreadTyped(W* values, int count, int64_t within, int64_t per) {
    if (count <= 0) return;
    int64_t j = (count - 1 + within) / per;     // where position k's value is
    // The remainder tells how many more positions share value j, which saves a division per row.
    // In the example above j starts at 2 with left 1, so positions 4 and 3 take value 2 before j
    // drops to 1.
    int64_t left = (count - 1 + within) % per;  // positions before j moves
    for (int k = count - 1; k >= 0; --k) {
        values[k] = values[j];
        if (left-- == 0) {
            left = per - 1;
            --j;
        }
    }
}

// The __restrict qualifiers promise that the buffers do not overlap; turning one buffer round in
// place is for ReverseValues.
template <typename W>
void CopyReversed(W* __restrict to, const W* __restrict from, int count) {
    for (int k = 0; k < count; ++k) to[k] = from[count - 1 - k];
}

// Values are moved whole: only their width matters.
template <typename Body>
void ByWidth(ItemType want, void* values, Body body) {
    switch (RunValueSize(want)) {
        case 4: body(static_cast<uint32_t*>(values)); break;
        case 8: body(static_cast<uint64_t*>(values)); break;
        default: body(static_cast<RunBytes*>(values)); break;
    }
}

}  // namespace

void ReverseValues(void* values, int count, ItemType want) {
    ByWidth(want, values, [count](auto* v) { std::reverse(v, v + count); });
}

void CopyValuesReversed(void* to, const void* from, int count, ItemType want) {
    ByWidth(want, to, [from, count](auto* v) {
        CopyReversed(v, static_cast<const std::remove_pointer_t<decltype(v)>*>(from), count);
    });
}

void SpreadValues(void* values, int count, int64_t within, int64_t per, ItemType want) {
    ByWidth(want, values, [=](auto* v) { SpreadTyped(v, count, within, per); });
}

bool GetterRun(Column col, int start, int count, RunIo* io) {
    return GetterLoopByType(col, count, io, [start](int k) { return start + k; });
}

bool GetterGather(Column col, int32_t* rows, int count, RunIo* io) {
    return GetterLoopByType(col, count, io, [rows](int k) { return rows[k]; });
}

// None means only that these rows are not held in place as the wanted type; callers then go on to
// ReadRows or ReadChunks, which find out whether the rows can be read at all.
const void* SpanOfRows(Column col, int start, int count, ItemType want) {
    const SeqType* type = col.seq->type;
    return type && type->span ? type->span(col, start, count, want) : nullptr;
}

bool ReadRows(Column col, int start, int count, RunIo* io) {
    const SeqType* type = col.seq->type;
    return type && type->run ? type->run(col, start, count, io) : GetterRun(col, start, count, io);
}

bool GatherRows(Column col, int32_t* rows, int count, RunIo* io) {
    const SeqType* type = col.seq->type;
    return type && type->gather ? type->gather(col, rows, count, io) : GetterGather(col, rows, count, io);
}

bool ReadColumnRows(Column col, int64_t first, int count, RunIo* io) {
    // A column without a sequence counts as having no rows, so a request for rows fails here and
    // an empty one returns before col.seq is used.
    int64_t rows = col.seq ? col.seq->count : 0;
    if (first < 0 || first + count > rows) {
        // Names the first position outside the column: with 10 rows, first 8 and count 5,
        // positions 0 and 1 are rows 8 and 9, so position 2 is reported. When first is already
        // past the end, the max makes it position 0.
        return RunFail(io, first < 0 ? 0 : static_cast<int>(std::max<int64_t>(0, rows - first)), IT_Error, EC_RowIndex);
    }
    if (count == 0) return true;
    if (const void* held = SpanOfRows(col, static_cast<int>(first), count, io->want)) {
        // The caller's buffer must be filled even when the rows are held in place, unlike in
        // ReadRun, which can hand out the span itself.
        std::memcpy(io->out, held, static_cast<size_t>(count) * RunValueSize(io->want));
        return true;
    }
    return ReadRows(col, static_cast<int>(first), count, io);
}

bool GatherColumnRows(Column col, int32_t* rows, int count, RunIo* io) {
    int64_t limit = col.seq ? col.seq->count : 0;
    // All rows are checked before any is gathered, since a gather reader may overwrite the row
    // numbers with those of its source.
    for (int k = 0; k < count; ++k) {
        if (rows[k] < 0 || rows[k] >= limit) return RunFail(io, k, IT_Error, EC_RowIndex);
    }
    return count == 0 || GatherRows(col, rows, count, io);
}

namespace {

// Reads a request that is not held in place, a chunk at a time, into
// scratch.  Apart from ReadRun, so that the row numbers' block is on the
// stack only while it is used.
template <typename T>
[[gnu::noinline]] bool ReadChunks(Column col, int start, int count, T* scratch, RunFailure* failure) {
    int32_t rows[kRunRows];
    RunFailure met;
    return ForEachChunk(count, [&](int done, int n) {
        RunIo io{RunTraits<T>::kType, scratch + done, rows, &met};
        if (ReadRows(col, start + done, n, &io)) return true;
        // met.row counts from the start of the chunk. With start 100, a failure at position 5 of
        // the second chunk (done 4096) is row 4201 of the column.
        return Refuse(failure, start + done + met.row, met.type, met.code);
    });
}

}  // namespace

template <typename T>
bool ReadRun(Column col, int start, int count, T* scratch, std::span<const T>* run, RunFailure* failure) {
    Sequence* seq = col.seq;
    int rows = seq ? seq->count : 0;
    // The tests run in this order so that rows - start cannot be negative, and comparing count
    // with it avoids the overflow that start + count could meet. An empty run at start == rows is
    // allowed.
    if (count < 0 || start < 0 || start > rows || count > rows - start) {
        // A run that begins inside the column and runs past its end is reported at the first
        // missing row: start 8, count 5 of 10 rows gives row 10.
        return Refuse(failure, start < 0 || start >= rows ? start : rows, IT_Error, EC_RowIndex);
    }
    if (count == 0) {
        *run = std::span<const T>();
        return true;
    }
    // The span is asked for the whole request at once; if there is none, every chunk goes through
    // scratch.
    if (const void* held = SpanOfRows(col, start, count, RunTraits<T>::kType)) {
        *run = std::span<const T>(static_cast<const T*>(held), static_cast<size_t>(count));
        return true;
    }
    if (!ReadChunks(col, start, count, scratch, failure)) return false;
    *run = std::span<const T>(scratch, static_cast<size_t>(count));
    return true;
}

// The template's body is in this file only, so other files link to these instantiations. A further
// value type needs a line here as well as its RunTraits.
template bool ReadRun<int32_t>(Column, int, int, int32_t*, std::span<const int32_t>*, RunFailure*);
template bool ReadRun<int64_t>(Column, int, int, int64_t*, std::span<const int64_t>*, RunFailure*);
template bool ReadRun<float>(Column, int, int, float*, std::span<const float>*, RunFailure*);
template bool ReadRun<double>(Column, int, int, double*, std::span<const double>*, RunFailure*);
template bool ReadRun<const char*>(Column, int, int, const char**, std::span<const char* const>*, RunFailure*);
template bool ReadRun<RunBytes>(Column, int, int, RunBytes*, std::span<const RunBytes>*, RunFailure*);

ItemType RunFailureResult(const RunFailure& failure, ItemType wanted, Item* result) {
    if (failure.type == IT_Error) return ErrorItem(result, static_cast<ErrorCode>(failure.code));
    // Indexed by item type, so the names must stay in the order of the enumerators up to IT_View.
    static const char* const kTypeNames[] = {"",       "int",    "wide int", "float", "double",
                                             "string", "bytes",  "object",   "column", "view"};
    const char* name = wanted >= IT_Int && wanted <= IT_View ? kTypeNames[wanted] : "such";
    // Writing a message here would replace the more exact one that the getter left.
    if (failure.type == IT_Nil && !ResultIsEmpty()) return IT_Nil;  // the getter's own message
    return Fail("row %d holds no %s value", failure.row, name);
}

ItemType FailRun(const RunFailure& failure, ItemType wanted) {
    Item result{};
    // An error item comes back as a code without a message, so its text is set here; in the other
    // cases RunFailureResult has left a message already.
    if (RunFailureResult(failure, wanted, &result) == IT_Error) Fail("%s", ErrorItemMessage(result.i));
    return IT_Nil;
}

// ---------------------------------------------------------------------------
// Whole columns read once.

ColumnValues::~ColumnValues() { FreeBlock(owned_); }

namespace {

template <typename T>
bool ReadWhole(Column col, int rows, const void** values, void** owned) {
    // Leaves the values none although the read succeeded, so for an empty column Values() gives
    // none whatever its type.
    if (rows == 0) return true;
    // The column's own storage is borrowed, with nothing in owned, so the column must outlive the
    // use of these values.
    if (const void* held = SpanOfRows(col, 0, rows, RunTraits<T>::kType)) {
        *values = held;
        return true;
    }
    if (!CheckRows(rows, sizeof(T), false)) return false;
    auto* copy = static_cast<T*>(TryAllocBlock(static_cast<size_t>(rows) * sizeof(T)));
    if (!copy) {
        Fail("not enough memory to read a column of %d rows", rows);
        return false;
    }
    *owned = copy;
    RunFailure failure;
    // The block is already recorded in owned, so the destructor frees it when this read fails;
    // values is set only after every row was read, and never points at a half-filled copy.
    if (!ReadChunks(col, 0, rows, copy, &failure)) {
        FailRun(failure, RunTraits<T>::kType);
        return false;
    }
    *values = copy;
    return true;
}

}  // namespace

bool ColumnValues::Read(Column col, int rows, ItemType want) {
    col_ = col;
    // A given type takes the place of the column's own, and the first row that holds another type
    // then fails the read.
    type_ = want != IT_Nil ? want : ColumnItemType(col);
    if (!col.seq || rows < 0 || rows > col.seq->count) {
        Fail("row index out of range");
        return false;
    }
    switch (type_) {
        case IT_Int: return ReadWhole<int32_t>(col, rows, &values_, &owned_);
        case IT_Wide: return ReadWhole<int64_t>(col, rows, &values_, &owned_);
        case IT_Float: return ReadWhole<float>(col, rows, &values_, &owned_);
        case IT_Double: return ReadWhole<double>(col, rows, &values_, &owned_);
        case IT_String: return ReadWhole<const char*>(col, rows, &values_, &owned_);
        case IT_Bytes: return ReadWhole<RunBytes>(col, rows, &values_, &owned_);
        default: return true;  // cell by cell
    }
}
