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

#include "buffer.h"
#include "item.h"

struct Tcl_Interp;
struct Tcl_Obj;
struct Sequence;
struct CmdDispatch;

using Getter = ItemType (*)(int row, Item* cell);
using Cleaner = void (*)(Sequence* seq);

// Release codes, one octal digit per data slot (slot 0 lowest).
constexpr int kDropRef = 1;   // drop one reference to the Sequence in that slot
constexpr int kFreeBlock = 2; // free the heap block in that slot (FreeBlock)

struct SeqType {
    const char* name;   // for debugging only: records are told apart by identity
    Getter getter;
    int16_t cleanups;   // release codes, 3 bits per slot
    Cleaner cleaner;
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
    // the extra area follows directly
};
static_assert(sizeof(Sequence) == 56, "header layout");

inline void* SeqExtra(Sequence* seq) { return seq + 1; }

// References saturate at this value: such a sequence is never released
// again, which is safer than letting the count wrap.
constexpr int32_t kMaxRefs = INT32_MAX;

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

// Reads one item; rows outside the column give the error item "row index out
// of range" without calling the getter.
ItemType GetItem(int row, Item* cell);
Item GetColItem(int row, Sequence* seq, int pos);
Item GetSeqItem(int row, Sequence* seq);
inline Column SeqAsCol(Sequence* seq) { return Column{seq, -1}; }

// Allocation through the system allocator, checked: an allocation that
// cannot be satisfied ends the process through Tcl_Panic rather than
// returning a pointer nobody tests.  Sizes are size_t and callers compute
// them wide.
void* AllocBlock(size_t size);
void* AllocZeroed(size_t size);
void* ReallocBlock(void* p, size_t size);
void FreeBlock(void* p);

// Per-thread state.
struct SharedInfo {
    Tcl_Interp* currentInterp;       // where the engine reports; may be none
    const CmdDispatch* commandTable; // table of the most recent dispatch
    struct InterpScope* scopes;      // innermost saved interpreter, for deletion
};

struct SharedState {
    SharedInfo* info;
    int32_t initCount;
    uint32_t debugFlags;
    Buffer* keepPool;
    Sequence* emptyMeta;
};

void InitShared();
// Thread-exit handler registered by every InitShared (argument: the block).
void DoneShared(void* block);
SharedState* GetSharedState();
extern "C" SharedState* GetShared();

// The interpreter that engine routines report into, or none.
Tcl_Interp* CurrentInterp();

// Sets the current interpreter's result, when there is one; with none the
// message goes nowhere.  ReportMessage takes a static text, ReportObj a new
// value (reference count 0), which is freed when no interpreter takes it.
void ReportMessage(const char* text);
void ReportObj(Tcl_Obj* msg);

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
};
