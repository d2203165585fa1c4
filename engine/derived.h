// derived.h - views that present rows and columns of another view by
// position, without copying a value.
//
// A row-picking view (step, remap) is one derived sequence whose getter
// works out the source row of each result row and lets the source column's
// own getter answer; IndirectView wraps it into a view with the source's
// meta view.  A column-picking view (colmap, colomit, onecol) is a plain view
// whose column entries are copies of the source's entries.
//
// Row counts are checked where the view is made: a count below 0 or beyond
// 2^31-1 fails with "invalid row count N", and a row map must cover every
// row the view reads.  Every operation returns none, with the message in the
// current interpreter, when it fails; one whose result would equal its
// source returns the source itself.
#pragma once

#include <cstdint>

#include "view.h"

extern const SeqType ST_Step, ST_Remap;

// Rows read as ((i / rate) * step + start) mod size of the source, for
// i below count * rate (the exact product, which must be a row count).
View* StepView(View* view, int count, int start, int rate, int step);
// The whole view n times over; every row n times in a row.
View* RepeatView(View* view, int n);
View* SpreadView(View* view, int n);
// The first or last n rows; the source itself when n is at least its size.
View* FirstView(View* view, int n);
View* LastView(View* view, int n);
// n >= 0: the first n rows, cycling past the end; n < 0: the last -n rows in
// reverse order, cycling backwards.
View* TakeView(View* view, int n);

// A view of `count` rows read through map[offset ...]: an entry e >= 0 is a
// source row, an entry e < 0 refers to the entry e positions back, which
// must itself be a row.  A count below 0 takes the rest of the map from
// offset on.  The map may be any int column; one that is not an int vector
// is copied into one first.  None when the map is none.
View* RemapSubview(View* view, Column map, int offset, int count);

// The remap view itself, for a caller that has checked what RemapSubview
// checks: an int vector `map` covering [offset, offset + count), whose
// entries there lead to rows of the view (or a mutable view).  Nothing is
// checked or composed; none only when the view would nest too deeply.
View* NewRemapView(View* view, Sequence* map, int offset, int count);

// The listed columns of a view, in the order listed (an int vector of valid
// positions, which may repeat); the columns not listed; one column.
View* ColMapView(View* view, Sequence* columns);
View* ColOmitView(View* view, Sequence* columns);
View* OneColView(View* view, int position);

// The result of a handler that gives a view: none with a message is a
// failure of its own, none without one the dispatcher's "invalid view".
ItemType ViewResult(Item* result, View* view);

// The row count as an int, or false with "invalid row count N" when it is
// below 0 or too large for one.
bool RowCountFits(int64_t rows, int* count);

// A row map as an int vector of its own: the column itself when it is one,
// else a copy of its items; none, with the message, when an item cannot be
// read as an int.
Sequence* MapAsIntVec(Column map);
// True when every entry of map[offset, offset + count) leads to a row below
// size; otherwise false with a message that names the first that does not.
bool MapFits(const Sequence* map, int offset, int count, int64_t size);
