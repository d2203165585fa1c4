// runs.h - reading many rows of a column at once, typed and checked.
//
// Operators that walk a column (row maps, sorts, hashes, joins, the writer)
// read it a run of rows at a time instead of a getter call per cell.  Every
// type of sequence can say how it reads runs, through three capabilities of
// its type record (sequence.h):
//  - span: rows held in place as an array of the wanted values (a native
//    vector's own storage, or a contiguous slice of one), or none;
//  - run: consecutive rows into a buffer (a decode loop for packed, sub-byte,
//    byte-swapped and iota columns; pieces of the source for contiguous
//    steps; a gather of the source's rows for remaps and strided steps);
//  - gather: rows picked by number into a buffer.  Derived types rewrite the
//    row numbers in place into their source's rows and gather from the
//    source, so a chain of derived views needs no buffer per level.
// A type without them is read through its getter, row by row.
//
// The rows asked for must lie inside the column and every item must have
// the wanted type, so no operator reads past an allocation or takes an item
// of one type for another.  Reading runs no script and changes nothing, so a
// run reader may look at its source's row count and width once per call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "sequence.h"

// Runs are read in chunks of at most this many rows; a chunk's row numbers
// and values fit on the stack.
constexpr int kRunRows = 4096;

// What a failed read met: a row that could not be taken (the first such row
// of a run read in order), and what its getter gave there (IT_Error with
// the error item's code).
struct RunFailure {
    int row = -1;
    ItemType type = IT_Nil;
    int code = 0;
};

// A B item in a run.
struct RunBytes {
    const uint8_t* ptr;
    int64_t len;
};

// One request to a run or gather reader.  Positions in the request count
// from 0; a failure records the position, which the caller turns into a row.
struct RunIo {
    ItemType want;        // I, L, F, D, S or B
    void* out;            // room for the request's values
    int32_t* rows;        // room for as many row numbers, the reader's to use
    RunFailure* failure;  // where the first failure goes
};

// The bytes one value of a run takes: int32_t, int64_t, float, double,
// const char* or RunBytes.
size_t RunValueSize(ItemType want);

// The three reads by a column's type, for readers that pass a request on to
// their source.  The rows must lie inside col; counts are at most kRunRows
// for ReadRows and GatherRows.
const void* SpanOfRows(Column col, int start, int count, ItemType want);
bool ReadRows(Column col, int start, int count, RunIo* io);
bool GatherRows(Column col, int32_t* rows, int count, RunIo* io);

// The same for readers that pass on rows they worked out themselves: the
// rows are checked against the column first (a failure names the first
// position outside it), then read; none of the column is read through a
// bad row.
bool ReadColumnRows(Column col, int64_t first, int count, RunIo* io);
bool GatherColumnRows(Column col, int32_t* rows, int count, RunIo* io);

// Records a failure at a position of the request; returns false.
bool RunFail(RunIo* io, int pos, ItemType type, int code = 0);
// The request `offset` values into io's buffer, for a piece of it.
RunIo RunPiece(const RunIo* io, int offset);
// Moves a failure that a piece recorded to its place in the whole request.
inline bool PieceFailed(RunIo* io, int offset) {
    if (io->failure) io->failure->row += offset;
    return false;
}

// Turns the first count values of a run buffer round, in place.
void ReverseValues(void* values, int count, ItemType want);
// Copies count values in the opposite order.
void CopyValuesReversed(void* to, const void* from, int count, ItemType want);
// Spreads the values at the front of a run buffer out in place, so that
// position k holds what position (k + within) / per held.
void SpreadValues(void* values, int count, int64_t within, int64_t per, ItemType want);

// The getter loops that types without readers of their own are read with.
bool GetterRun(Column col, int start, int count, RunIo* io);
bool GetterGather(Column col, int32_t* rows, int count, RunIo* io);

// Reads rows [start, start + count) of col as values of T: int32_t (I items),
// int64_t (L), float (F), double (D), const char* (S) or RunBytes (B).  On
// success *run holds count values, in the column's storage or in scratch
// (room for count values); the span stays valid while the column and
// scratch do.  False, with *failure filled when given, when the rows lie
// outside the column or a row holds another type of item.
template <typename T>
bool ReadRun(Column col, int start, int count, T* scratch, std::span<const T>* run, RunFailure* failure = nullptr);

// Calls body(start, count) for the chunks of at most kRunRows rows that
// make up rows [0, rows), in order, while it returns true; returns whether
// every call did.
template <typename Body>
bool ForEachChunk(int rows, Body&& body) {
    for (int start = 0; start < rows; start += kRunRows) {
        if (!body(start, std::min(kRunRows, rows - start))) return false;
    }
    return true;
}

// Calls body(start, run) with the values of rows [0, rows) of col, a chunk
// at a time; false, with *failure filled when given, at the first row that
// cannot be read as a T (body is not called for its chunk).
template <typename T, typename Body>
bool ForEachRun(Column col, int rows, Body&& body, RunFailure* failure = nullptr) {
    T scratch[kRunRows];
    return ForEachChunk(rows, [&](int start, int count) {
        std::span<const T> run;
        if (!ReadRun<T>(col, start, count, scratch, &run, failure)) return false;
        body(start, run);
        return true;
    });
}

// The result a handler gives for a failed read: the error item itself, or a
// message naming the row (an empty result after a getter that reported
// nothing gets one).
ItemType RunFailureResult(const RunFailure& failure, ItemType wanted, Item* result);
// The same as a message in the current interpreter, for callers that give
// no item back; returns IT_Nil.
ItemType FailRun(const RunFailure& failure, ItemType wanted);

// The values of a whole column, read once, for operators that visit its
// cells again and again (sorts, hashes, joins, aggregates).  A column that
// holds its values in place is used as it is; any other is copied into a
// block of its own.  Columns whose items cannot be read in runs (views,
// Tcl values, rows of mixed types) are left to the operator, cell by cell.
class ColumnValues {
  public:
    ColumnValues() = default;
    ~ColumnValues();
    ColumnValues(const ColumnValues&) = delete;
    ColumnValues& operator=(const ColumnValues&) = delete;

    // Reads rows [0, rows) of col, which must have that many, as values of
    // the column's item type, or of `want` when that is given (a column
    // whose rows may differ, read as the type its view's letter names).
    // False with the message in the current interpreter when memory lacks
    // or a cell cannot be read as that type; true, with Values() none, for
    // a column that is not read in runs.
    bool Read(Column col, int rows, ItemType want = IT_Nil);

    // The item type of every row (IT_Nil when the rows may differ).
    ItemType Type() const { return type_; }
    // Value r of the column as T (the type that matches Type()), or none.
    template <typename T>
    const T* Values() const {
        return static_cast<const T*>(values_);
    }
    Column Col() const { return col_; }

  private:
    Column col_{nullptr, -1};
    ItemType type_ = IT_Nil;
    const void* values_ = nullptr;
    void* owned_ = nullptr;  // the copy, when one was made
};
