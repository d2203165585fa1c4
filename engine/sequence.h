// sequence.h - the reference-counted Sequence, its type records, the keep
// pool and the per-thread engine state.
//
// A Sequence is one allocation: the header, then an extra area of as many
// zero-filled bytes as its creator asked for.  Columns, views, vectors,
// derived views, mapped columns and hash tables are all Sequences that
// differ only by their type record and what their four data slots hold.
//
// Ownership: NewSequence gives the new sequence's only reference to the
// current keep pool, which drops it when the current entry into the engine
// ends.  Whoever keeps a sequence beyond that takes a reference of its own
// (KeepSeq).  Every entry from Tcl into the engine installs a pool with a
// KeepPoolScope first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "alloc.h"
#include "buffer.h"
#include "item.h"

struct Tcl_Interp;
struct Tcl_Obj;
struct Sequence;

using Getter = ItemType (*)(int row, Item* cell);
using Cleaner = void (*)(Sequence* seq);

// How a column of a type reads many rows at once (runs.h says what each
// must do); a type without them is read through its getter, row by row.
struct RunIo;
using SpanReader = const void* (*)(Column col, int start, int count, ItemType want);
using RunReader = bool (*)(Column col, int start, int count, RunIo* io);
using GatherReader = bool (*)(Column col, int32_t* rows, int count, RunIo* io);
// The item type of every row of one column of this type, for types that
// decide it per instance (a sequence vector by its kind, a derived column
// by its source's), IT_Nil when the rows may differ.
using ItemTypeOf = ItemType (*)(Column col);

// What a type of sequence is, for code that must know without naming it.
enum SeqTypeTraits : unsigned {
    // A string vector: once finished, S items in one block and a cached
    // lookup table in its lookup slot (vector.h).
    kTypeStringVector = 1,
};

// What releasing a sequence does with one of its data slots.
enum SlotRelease : int16_t {
    kKeepSlot = 0,   // nothing: the slot owns nothing
    kDropRef = 1,    // drop the reference it holds to the Sequence in it
    kFreeBlock = 2,  // free the heap block in it (FreeBlock)
};

// The release codes of a type record: 3 bits per slot, slot 0 lowest.
constexpr int16_t ReleaseCodes(SlotRelease slot0, SlotRelease slot1 = kKeepSlot, SlotRelease slot2 = kKeepSlot,
                               SlotRelease slot3 = kKeepSlot) {
    return static_cast<int16_t>(slot0 | slot1 << 3 | slot2 << 6 | slot3 << 9);
}
constexpr int16_t kNoRelease = 0;

// A type record.  The first five fields are the record proper; the rest
// are its capabilities, which records without them leave at their
// defaults.
struct SeqType {
    const char* name;   // for debugging only: records are told apart by identity
    Getter getter;
    int16_t cleanups;   // ReleaseCodes of the data slots
    Cleaner cleaner;
    ItemType items;     // the type of every item, or IT_Nil when the getter
                        // decides row by row (or itemsOf per instance)
    SpanReader span = nullptr;      // rows held in place, typed
    RunReader run = nullptr;        // consecutive rows into a buffer
    GatherReader gather = nullptr;  // rows picked by number into a buffer
    ItemTypeOf itemsOf = nullptr;
    unsigned traits = 0;            // SeqTypeTraits
};

union SeqSlot {
    void* p;
    Sequence* q;
    int64_t i;
};

struct Sequence {
    int32_t count;         // items (rows); for a view, its columns
    int32_t refs;
    const SeqType* type;   // none: only the record is freed on release
    Getter getter;
    SeqSlot data[4];
    // How many levels of views a walk from here can descend: into a view's
    // meta view, its subview cells, the source of a derived view.  0 for
    // anything that holds no views.  Bounded by kMaxNesting (bounds.h), so
    // walks may recurse.
    int32_t depth;
    // the extra area follows directly
};
static_assert(sizeof(Sequence) == 64, "header layout");

inline void* SeqExtra(Sequence* seq) { return seq + 1; }

// References saturate at this value: such a sequence is never released
// again, which is safer than letting the count wrap.
constexpr int32_t kMaxRefs = INT32_MAX;

// A new record whose extra area is `extra` zero bytes.  data[0] points at the
// extra area and data[1] holds its size, as the creators of most types
// expect, except where the type's release codes make such a slot own
// something or the type has a cleaner (which reads its slots): then the
// slot starts as none, so a creator that fails before it fills the slot
// leaves a record that releases cleanly.
Sequence* NewSequenceNoRef(int count, const SeqType* type, size_t extra);
Sequence* NewSequence(int count, const SeqType* type, size_t extra);
Sequence* AdjustSeqRefs(Sequence* seq, int delta);
Sequence* LoseRef(Sequence* seq);
void ReleaseSequences(Buffer* pool);

