// runs.h - reading a run of rows of a column at once, typed and checked.
//
// Operators that walk a column (row maps, sorts, hashes, joins) read it a
// run of rows at a time instead of a getter call per cell.  A column that is
// a plain vector of the wanted type in native order hands out a span of its
// own storage; any other column (a derived view's, a mapped file's in the
// other byte order, an iota column) is read through its getter into the
// caller's scratch block.  The rows must lie inside the column and every
// item must have the wanted type, so no operator reads past an allocation
// or takes an item of one type for another.
#pragma once

#include <span>

#include "sequence.h"

// What a failed read met: the first row that could not be taken, and what
// its getter gave there (IT_Error with the error item's code).
struct RunFailure {
    int row = -1;
    ItemType type = IT_Nil;
    int code = 0;
};

// Reads rows [start, start + count) of col as values of T: int32_t (I items),
// int64_t (L), float (F), double (D) or const char* (S).  On success *run
// holds count values, in the column's storage or in scratch (room for count
// values); the span stays valid while the column and scratch do.  False,
// with *failure filled when given, when the rows lie outside the column or
// a row holds another type of item.
template <typename T>
bool ReadRun(Column col, int start, int count, T* scratch, std::span<const T>* run, RunFailure* failure = nullptr);

// The result a handler gives for a failed read: the error item itself, or a
// message naming the row (an empty result after a getter that reported
// nothing gets one).
ItemType RunFailureResult(const RunFailure& failure, ItemType wanted, Item* result);
