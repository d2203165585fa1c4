// mutable.h - mutable views: views whose rows are replaced, inserted and
// deleted in place, read through a list of segments over their base view
// and the views inserted into them.
//
// A mutable view is IndirectView(meta of its base, mutable sequence); it is
// the one view that the mutating subcommands change in place.  A view that
// merely shares the mutable sequence (a column map, a renamed view) is not
// mutable: IsMutableView (view.h) is true only for the view whose columns
// are exactly the sequence's, under the base view's own meta view.
#pragma once

#include <tcl.h>

#include "view.h"

extern const SeqType ST_Mutable;

// One run of consecutive rows of a mutable view read from one source: rows
// start .. start + len - 1 of the mutable view read rows offset .. offset +
// len - 1 of the source; a source of none is the view in data slot 0 of the
// mutable sequence (the base view, or the overlay laid over it).
struct MutSegment {
    int32_t start;
    int32_t len;
    int32_t offset;
    View* source;
};

// A new mutable view over `view` (any view, a mutable one too), holding it.
View* MutableView(View* view);

// The mutable sequence of a mutable view (none for any other view).
Sequence* MutableSeq(View* view);
// The view its rows without a source read: the base view or its overlay.
inline View* MutableBase(Sequence* mutableSeq) { return AsView(SlotSeq(mutableSeq, 0)); }
// Puts another view in that place (an overlay over the view there); the
// place's reference to the old one goes to the keep pool.
void SetMutableBase(Sequence* mutableSeq, View* view);

// Replaces rows offset .. offset + count - 1 of the view by all rows of
// `rows` (none: no rows).  Returns the mutable view that holds the change:
// the view itself when it is mutable, else a new one over it; the view
// itself, unchanged, when nothing is replaced and nothing inserted.  None,
// changing nothing, when `rows` has rows and another structure ("invalid
// view"), when offset or count lie outside the view (error item 1 in
// *error), or when the new rows would make the view hold itself (with a
// message).
View* ViewReplace(View* view, int offset, int count, View* rows, Item* error = nullptr);

// The segment that holds row `row` (0 <= row < size) of a mutable view: its
// source row, and where its source is kept (*place: the segment's source
// field, or none for data slot 0 of the mutable sequence).
int ChooseMutView(Sequence* mutableSeq, int row, View*** place);
// The number of segments, without the sentinel.
int MutableSegmentCount(Sequence* mutableSeq);
// Calls body(segment, context) for each segment in row order while it
// returns true; returns whether every call did.
bool VisitSegments(Sequence* mutableSeq, bool (*body)(const MutSegment&, void*), void* context);
// The same for a callable taking the segment.
template <typename Body>
void ForEachSegment(Sequence* mutableSeq, Body&& body) {
    VisitSegments(mutableSeq, [](const MutSegment& s, void* c) { (*static_cast<Body*>(c))(s); return true; },
                  &body);
}

// Raises the depth that the mutable view (and its sequence) records to what
// holding a view of `depth` needs; false with the nesting message when that
// is too deep.
bool HoldDepth(View* mutableView, int depth);

// True when a walk from `from` through everything it holds reaches
// `target`: the test that keeps a mutable view from holding itself.
bool SequenceReaches(Sequence* from, Sequence* target);

// Called after every in-place change of a mutable view: the string forms of
// the Tcl values that read a mutable view (view and column values the
// engine made over one, and the values defined on them) are dropped, so
// that they are made again from the changed rows.
void MutableViewsChanged();

// The hooks of the view and column value types: an engine-made value over
// `seq` (a view or a column's sequence) is listed when it reads a mutable
// view, and taken out of the list when it loses its internal form.
void NoteLiveValue(Tcl_Obj* obj, Sequence* seq);
void ForgetLiveValue(Tcl_Obj* obj);
// A Tcl value that holds the mutable view (the one made for it last, while
// it keeps its view form), or none: what a change in place gives back.
Tcl_Obj* MutableViewValue(View* view);
