// changes.cpp - cell changes: settable overlays with their value stores and
// small int maps, `ViewSet`, the change-set record (`MutPrepare`), and the
// subcommands `set` and `mutinfo`.
//
// An overlay sequence holds its changed-rows bitmap in data[0], its
// row-to-slot map in data[1] and the view beneath it in data[2]; its extra
// area holds one value store per column, then one slot bitmap per column.
// Invariants:
//  1. Row r of the view beneath has a slot exactly when bit r of the
//     changed-rows bitmap is set; slots are 0, 1, 2, ... in the order rows
//     were first changed, and nothing is ever taken out.
//  2. Column c of the row with slot s was set exactly when bit s of column
//     c's slot bitmap is set, and then the column's value store has an
//     entry for s (a store's count is never below its bitmap's capacity).
//  3. A string or bytes store owns the copies in its entries, a view store
//     one reference to each view; a store replaced by a larger one hands
//     them over byte for byte.
// The row-to-slot map keeps its pairs in the order they were added and a
// hash index over the keys beside them, so finding a row's slot costs the
// same however many rows were changed.
#include "changes.h"

#include <tcl.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "bounds.h"
#include "derived.h"
#include "dispatch.h"
#include "handlers.h"
#include "mutable.h"
#include "report.h"
#include "runs.h"
#include "values.h"
#include "vector.h"

namespace {

ItemType SettableGetter(int row, Item* cell);
void SettableCleaner(Sequence* seq);
const void* SettableSpan(Column col, int start, int count, ItemType want);
bool SettableRun(Column col, int start, int count, RunIo* io);
bool SettableGather(Column col, int32_t* rows, int count, RunIo* io);
ItemType SettableItems(Column col);
ItemType StringSetGetter(int row, Item* cell);
ItemType BytesSetGetter(int row, Item* cell);
ItemType ViewSetGetter(int row, Item* cell);

}  // namespace

const SeqType ST_Settable = {"settable", SettableGetter, ReleaseCodes(kDropRef, kDropRef, kDropRef), SettableCleaner,
                             IT_Nil, SettableSpan, SettableRun, SettableGather, SettableItems};
const SeqType ST_StringSet = {"stringset", StringSetGetter, kNoRelease, nullptr, IT_String};
const SeqType ST_BytesSet = {"bytesset", BytesSetGetter, kNoRelease, nullptr, IT_Bytes};
const SeqType ST_ViewSet = {"viewset", ViewSetGetter, kNoRelease, nullptr, IT_View};
// data[0]: the pairs (capacity keys, then capacity values); data[1]: the
// capacity; data[2]: the hash index (slots of pair numbers + 1).
const SeqType ST_HashMap = {"hashmap", nullptr, ReleaseCodes(kFreeBlock, kKeepSlot, kFreeBlock), nullptr, IT_Nil};

// ---------------------------------------------------------------------------
// Small int maps.

namespace {

inline int32_t* MapPairs(Sequence* map) { return static_cast<int32_t*>(map->data[0].p); }
inline int MapCapacity(Sequence* map) { return static_cast<int>(map->data[1].i); }
inline int32_t* MapIndex(Sequence* map) { return static_cast<int32_t*>(map->data[2].p); }
// The index has room for twice the capacity, rounded up to a power of two.
inline uint32_t IndexRoom(int capacity) { return capacity <= 8 ? 16 : std::bit_ceil(static_cast<uint32_t>(capacity) * 2); }
inline uint32_t KeyHash(int key) { return static_cast<uint32_t>(key) * 2654435761u; }

// The pair number of key, or -1.
int FindPair(Sequence* map, int key) {
    if (map->count == 0) return -1;
    const int32_t* pairs = MapPairs(map);
    const int32_t* index = MapIndex(map);
    uint32_t mask = IndexRoom(MapCapacity(map)) - 1;
    for (uint32_t i = KeyHash(key) & mask;; i = (i + 1) & mask) {
        int32_t p = index[i] - 1;
        if (p < 0) return -1;
        if (pairs[p] == key) return p;
    }
}

void IndexPair(Sequence* map, int p) {
    int32_t* index = MapIndex(map);
    uint32_t mask = IndexRoom(MapCapacity(map)) - 1;
    uint32_t i = KeyHash(MapPairs(map)[p]) & mask;
    while (index[i]) i = (i + 1) & mask;
    index[i] = p + 1;
}

}  // namespace

