// relational.h - the relational operators over views: distinct rows,
// grouping into a subview column, intersection, difference and union of
// rows, the grouped and the flat join, and the complement of a row map.
//
// Every operator is built on the row table of rowhash.h: rows are equal by
// RowEqual (order.h), so a row holding a NaN equals no row, not even
// itself.  Results copy no value: they are row maps (int columns {vector,
// -1} of ascending rows) or derived views over the inputs.  Each returns
// none, with the message in the current interpreter, when it fails; none
// without a message where the views' structures do not fit together.
#pragma once

#include "rowhash.h"

extern "C" {
// The rows of a that equal some row of b, in order; none without a message
// when the two structures are not compatible (MetaIsCompatible).
Column IntersectMap(View* a, View* b);
// The numbers 0 .. n-1 that no entry of map names, in order (none for n
// below 1); none when map is none.  Entries outside 0 .. n-1 are ignored.
Column OmitColumn(Column map, int n);
// The first row of every distinct row of the view, in order.
Column UniqMap(View* view);
// The keys (int positions) of every distinct key of the view, in the order
// of their first row, beside one subview column `name` that holds the other
// columns of the rows with that key.
View* GroupCol(View* view, Column keys, const char* name);
// Every row of left beside one subview column `name`: the rows of right
// whose common columns (same name, type and structure) equal the left
// row's, with right's other columns.
View* JoinView(View* left, View* right, const char* name);
// The flat join: left's columns and right's other columns, one row per
// matching pair, left-major.
View* IjoinView(View* left, View* right);
// Three int columns of the tables a row table, a grouping (mode 1) or a
// join (any other mode) builds, as a column of columns.
Column GetHashInfo(View* a, View* b, int mode);
}

// Fills a row table over the view and turns it into the group tables:
// first rows in rowMap, group ends in the table's storage (its count then
// the group count) and the rows of every group, in group order and
// ascending within a group, in the storage of the row hashes.  False, with
// the message, as SetUpHashInfo.
bool FillGroupInfo(HashInfo* info, View* view);