// Takes one reference; none is ignored.  Returns seq.
inline Sequence* KeepSeq(Sequence* seq) {
    if (seq && seq->refs < kMaxRefs) ++seq->refs;
    return seq;
}
inline void DropSeq(Sequence* seq) { AdjustSeqRefs(seq, -1); }

// Keeps a sequence alive to the end of the current entry into the engine,
// whatever happens meanwhile to the value that holds it (a script run by a
// conversion may give that value another type).  None is ignored.
inline void HoldForEntry(Sequence* seq) {
    if (seq) LoseRef(KeepSeq(seq));
}

// The sequence held in data slot k, whose release code must be kDropRef;
// SetSlotSeq takes a reference to the new one before dropping the old, so
// storing the sequence a slot already holds is safe.
inline Sequence* SlotSeq(const Sequence* seq, int k) { return seq->data[k].q; }
void SetSlotSeq(Sequence* seq, int k, Sequence* value);

// Reads one item; rows outside the column give the error item "row index out
// of range" without calling the getter.
inline ItemType GetItem(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    if (!seq || row < 0 || row >= seq->count) return ErrorItem(cell, EC_RowIndex);
    if (!seq->getter) return IT_Nil;  // a record that is never read cell by cell
    return seq->getter(row, cell);
}
// The item of a column whose item type the caller knows; a row outside the
// column gives an error item (code 1), which callers rule out first.
inline Item GetColItem(int row, Sequence* seq, int pos) {
    Item item;
    item.c = Column{seq, pos};
    GetItem(row, &item);
    return item;
}
inline Item GetSeqItem(int row, Sequence* seq) { return GetColItem(row, seq, -1); }
inline Column SeqAsCol(Sequence* seq) { return Column{seq, -1}; }

// The item type every row of a column has, by its type record (IT_Nil when
// the rows may differ, or for no column).
inline ItemType ColumnItemType(Column col) {
    const SeqType* type = col.seq ? col.seq->type : nullptr;
    if (!type) return IT_Nil;
    return type->itemsOf ? type->itemsOf(col) : type->items;
}

// Per-thread state.  Every interpreter of a thread shares it; the engine
// keeps nothing per process.
struct SharedInfo {
    Tcl_Interp* currentInterp;       // where the engine reports; may be none
    struct InterpScope* scopes;      // innermost saved interpreter, for deletion
};

struct SharedState {
    SharedInfo* info;     // made by the first package initialisation in the thread
    int32_t initCount;    // initialisations less the thread-exit handlers run
    Buffer* keepPool;     // the current keep pool, or none between entries
    Sequence* emptyMeta;  // the thread's empty meta view, once made
};

// The calling thread's block, zero-filled at the start of the thread.  All
// access goes through GetSharedState: the empty asm hides where the pointer
// comes from, which keeps GCC 12 from folding the sanitizer's null check on
// a thread-local address into a test of stale flags (a false report).  It
// costs no instruction.
extern constinit thread_local SharedState t_sharedState;
inline SharedState* GetSharedState() {
    SharedState* state = &t_sharedState;
    asm("" : "+r"(state));
    return state;
}
extern "C" SharedState* GetShared();

void InitShared();
// Thread-exit handler registered by every InitShared (argument: the block).
void DoneShared(void* block);

// The interpreter that engine routines report into, or none.
inline Tcl_Interp* CurrentInterp() {
    SharedInfo* info = GetSharedState()->info;
    return info ? info->currentInterp : nullptr;
}

// Clears every mention of an interpreter that is being deleted from the
// thread's state, so nothing reports into freed memory later.
void ForgetInterp(Tcl_Interp* interp);

// One per entry into the engine: pushes a stack Buffer as the current keep
// pool; on every way out releases what it holds and restores the previous
// pool.
class KeepPoolScope {
  public:
    KeepPoolScope();
    ~KeepPoolScope();
    KeepPoolScope(const KeepPoolScope&) = delete;
    KeepPoolScope& operator=(const KeepPoolScope&) = delete;

  private:
    Buffer pool_;
    Buffer* previous_;
};

// Makes an interpreter (or none) the current one and puts the previous one
// back on every way out.  Scopes form a stack in SharedInfo, so that
// ForgetInterp can clear a saved interpreter that is deleted meanwhile.
struct InterpScope {
    explicit InterpScope(Tcl_Interp* interp);
    ~InterpScope();
    InterpScope(const InterpScope&) = delete;
    InterpScope& operator=(const InterpScope&) = delete;

    Tcl_Interp* saved;
    InterpScope* outer;
    SharedInfo* info;  // none: the thread has no package initialisation
};
