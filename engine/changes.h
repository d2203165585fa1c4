// changes.h - cell changes of mutable views and their change-set record.
//
// `ViewSet` changes one cell: it makes the view mutable when it is not, and
// lays a settable overlay over the source of the segment that holds the
// row.  The overlay keeps the changed values in per-column stores and
// answers every other cell from the view beneath it; it is keyed by the
// rows of that view.  `MutPrepare` collects what was done to a mutable view
// (rows deleted, cells changed, rows inserted) into the change-set record
// that `mutinfo` shows and `emitmods` writes.
#pragma once

#include "vector.h"
#include "view.h"

extern const SeqType ST_Settable, ST_StringSet, ST_BytesSet, ST_ViewSet, ST_HashMap;

// Sets cell (row, column) of the view to an item of the column's type (I,
// L, F, D, S, B or V; a string or bytes value is copied, a view held).
// Returns the mutable view that holds the change: the view itself when it
// is mutable, else a new mutable view over it.  None, with a message and
// nothing changed, for a row or column outside the view, a column of
// another type, or a view that would hold the mutable view itself.
View* ViewSet(View* view, int row, int column, const Item& item);

// The overlay sequence of an overlay view (one whose cells a settable
// overlay answers), or none.
Sequence* OverlayOf(View* view);
// The view beneath an overlay sequence.
inline View* OverlayUnderlying(Sequence* overlay) { return AsView(SlotSeq(overlay, 2)); }
// Its changed-rows bitmap (none before the first change), and the slot of a
// changed row (-1 for a row never changed).
inline Sequence* OverlayChangedRows(Sequence* overlay) { return SlotSeq(overlay, 0); }
int OverlaySlot(Sequence* overlay, int row);
// Whether column c of the row with that slot was set.
bool OverlaySlotSet(Sequence* overlay, int column, int slot);

// Small int maps: pairs in the order they were added, keys unique.
Sequence* HashMapNew();
void HashMapAdd(Sequence* map, int key, int value);
int HashMapLookup(Sequence* map, int key, int missing);
// The capacity of the map's pair arrays.
int HashMapCapacity(Sequence* map);

// The change-set record of a mutable view: a sequence vector of these seven
// parts (owned by the keep pool).  N is the base view's row count, D the
// number of deleted base rows, M the mutable view's row count, J the
// number of changed base rows still present.
enum ChangeSetPart {
    kInsertedView = 0,  // the rows of inserted segments, in order (M - (N - D) rows)
    kChangedView = 1,   // each changed base row still present, with its present values (J)
    kChangedCols = 2,   // per changed row and column: 1 where the cell was set (J)
    kDeletedBits = 3,   // bit r: base row r is deleted (N)
    kChangedBits = 4,   // bit p: the p-th base row still present has changed cells (N - D)
    kInsertedBits = 5,  // bit r: row r of the mutable view comes from an inserted segment (M)
    kSlotColumn = 6,    // the overlay slot of each changed row (J)
    kChangeSetParts = 7,
};
Sequence* MutPrepare(View* mutableView);
inline Sequence* ChangeSetPartOf(Sequence* record, ChangeSetPart part) { return SeqVecElems(record)[part]; }

// For walks over what a sequence holds: calls push(seq, context) for every
// sequence that an overlay or a view store holds beyond its data slots;
// false for sequences of other types.
bool OverlayHeld(Sequence* seq, void (*push)(Sequence*, void*), void* context);
