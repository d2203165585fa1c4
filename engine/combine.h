// combine.h - derived views that combine views: one after the other,
// side by side, as a cross product, and views that flatten or build
// subview columns (blocked, grouped, ungrouped), the column of subview
// sizes and the tag column.
//
// As with the positional views (derived.h), nothing is copied: row-combining
// views are one derived sequence wrapped by IndirectView, column-combining
// views copy column entries.  Each operation returns none, with the message
// in the current interpreter when it has one of its own, when it fails.
#pragma once

#include "view.h"

extern const SeqType ST_Concat, ST_Blocked, ST_Grouped, ST_Ungroup, ST_Counts;

// The rows of a, then those of b, under a's names; none when the two
// structures are not compatible.  A side without rows gives the other side.
View* ConcatView(View* a, View* b);
// a's columns, then b's, over as many rows as the shorter has.
View* PairView(View* a, View* b);
// The rows of the blocks in the one subview column of view, each block
// followed by one row of the last block; none for a view of another width.
View* BlockedView(View* view);
// One subview column named `name`: group g holds the rows of the source at
// map positions ends[g-1] .. ends[g]-1.  Ends and map may be any int
// columns; they are checked when the view is made.
View* GroupedView(View* view, Column ends, Column map, const char* name);
// Every row of the subviews in column `position`, beside the row of the
// view that holds each subview.
View* UngroupView(View* view, int position);
// The row count of each view in a column of views.
Column NewCountsColumn(Column col);
// The view's columns and an int column `name` numbering its rows.
View* TagView(View* view, const char* name);