Sequence* HashMapNew() { return NewSequence(0, &ST_HashMap, 0); }

int HashMapCapacity(Sequence* map) { return MapCapacity(map); }

void HashMapAdd(Sequence* map, int key, int value) {
    int p = FindPair(map, key);
    if (p >= 0) {
        MapPairs(map)[MapCapacity(map) + p] = value;
        return;
    }
    int capacity = MapCapacity(map);
    if (map->count == capacity) {
        int64_t grown = static_cast<int64_t>(capacity) / 2 * 3 + 10;
        if (grown > kMaxRows) Tcl_Panic("HashMapAdd: too many pairs");
        int newCap = static_cast<int>(grown);
        auto* pairs = static_cast<int32_t*>(ReallocBlock(map->data[0].p, static_cast<size_t>(newCap) * 2 * sizeof(int32_t)));
        std::memmove(pairs + newCap, pairs + capacity, static_cast<size_t>(capacity) * sizeof(int32_t));
        map->data[0].p = pairs;
        map->data[1].i = newCap;
        FreeBlock(map->data[2].p);
        map->data[2].p = AllocZeroed(IndexRoom(newCap) * sizeof(int32_t));
        for (int q = 0; q < map->count; ++q) IndexPair(map, q);
        capacity = newCap;
    }
    int32_t* pairs = MapPairs(map);
    pairs[map->count] = key;
    pairs[capacity + map->count] = value;
    IndexPair(map, map->count);
    ++map->count;
}

int HashMapLookup(Sequence* map, int key, int missing) {
    int p = FindPair(map, key);
    return p >= 0 ? MapPairs(map)[MapCapacity(map) + p] : missing;
}

// ---------------------------------------------------------------------------
// Overlays.

