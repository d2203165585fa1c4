// changeset.cpp - change sets: `emitmods` writes what was done to a mutable
// view (rows deleted, cells changed, rows inserted) in the change-set form
// of the Colmark format, and `loadmods` applies such bytes to a base view.
//
// The form stores no structure: the writer takes it from the mutable view,
// the loader from the base view.  Subview cells of changed and inserted
// rows are written as plain subview entries, so a change set reads back
// with any structure.  The loader trusts nothing: every bitmap is read for
// the rows the base view has at that step, the counts the entry declares
// must agree with its bitmaps, and each deletion, insertion and cell change
// goes through ViewReplace and ViewSet, which check their rows; a change set
// that does not fit its base view fails, never reading outside the bytes or
// writing outside a column.
#include <tcl.h>

#include <span>

#include "changes.h"
#include "colmark.h"
#include "derived.h"
#include "handlers.h"
#include "mutable.h"
#include "report.h"
#include "runs.h"
#include "vector.h"

namespace {

// ---------------------------------------------------------------------------
// Writing.

// The changed rows of each column: the column's flags, then, when any row
// is flagged, the values of those rows.
bool EmitChangedCols(EmitInfo* state, View* changed, View* flags) {
    int rows = ViewSize(changed);
    EmitVarInt(state->toc, static_cast<uint64_t>(rows));
    int width = ViewWidth(changed);
    if (rows == 0 || width == 0) return true;
    for (int c = 0; c < width; ++c) {
        Column flagCol = ViewCols(flags)[c];
        if (!EmitFixCol(state, flagCol, rows, IT_Int, "_")) return false;
        Buffer picked;
        InitBuffer(&picked);
        RunFailure failure;
        bool read = ForEachRun<int32_t>(flagCol, rows, [&picked](int start, std::span<const int32_t> run) {
            for (size_t k = 0; k < run.size(); ++k) {
                if (run[k]) AddIntToBuffer(&picked, start + static_cast<int32_t>(k));
            }
        }, &failure);
        if (!read) {
            ReleaseBuffer(&picked, 0);
            state->failed = true;
            FailRun(failure, IT_Int);
            return false;
        }
        Sequence* map = BufferAsIntVec(&picked);
        if (map->count == 0) continue;  // the empty pair said it: no values follow
        View* set = RemapSubview(changed, SeqAsCol(map), 0, -1);
        if (!set) {
            state->failed = true;
            return false;
        }
        if (!EmitColumn(state, set, c)) return false;
    }
    return true;
}

}  // namespace

