// view.h - views, meta views and structure descriptions.
//
// A view is a Sequence of type ST_View whose count is its number of columns
// n; its extra area holds n+1 column entries, then n+1 type bytes.  Column
// entry 0 also carries the row count (for a view without columns it holds a
// sequence whose only job is that).  data[0] points at the type bytes, data[1]
// holds the meta view by a reference.  Every column entry holds one reference
// to its sequence.  A view's depth is the largest of its meta view's and its
// column sequences' (see Sequence::depth).
//
// A meta view has the columns name:S, type:S, subv:V; row i describes column
// i of the views it describes.
#pragma once

#include <cassert>

#include "buffer.h"
#include "sequence.h"

// A Sequence of type ST_View.  A distinct type, so that a sequence that is
// not known to be a view cannot be passed where one is expected: AsView says
// where a sequence is known to be one.
struct View : Sequence {};

extern const SeqType ST_View;
ItemType ViewGetter(int row, Item* cell);
void ViewCleaner(Sequence* view);

// A sequence known to be a view (or none); test builds check it.
inline View* AsView(Sequence* seq) {
    assert(!seq || seq->type == &ST_View);
    return static_cast<View*>(seq);
}

inline Column* ViewCols(View* view) { return static_cast<Column*>(SeqExtra(view)); }
inline uint8_t* ViewTypes(View* view) { return static_cast<uint8_t*>(view->data[0].p); }
inline View* ViewMeta(View* view) { return AsView(view->data[1].q); }
inline int ViewWidth(View* view) { return view->count; }
// Column entry k, or none when the view has no such column (a derived
// view's source may have fewer columns than its description says).
inline Column ViewColumnAt(View* view, int k) {
    if (k < 0 || k >= ViewWidth(view)) return Column{nullptr, -1};
    return ViewCols(view)[k];
}

// A new view with the meta's rows as its columns, every entry none; none when
// the given view does not have the shape of a meta view.  Its depth starts
// as the meta view's.
View* NewView(View* meta);
// Set k column entries from start on to {seq, pos}; the view's depth grows to
// the sequence's when that is deeper.
void SetViewCols(View* view, int start, int k, Sequence* seq, int pos);
// Column entry i: a column, or a sequence's own items.
inline void SetViewCol(View* view, int i, Column col) { SetViewCols(view, i, 1, col.seq, col.pos); }
inline void SetViewSeq(View* view, int i, Sequence* seq) { SetViewCols(view, i, 1, seq, -1); }
int ViewSize(View* view);
char GetColType(View* meta, int i);
View* NoColumnView(int n);
// A view over one derived sequence whose getter answers cell (row, pos) for
// column pos: every column entry k is {seq, k} (a view without columns keeps
// {seq, 0}, so its row count is seq's).  None when meta is no meta view.
View* IndirectView(View* meta, Sequence* seq);
View* CloneView(View* view);
// A meta view of one row: a column of that name and type, with `sub` (none
// for the empty meta view) describing its subviews.
View* OneColumnMeta(const char* name, const char* type, View* sub);
// The meta view of one int column of that name.
View* MakeIntColMeta(const char* name);

// True when the view is a mutable view, changed in place by the mutating
// subcommands (its column entry 0 holds a mutable view sequence).
bool IsMutableView(View* view);

// True when a view has the meta-view shape: columns of type S, S and V.
bool IsMetaShaped(View* view);
// Row count of a meta view (0 when its names entry holds none).
int MetaRows(View* meta);
// Row i of a meta view: its name, its type string and its sub-meta.
const char* MetaName(View* meta, int i);
const char* MetaTypeString(View* meta, int i);
View* MetaSubview(View* meta, int i);

View* EmptyMetaView();
inline View* MetaMetaView() { return ViewMeta(EmptyMetaView()); }
int MetaIsCompatible(View* a, View* b);
void MetaAsDesc(View* meta, Buffer* buf);
void ViewStructure(View* meta, Buffer* buf);
View* DescAsMeta(const char** pos, const char* end);
View* DescToMeta(const char* text);