namespace {

inline int OverlayWidth(Sequence* overlay) { return ViewWidth(OverlayUnderlying(overlay)); }
inline Sequence** Stores(Sequence* overlay) { return static_cast<Sequence**>(SeqExtra(overlay)); }
inline Sequence** SlotBits(Sequence* overlay) { return Stores(overlay) + OverlayWidth(overlay); }

// The item type of a column's values, by its type byte in the view beneath.
inline ItemType StoredType(Sequence* overlay, int column) {
    return static_cast<ItemType>(ViewTypes(OverlayUnderlying(overlay))[column]);
}

// The store's entry width for an item type, or 0 when it has no store.
int EntryWidth(ItemType type) {
    switch (type) {
        case IT_Int: case IT_Float: return 4;
        case IT_Wide: case IT_Double: case IT_String: case IT_View: return 8;
        case IT_Bytes: return 16;
        default: return 0;
    }
}

const SeqType* StoreType(ItemType type) {
    switch (type) {
        case IT_Int: return &ST_Get_i32;
        case IT_Wide: return &ST_Get_i64;
        case IT_Float: return &ST_Get_f32;
        case IT_Double: return &ST_Get_f64;
        case IT_String: return &ST_StringSet;
        case IT_Bytes: return &ST_BytesSet;
        default: return &ST_ViewSet;
    }
}

inline uint8_t* StoreEntries(Sequence* store) { return static_cast<uint8_t*>(SeqExtra(store)); }

struct BytesEntry {
    uint8_t* ptr;
    int64_t len;
};

ItemType StringSetGetter(int row, Item* cell) {
    const char* s = reinterpret_cast<char* const*>(StoreEntries(cell->c.seq))[row];
    cell->s = s ? s : "";
    return IT_String;
}

ItemType BytesSetGetter(int row, Item* cell) {
    static const uint8_t kNone = 0;
    const BytesEntry& e = reinterpret_cast<const BytesEntry*>(StoreEntries(cell->c.seq))[row];
    cell->b.ptr = e.ptr ? e.ptr : &kNone;
    cell->b.len = e.len;
    return IT_Bytes;
}

ItemType ViewSetGetter(int row, Item* cell) {
    cell->v = reinterpret_cast<View* const*>(StoreEntries(cell->c.seq))[row];
    return cell->v ? IT_View : IT_Nil;
}

// The slot whose column `column` was set for row r, or -1.
int SetSlot(Sequence* overlay, int column, int r) {
    Sequence* changed = OverlayChangedRows(overlay);
    if (!TestBit(changed, r)) return -1;
    int slot = HashMapLookup(SlotSeq(overlay, 1), r, -1);
    return TestBit(SlotBits(overlay)[column], slot) ? slot : -1;
}

// Reads the value of column `column` at slot from its store into cell.
ItemType StoreItem(Sequence* overlay, int column, int slot, Item* cell) {
    Sequence* store = Stores(overlay)[column];
    if (!store || slot >= store->count) return ErrorItem(cell, EC_RowIndex);
    cell->c = SeqAsCol(store);
    return store->getter(slot, cell);
}

ItemType SettableGetter(int row, Item* cell) {
    Sequence* overlay = cell->c.seq;
    int column = cell->c.pos;
    View* under = OverlayUnderlying(overlay);
    if (column < 0 || column >= ViewWidth(under)) return ErrorItem(cell, EC_RowIndex);
    int slot = SetSlot(overlay, column, row);
    if (slot >= 0) return StoreItem(overlay, column, slot, cell);
    cell->c = ViewCols(under)[column];
    return GetItem(row, cell);  // checked against the column beneath
}

void SettableCleaner(Sequence* overlay) {
    View* under = OverlayUnderlying(overlay);
    if (!under) return;  // never filled
    int width = ViewWidth(under);
    for (int c = 0; c < width; ++c) {
        Sequence* store = Stores(overlay)[c];
        if (store) {
            uint8_t* entries = StoreEntries(store);
            for (int s = 0; s < store->count; ++s) {
                if (store->type == &ST_StringSet) {
                    FreeBlock(reinterpret_cast<char**>(entries)[s]);
                } else if (store->type == &ST_BytesSet) {
                    FreeBlock(reinterpret_cast<BytesEntry*>(entries)[s].ptr);
                } else if (store->type == &ST_ViewSet) {
                    DropSeq(reinterpret_cast<View**>(entries)[s]);
                }
            }
        }
        DropSeq(store);
        DropSeq(SlotBits(overlay)[c]);
    }
}

// True when no row of [start, start + count) was changed.
bool NoneChanged(Sequence* overlay, int start, int count) {
    Sequence* changed = OverlayChangedRows(overlay);
    if (!changed) return true;
    int pos = start, len = 0;
    return NextBits(changed, &pos, &len) == 0 || pos >= start + count;
}

// Writes the stored value of each changed cell of rows at positions
// [0, count) (position k reads row rowAt(k)) over the run in io.
template <typename RowAt>
bool PatchChanged(Sequence* overlay, int column, int count, RunIo* io, RowAt rowAt) {
    ItemType type = StoredType(overlay, column);
    size_t width = RunValueSize(io->want);
    for (int k = 0; k < count; ++k) {
        int slot = SetSlot(overlay, column, rowAt(k));
        if (slot < 0) continue;
        if (type != io->want) return RunFail(io, k, type);
        Item cell;
        ItemType got = StoreItem(overlay, column, slot, &cell);
        if (got != io->want) return RunFail(io, k, got, got == IT_Error ? cell.i : 0);
        auto* out = static_cast<uint8_t*>(io->out) + static_cast<size_t>(k) * width;
        switch (got) {
            case IT_String: std::memcpy(out, &cell.s, width); break;
            case IT_Bytes: {
                RunBytes b{cell.b.ptr, cell.b.len};
                std::memcpy(out, &b, width);
                break;
            }
            default: std::memcpy(out, &cell, width); break;  // the member at the start of the Item
        }
    }
    return true;
}

const void* SettableSpan(Column col, int start, int count, ItemType want) {
    Sequence* overlay = col.seq;
    View* under = OverlayUnderlying(overlay);
    if (col.pos < 0 || col.pos >= ViewWidth(under) || !NoneChanged(overlay, start, count)) return nullptr;
    Column src = ViewCols(under)[col.pos];
    if (!src.seq || start + count > src.seq->count) return nullptr;
    return SpanOfRows(src, start, count, want);
}

bool SettableRun(Column col, int start, int count, RunIo* io) {
    Sequence* overlay = col.seq;
    View* under = OverlayUnderlying(overlay);
    if (col.pos < 0 || col.pos >= ViewWidth(under)) return RunFail(io, 0, IT_Error, EC_RowIndex);
    Column src = ViewCols(under)[col.pos];
    // Rows that the column beneath lacks may still have been set: the
    // getter tells them apart.
    if (!src.seq || start + count > src.seq->count) return GetterRun(col, start, count, io);
    if (const void* held = SpanOfRows(src, start, count, io->want)) {
        std::memcpy(io->out, held, static_cast<size_t>(count) * RunValueSize(io->want));
    } else if (!ReadRows(src, start, count, io)) {
        return false;
    }
    if (NoneChanged(overlay, start, count)) return true;
    return PatchChanged(overlay, col.pos, count, io, [start](int k) { return start + k; });
}

bool SettableGather(Column col, int32_t* rows, int count, RunIo* io) {
    Sequence* overlay = col.seq;
    View* under = OverlayUnderlying(overlay);
    if (col.pos < 0 || col.pos >= ViewWidth(under)) return RunFail(io, 0, IT_Error, EC_RowIndex);
    Column src = ViewCols(under)[col.pos];
    int64_t have = src.seq ? src.seq->count : 0;
    bool changed = OverlayChangedRows(overlay) != nullptr;
    for (int k = 0; k < count; ++k) {
        if (rows[k] >= have) return GetterGather(col, rows, count, io);
    }
    if (!changed) return GatherRows(src, rows, count, io);
    // The gather beneath may rewrite the row numbers: the changed ones are
    // noted first.
    int32_t marks[kRunRows];
    int marked = 0;
    for (int k = 0; k < count; ++k) {
        if (SetSlot(overlay, col.pos, rows[k]) >= 0) marks[marked++] = k;
    }
    int32_t picked[kRunRows];
    for (int m = 0; m < marked; ++m) picked[m] = rows[marks[m]];
    if (!GatherRows(src, rows, count, io)) return false;
    for (int m = 0; m < marked; ++m) {
        RunIo one = RunPiece(io, marks[m]);
        int32_t row = picked[m];
        if (!PatchChanged(overlay, col.pos, 1, &one, [row](int) { return row; })) return PieceFailed(io, marks[m]);
    }
    return true;
}

ItemType SettableItems(Column col) {
    Sequence* overlay = col.seq;
    View* under = OverlayUnderlying(overlay);
    if (col.pos < 0 || col.pos >= ViewWidth(under)) return IT_Nil;
    ItemType type = ColumnItemType(ViewCols(under)[col.pos]);
    if (Stores(overlay)[col.pos] && StoredType(overlay, col.pos) != type) return IT_Nil;
    return type;
}

// A new overlay over the view in a place: the overlay view, in no place yet.
View* NewOverlay(View* under) {
    int depth = under->depth + 1;
    if (!CheckNesting(depth)) return nullptr;
    int width = ViewWidth(under);
    Sequence* overlay = NewSequence(ViewSize(under), &ST_Settable, 2 * static_cast<size_t>(width) * sizeof(Sequence*));
    overlay->data[1].q = KeepSeq(HashMapNew());  // a new sequence's slots hold no references yet
    overlay->data[2].q = KeepSeq(under);
    overlay->depth = depth;
    return IndirectView(ViewMeta(under), overlay);
}

// Replaces column c's store by one of `entries` entries holding the old
// entries, byte for byte.
void GrowStore(Sequence* overlay, int column, int entries) {
    ItemType type = StoredType(overlay, column);
    size_t width = static_cast<size_t>(EntryWidth(type));
    Sequence* store = NewSequence(entries, StoreType(type), static_cast<size_t>(entries) * width);
    Sequence*& place = Stores(overlay)[column];
    if (place) {
        std::memcpy(StoreEntries(store), StoreEntries(place), static_cast<size_t>(place->count) * width);
        LoseRef(place);  // its entries belong to the new store now
    }
    place = KeepSeq(store);
}

// Stores the item at the slot of column c, freeing or dropping what the
// entry held.
void StoreAt(Sequence* overlay, int column, int slot, const Item& item) {
    uint8_t* entries = StoreEntries(Stores(overlay)[column]);
    switch (StoredType(overlay, column)) {
        case IT_Int: reinterpret_cast<int32_t*>(entries)[slot] = item.i; break;
        case IT_Wide: reinterpret_cast<int64_t*>(entries)[slot] = item.w; break;
        case IT_Float: reinterpret_cast<float*>(entries)[slot] = item.f; break;
        case IT_Double: reinterpret_cast<double*>(entries)[slot] = item.d; break;
        case IT_String: {
            char*& s = reinterpret_cast<char**>(entries)[slot];
            FreeBlock(s);
            size_t len = std::strlen(item.s ? item.s : "");
            s = static_cast<char*>(AllocBlock(len + 1));
            std::memcpy(s, item.s ? item.s : "", len + 1);
            break;
        }
        case IT_Bytes: {
            BytesEntry& e = reinterpret_cast<BytesEntry*>(entries)[slot];
            FreeBlock(e.ptr);
            e.len = item.b.len > 0 ? item.b.len : 0;
            e.ptr = e.len > 0 ? static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(e.len))) : nullptr;
            if (e.len > 0) std::memcpy(e.ptr, item.b.ptr, static_cast<size_t>(e.len));
            break;
        }
        default: {
            View*& v = reinterpret_cast<View**>(entries)[slot];
            KeepSeq(item.v);
            if (v) LoseRef(v);
            v = item.v;
            break;
        }
    }
}

}  // namespace