bool EmitChangeSetEntry(EmitInfo* state, View* view) {
    if (!IsMutableView(view)) return false;  // no changes: nothing is written
    EmitVarInt(state->toc, 0);
    Sequence* record = MutPrepare(view);
    if (!record) {
        state->failed = true;
        return false;
    }
    EmitVarInt(state->toc, 0);
    Sequence* deleted = ChangeSetPartOf(record, kDeletedBits);
    Sequence* changedBits = ChangeSetPartOf(record, kChangedBits);
    Sequence* insertedBits = ChangeSetPartOf(record, kInsertedBits);
    View* inserted = AsView(ChangeSetPartOf(record, kInsertedView));
    if (!EmitFixCol(state, SeqAsCol(deleted), deleted->count, IT_Int, "deleted rows")) return false;
    if (!EmitFixCol(state, SeqAsCol(changedBits), changedBits->count, IT_Int, "changed rows")) return false;
    if (CountBits(changedBits) > 0 &&
        !EmitChangedCols(state, AsView(ChangeSetPartOf(record, kChangedView)),
                         AsView(ChangeSetPartOf(record, kChangedCols)))) {
        return false;
    }
    if (!EmitCols(state, inserted)) return false;
    if (ViewSize(inserted) > 0 &&
        !EmitFixCol(state, SeqAsCol(insertedBits), insertedBits->count, IT_Int, "inserted rows")) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Loading.

namespace {

constexpr char kDoesNotFit[] = "change set does not fit the base view";

bool Misfit(ReadCursor* cur, const char* why = kDoesNotFit) {
    if (!cur->error) cur->error = why;
    return false;
}

// Calls body(start, length) for each run of marked rows of a bitmap of
// `rows` rows (none: no row marked), in order; false when a row cannot be
// read or body returns false.
template <typename Body>
bool ForEachMarkedRun(Sequence* bits, int rows, Body&& body) {
    if (!bits) return true;
    int runStart = -1;
    bool ok = true;
    bool read = ForEachRun<int32_t>(SeqAsCol(bits), rows, [&](int start, std::span<const int32_t> values) {
        for (size_t k = 0; k < values.size() && ok; ++k) {
            int r = start + static_cast<int>(k);
            if (values[k] && runStart < 0) runStart = r;
            if (!values[k] && runStart >= 0) {
                ok = body(runStart, r - runStart);
                runStart = -1;
            }
        }
    });
    if (!read || !ok) return false;
    return runStart < 0 || body(runStart, rows - runStart);
}

// A bitmap of `rows` rows at the cursor: true with *bits (none when no row
// is marked), false when it does not map.
bool ReadBits(ReadCursor* cur, int rows, Sequence** bits) {
    *bits = MappedBits(cur, rows);
    return *bits || !cur->error;
}

// The changed cells: the changed rows' number, then per column its flags
// and the values of the flagged rows, each set with ViewSet.
bool MapChangedCells(ReadCursor* cur, View* meta, int64_t entryStart, int allowed, Sequence* changedBits,
                     View** base) {
    uint64_t declared;
    if (!ReadVarInt(cur, &declared)) return false;
    // The rows the changed bits mark, in order: the rows to change.
    int rows = ViewSize(*base);
    Buffer marked;
    InitBuffer(&marked);
    bool read = ForEachMarkedRun(changedBits, rows, [&marked](int start, int length) {
        for (int r = start; r < start + length; ++r) AddIntToBuffer(&marked, r);
        return true;
    });
    Sequence* targets = BufferAsIntVec(&marked);
    if (!read) return Misfit(cur);
    if (declared != static_cast<uint64_t>(targets->count)) return Misfit(cur);
    int n = targets->count;
    int width = MetaRows(meta);
    if (n == 0 || width == 0) return true;
    const int32_t* rowOf = static_cast<const int32_t*>(targets->data[0].p);
    for (int c = 0; c < width; ++c) {
        Sequence* flags;
        if (!ReadBits(cur, n, &flags)) return false;
        if (!flags) continue;  // no row of this column was set
        Buffer setRows;
        InitBuffer(&setRows);
        ForEachMarkedRun(flags, n, [&setRows](int start, int length) {
            for (int j = start; j < start + length; ++j) AddIntToBuffer(&setRows, j);
            return true;
        });
        Sequence* which = BufferAsIntVec(&setRows);
        Sequence* values = MapColumn(cur, meta, c, which->count, entryStart, allowed);
        if (!values) return false;
        const int32_t* j = static_cast<const int32_t*>(which->data[0].p);
        for (int i = 0; i < which->count; ++i) {
            Item cell;
            cell.c = SeqAsCol(values);
            ItemType got = GetItem(i, &cell);
            if (got != CharAsItemType(GetColType(meta, c))) return Misfit(cur, "change set holds a value it cannot read");
            View* changed = ViewSet(*base, rowOf[j[i]], c, cell);
            if (!changed) return Misfit(cur);
            *base = changed;
        }
    }
    return true;
}

}  // namespace

View* MapChangeSet(ReadCursor* cur, View* base, int allowed) {
    int64_t entryStart = cur->pos;
    uint64_t skip;
    if (!ReadVarInt(cur, &skip) || !ReadVarInt(cur, &skip)) return nullptr;
    View* meta = ViewMeta(base);
    View* result = base;
    // The first change wraps the base view, never changing it in place, not
    // even when it is a mutable view itself.
    auto changing = [&result, base]() -> View* {
        if (result == base && IsMutableView(base)) result = MutableView(base);
        return result;
    };

    Sequence* deleted;
    if (!ReadBits(cur, ViewSize(base), &deleted)) return nullptr;
    int gone = 0;
    bool ok = ForEachMarkedRun(deleted, ViewSize(base), [&](int start, int length) {
        View* target = changing();
        View* changed = target ? ViewReplace(target, start - gone, length, nullptr) : nullptr;
        if (!changed) return Misfit(cur);
        result = changed;
        gone += length;
        return true;
    });
    if (!ok) return Misfit(cur), nullptr;

    Sequence* changedBits;
    if (!ReadBits(cur, ViewSize(result), &changedBits)) return nullptr;
    if (changedBits) {
        View* target = changing();
        if (!target || !MapChangedCells(cur, meta, entryStart, allowed, changedBits, &target)) return nullptr;
        result = target;
    }

    View* inserted = MapCols(cur, meta, entryStart, nullptr, allowed);
    if (!inserted) return nullptr;
    int count = ViewSize(inserted);
    if (count > 0) {
        Sequence* insertedBits;
        int64_t total = static_cast<int64_t>(ViewSize(result)) + count;
        if (total > kMaxRows) return Misfit(cur), nullptr;
        if (!ReadBits(cur, static_cast<int>(total), &insertedBits)) return nullptr;
        int used = 0;
        ok = ForEachMarkedRun(insertedBits, static_cast<int>(total), [&](int start, int length) {
            if (length > count - used) return Misfit(cur);
            View* target = changing();
            View* rows = target ? StepView(inserted, length, used, 1, 1) : nullptr;
            View* changed = rows ? ViewReplace(target, start, 0, rows) : nullptr;
            if (!changed) return Misfit(cur);
            result = changed;
            used += length;
            return true;
        });
        if (!ok || used != count) return Misfit(cur), nullptr;
    }
    // What follows the entry can only be the filler before the tail.
    for (const uint8_t* p = MappedStart(cur->mapped) + cur->pos; cur->pos < cur->end; ++p, ++cur->pos) {
        if (*p != 0) return Misfit(cur), nullptr;
    }
    return result;
}

extern "C" {

// quelm emitmods view
ItemType EmitModsCmd_V(Item args[]) {
    View* view = args[0].v;
    // A view that is not mutable carries no changes: an empty byte array.
    Tcl_Obj* obj = IsMutableView(view) ? EmitToByteArray(view, true) : Tcl_NewByteArrayObj(nullptr, 0);
    if (!obj) return IT_Nil;
    args[0].o = obj;
    return IT_Object;
}

// quelm loadmods bytes base
ItemType LoadModsCmd_OV(Item args[]) { return LoadBytesResult(&args[0], args[0].o, args[1].v); }

}  // extern "C"