Sequence* OverlayOf(View* view) {
    if (!view || ViewWidth(view) == 0) return nullptr;
    Sequence* seq = ViewCols(view)[0].seq;
    return seq && seq->type == &ST_Settable ? seq : nullptr;
}

int OverlaySlot(Sequence* overlay, int row) {
    if (!TestBit(OverlayChangedRows(overlay), row)) return -1;
    return HashMapLookup(SlotSeq(overlay, 1), row, -1);
}

bool OverlaySlotSet(Sequence* overlay, int column, int slot) { return TestBit(SlotBits(overlay)[column], slot); }

bool OverlayHeld(Sequence* seq, void (*push)(Sequence*, void*), void* context) {
    if (seq->type == &ST_Settable) {
        if (!OverlayUnderlying(seq)) return true;
        int width = OverlayWidth(seq);
        for (int k = 0; k < 2 * width; ++k) push(Stores(seq)[k], context);
        return true;
    }
    if (seq->type == &ST_ViewSet) {
        for (int s = 0; s < seq->count; ++s) push(reinterpret_cast<View**>(StoreEntries(seq))[s], context);
        return true;
    }
    return false;
}

View* ViewSet(View* view, int row, int column, const Item& item) {
    if (row < 0 || row >= ViewSize(view)) return Fail("row index out of range"), nullptr;
    if (column < 0 || column >= ViewWidth(view)) return Fail("column index out of range"), nullptr;
    auto type = static_cast<ItemType>(ViewTypes(view)[column]);
    if (EntryWidth(type) == 0) {
        Fail("cannot set a cell of column \"%s\": no values of type \"%s\" are kept", MetaName(ViewMeta(view), column),
             MetaTypeString(ViewMeta(view), column));
        return nullptr;
    }
    bool wasMutable = IsMutableView(view);
    if (type == IT_View) {
        if (!item.v) return Fail("invalid view"), nullptr;
        if (wasMutable && SequenceReaches(item.v, ViewCols(view)[0].seq)) {
            Fail("a mutable view cannot hold itself");
            return nullptr;
        }
        if (!CheckNesting(static_cast<int64_t>(item.v->depth) + 3)) return nullptr;
    }
    if (!wasMutable && !(view = MutableView(view))) return nullptr;
    Sequence* seq = ViewCols(view)[0].seq;

    View** place;
    int r = ChooseMutView(seq, row, &place);
    View* current = place ? *place : MutableBase(seq);
    if (!OverlayOf(current)) {
        View* laid = NewOverlay(current);
        if (!laid || !HoldDepth(view, laid->depth)) return nullptr;
        if (place) {
            *place = AsView(KeepSeq(laid));
            LoseRef(current);  // the segment's reference to the view beneath
        } else {
            SetMutableBase(seq, laid);
        }
        current = laid;
    }
    Sequence* overlay = OverlayOf(current);
    if (type == IT_View && item.v->depth + 1 > overlay->depth) {
        overlay->depth = item.v->depth + 1;
        if (current->depth < overlay->depth) current->depth = overlay->depth;
        if (!HoldDepth(view, current->depth)) return nullptr;
    }

    Sequence** changed = &overlay->data[0].q;
    int fresh = SetBit(changed, r);
    if (fresh < 0) return nullptr;
    Sequence* map = SlotSeq(overlay, 1);
    int slot;
    if (fresh > 0) {
        slot = map->count;
        HashMapAdd(map, r, slot);
    } else {
        slot = HashMapLookup(map, r, -1);
    }
    int capacity = SetBit(&SlotBits(overlay)[column], slot);
    if (capacity < 0) return nullptr;
    Sequence* store = Stores(overlay)[column];
    if (capacity > (store ? store->count : 0)) GrowStore(overlay, column, capacity);
    StoreAt(overlay, column, slot, item);
    if (wasMutable) MutableViewsChanged();
    return view;
}

// ---------------------------------------------------------------------------
// The change-set record.

namespace {

inline uint8_t* Bytes(Sequence* bits) { return static_cast<uint8_t*>(bits->data[0].p); }

void MarkBits(Sequence* bits, int64_t from, int64_t n) {
    uint8_t* bytes = Bytes(bits);
    for (int64_t r = from; r < from + n; ++r) bytes[r >> 3] = static_cast<uint8_t>(bytes[r >> 3] | (1u << (r & 7)));
}

// A view of `width` int columns named "_" over the given vectors.
View* FlagView(Sequence* const* columns, int width, int rows) {
    if (width == 0) return NoColumnView(rows);
    View* one = DescToMeta("_:I");
    View* meta = StepView(one, width, 0, 1, 0);  // the one row, width times
    View* view = meta ? NewView(meta) : nullptr;
    if (!view) return nullptr;
    for (int c = 0; c < width; ++c) SetViewSeq(view, c, columns[c]);
    return view;
}

}  // namespace

Sequence* MutPrepare(View* mutableView) {
    Sequence* seq = ViewCols(mutableView)[0].seq;
    View* base = MutableBase(seq);
    int n = ViewSize(base);
    int m = ViewSize(mutableView);
    int width = ViewWidth(mutableView);

    Sequence* deleted = NewBitVec(n);
    Sequence* insertedBits = NewBitVec(m);
    View* inserted = NewView(ViewMeta(mutableView));
    int64_t expected = 0, gone = 0;
    bool ok = true;
    ForEachSegment(seq, [&](const MutSegment& s) {
        if (!s.source) {
            if (s.offset > expected) {
                MarkBits(deleted, expected, s.offset - expected);
                gone += s.offset - expected;
            }
            expected = static_cast<int64_t>(s.offset) + s.len;
            return;
        }
        View* rows = StepView(s.source, s.len, s.offset, 1, 1);
        View* grown = rows ? ViewReplace(inserted, ViewSize(inserted), 0, rows) : nullptr;
        if (!grown) {
            ok = false;
            return;
        }
        inserted = grown;
        MarkBits(insertedBits, s.start, s.len);
    });
    if (!ok) return nullptr;
    if (expected < n) {
        MarkBits(deleted, expected, n - expected);
        gone += n - expected;
    }
    Sequence* changedBits = NewBitVec(static_cast<int>(n - gone));

    View* changed = nullptr;
    View* changedCols = nullptr;
    Sequence* slots = nullptr;
    Sequence* overlay = OverlayOf(base);
    if (overlay && OverlayChangedRows(overlay) && CountBits(OverlayChangedRows(overlay)) > 0) {
        Sequence* rowsChanged = OverlayChangedRows(overlay);
        Buffer rowList, slotList;
        InitBuffer(&rowList);
        InitBuffer(&slotList);
        int64_t passed = 0;
        ForEachSegment(seq, [&](const MutSegment& s) {
            if (s.source) return;
            int pos = s.offset, len = 0;
            while (NextBits(rowsChanged, &pos, &len) > 0 && pos < s.offset + s.len) {
                int end = std::min(pos + len, s.offset + s.len);
                for (int r = pos; r < end; ++r) {
                    AddIntToBuffer(&rowList, r);
                    AddIntToBuffer(&slotList, OverlaySlot(overlay, r));
                }
                MarkBits(changedBits, passed + (pos - s.offset), end - pos);
                len = end - pos;
            }
            passed += s.len;
        });
        Sequence* rowVec = BufferAsIntVec(&rowList);
        slots = BufferAsIntVec(&slotList);
        int j = slots->count;
        changed = RemapSubview(base, SeqAsCol(rowVec), 0, -1);
        Buffer columns;
        InitBuffer(&columns);
        const int32_t* slotAt = static_cast<const int32_t*>(slots->data[0].p);
        for (int c = 0; c < width; ++c) {
            int32_t* values;
            Sequence* col = NewIntVec(j, &values);
            for (int k = 0; k < j; ++k) values[k] = OverlaySlotSet(overlay, c, slotAt[k]) ? 1 : 0;
            AddPtrToBuffer(&columns, col);
        }
        auto* cols = reinterpret_cast<Sequence**>(BufferAsPtr(&columns, 1));
        changedCols = FlagView(cols, width, j);
        ReleaseBuffer(&columns, 0);
        if (!changed || !changedCols) return nullptr;
    } else {
        changed = changedCols = NoColumnView(0);
        slots = ViewCols(changed)[0].seq;
    }
    Sequence* parts[kChangeSetParts] = {inserted, changed, changedCols, deleted, changedBits, insertedBits, slots};
    return NewSeqVec(kSeqUnread, parts, kChangeSetParts);
}

// ---------------------------------------------------------------------------
// Subcommands.

extern "C" {

// quelm set view row name value ?name value ...?
ItemType SetCmd_MIX(Item args[]) {
    Tcl_Obj* obj = args[0].o;
    int row = args[1].i;
    Tcl_Obj* const* words = args[2].x.objv;
    int nwords = args[2].x.objc;
    View* view = ObjAsView(obj);
    if (!view) return IT_Nil;
    HoldForEntry(view);  // the value may change its form while values convert
    if (row < 0) row += ViewSize(view);
    if (nwords % 2 != 0) return ErrorItem(&args[0], EC_ArgCount);
    if (nwords > 0 && (row < 0 || row >= ViewSize(view))) return ErrorItem(&args[0], EC_RowIndex);
    for (int k = 0; k < nwords; k += 2) {
        int column = ColumnByName(ViewMeta(view), words[k]);
        if (column < 0) return IT_Nil;
        Item item;
        item.o = words[k + 1];
        auto type = static_cast<ItemType>(ViewTypes(view)[column]);
        bool kept = (type >= IT_Int && type <= IT_Bytes) || type == IT_View;  // ViewSet refuses the others
        if (kept && !ObjToItem(type, &item)) return IT_Nil;
        if (type == IT_View) HoldForEntry(item.v);
        // A conversion may have run a script that changed the view.
        if (row >= ViewSize(view)) return ErrorItem(&args[0], EC_RowIndex);
        view = ViewSet(view, row, column, item);
        if (!view) return IT_Nil;
    }
    // Changed in place: the value given holds the view already.
    if (obj->typePtr == &f_viewObjType && ViewObjView(obj) == view) {
        args[0].o = obj;
        return IT_Object;
    }
    args[0].v = view;
    return IT_View;
}

// quelm mutinfo view
ItemType MutInfoCmd_V(Item args[]) {
    View* view = args[0].v;
    if (!IsMutableView(view)) return IT_Nil;
    Sequence* record = MutPrepare(view);
    if (!record) return IT_Nil;
    Tcl_Obj* parts[kChangeSetParts];
    for (int k = 0; k < kChangeSetParts; ++k) {
        Sequence* part = ChangeSetPartOf(record, static_cast<ChangeSetPart>(k));
        parts[k] = k <= kChangedCols ? ViewAsObj(AsView(part)) : ColumnAsObj(part, -1);
    }
    args[0].o = Tcl_NewListObj(kChangeSetParts, parts);
    return IT_Object;
}

}  // extern "C"
