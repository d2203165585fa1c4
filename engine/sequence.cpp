// sequence.cpp - Sequences and their references, the keep pool and the
// per-thread engine state.
//
// Invariant: every reference to a Sequence is held by exactly one holder (a
// keep pool entry, a data slot with release code 1, a view's column entry,
// a sequence vector element or a Tcl value), and a sequence is released
// once, when the last of them is dropped.  A count that reached kMaxRefs
// stays there: such a sequence is never released, which leaks it instead of
// freeing it while it is still held.
#include "sequence.h"

#include <tcl.h>

#include <cstring>

// Static storage: zero-filled when the thread starts, gone when it ends, so
// no block can outlive the thread or be missing in it.
constinit thread_local SharedState t_sharedState{};

namespace {

// Runs the type's cleaner and release codes, then frees the record.
void ReleaseSequence(Sequence* seq) {
    if (const SeqType* type = seq->type) {
        if (type->cleaner) type->cleaner(seq);
        int codes = type->cleanups;  // signed: a negative value means none
        for (int k = 0; codes > 0 && k < 4; ++k, codes >>= 3) {
            if (codes & kDropRef) {
                AdjustSeqRefs(seq->data[k].q, -1);
            } else if (codes & kFreeBlock) {
                FreeBlock(seq->data[k].p);
            }
        }
    }
    FreeBlock(seq);
}

// Sequences whose last reference went while another release was running.
// Releasing one sequence drops the references it holds, which may release
// more, as deep as the data nests (a view whose subview column holds a view
// whose subview column ...); a script can build such a chain a hundred
// thousand levels deep without any recursion, so the chain is released in a
// loop instead of on the C stack.
struct PendingReleases {
    static constexpr int kInline = 32;
    Sequence* inline_[kInline];
    Sequence** items = inline_;
    size_t count = 0;
    size_t room = kInline;
    bool releasing = false;
};
thread_local PendingReleases t_pending;

void PushPending(Sequence* seq) {
    PendingReleases& p = t_pending;
    if (p.count == p.room) {
        size_t room = p.room * 2;
        auto* items = static_cast<Sequence**>(AllocBlock(room * sizeof(Sequence*)));
        std::memcpy(items, p.items, p.count * sizeof(Sequence*));
        if (p.items != p.inline_) FreeBlock(p.items);
        p.items = items;
        p.room = room;
    }
    p.items[p.count++] = seq;
}

// Releases seq now, or after the release that is running, when there is one.
void ReleaseOrDefer(Sequence* seq) {
    PendingReleases& p = t_pending;
    PushPending(seq);
    if (p.releasing) return;
    p.releasing = true;
    while (p.count > 0) ReleaseSequence(p.items[--p.count]);
    if (p.items != p.inline_) {
        FreeBlock(p.items);
        p.items = p.inline_;
        p.room = PendingReleases::kInline;
    }
    p.releasing = false;
}

[[noreturn]] void NoKeepPool(const char* where) {
    Tcl_Panic("%s: no keep pool is current (an entry into the engine lacks a KeepPoolScope)",
              where);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sequences and references.

// Returns a new sequence with refs 0 that no pool holds: its creator (a Tcl
// value's internal form) owns it.
Sequence* NewSequenceNoRef(int count, const SeqType* type, size_t extra) {
    if (extra > SIZE_MAX - sizeof(Sequence)) Tcl_Panic("NewSequence: %zu bytes is too large", extra);
    auto* seq = static_cast<Sequence*>(AllocZeroed(sizeof(Sequence) + extra));
    seq->count = count;
    seq->type = type;
    seq->getter = type ? type->getter : nullptr;
    // A cleaner reads the slots as its type lays them out, so a type with
    // one starts with every slot none, like a slot that a release code
    // frees or drops.
    int codes = type && !type->cleaner ? type->cleanups : -1;
    if (codes >= 0 && (codes & 7) == kKeepSlot) seq->data[0].p = SeqExtra(seq);
    if (codes >= 0 && ((codes >> 3) & 7) == kKeepSlot) seq->data[1].i = static_cast<int64_t>(extra);
    return seq;
}

// Returns a new sequence whose only reference belongs to the current keep
// pool; whoever keeps it beyond the current entry takes one of its own.
Sequence* NewSequence(int count, const SeqType* type, size_t extra) {
    Buffer* pool = GetSharedState()->keepPool;
    if (!pool) NoKeepPool("NewSequence");
    Sequence* seq = NewSequenceNoRef(count, type, extra);
    AddPtrToBuffer(pool, seq);  // as LoseRef: the pool owns the first reference
    seq->refs = 1;
    return seq;
}

// Adds delta to the count; releases the sequence and returns none when the
// count drops to 0 or below.  None is ignored, a saturated count left alone.
Sequence* AdjustSeqRefs(Sequence* seq, int delta) {
    if (!seq) return nullptr;
    if (seq->refs == kMaxRefs) return seq;
    int64_t refs = static_cast<int64_t>(seq->refs) + delta;
    if (refs <= 0) {
        seq->refs = 0;
        ReleaseOrDefer(seq);
        return nullptr;
    }
    seq->refs = refs >= kMaxRefs ? kMaxRefs : static_cast<int32_t>(refs);
    return seq;
}

// Hands one reference that the caller holds to the current keep pool, which
// drops it when the current entry into the engine ends.
Sequence* LoseRef(Sequence* seq) {
    Buffer* pool = GetSharedState()->keepPool;
    if (!pool) NoKeepPool("LoseRef");
    AddPtrToBuffer(pool, seq);  // 8-byte entries never straddle the inline end
    return seq;
}

// Drops one reference per pointer in the pool and frees its chunks.  Within
// each piece the entries are dropped last to first, so a pool that stayed
// inline is released newest first.
void ReleaseSequences(Buffer* pool) {
    uint8_t* piece = nullptr;
    int len = 0;
    while (NextBuffer(pool, &piece, &len) > 0) {
        for (int off = len - static_cast<int>(sizeof(Sequence*)); off >= 0;
             off -= static_cast<int>(sizeof(Sequence*))) {
            Sequence* seq;
            std::memcpy(&seq, piece + off, sizeof seq);
            AdjustSeqRefs(seq, -1);
        }
    }
    ReleaseBuffer(pool, 0);
}

void SetSlotSeq(Sequence* seq, int k, Sequence* value) {
    if (!seq->type || ((seq->type->cleanups >> (3 * k)) & 7) != kDropRef) {
        Tcl_Panic("SetSlotSeq: slot %d of a \"%s\" sequence holds no reference", k,
                  seq->type ? seq->type->name : "untyped");
    }
    Sequence* old = seq->data[k].q;
    seq->data[k].q = KeepSeq(value);
    DropSeq(old);
}

// ---------------------------------------------------------------------------
// Per-thread state.

extern "C" SharedState* GetShared() { return GetSharedState(); }

// Thread-exit handler, registered once per InitShared: the last one frees
// the thread's SharedInfo.
void DoneShared(void* block) {
    auto* state = static_cast<SharedState*>(block);
    if (--state->initCount <= 0) {
        state->initCount = 0;
        FreeBlock(state->info);
        state->info = nullptr;
    }
}

void InitShared() {
    SharedState* state = GetSharedState();
    if (state->initCount++ == 0 && !state->info) {
        state->info = static_cast<SharedInfo*>(AllocZeroed(sizeof(SharedInfo)));
    }
    Tcl_CreateThreadExitHandler(DoneShared, state);
}

void ForgetInterp(Tcl_Interp* interp) {
    SharedInfo* info = GetSharedState()->info;
    if (!info || !interp) return;
    if (info->currentInterp == interp) info->currentInterp = nullptr;
    for (InterpScope* scope = info->scopes; scope; scope = scope->outer) {
        if (scope->saved == interp) scope->saved = nullptr;
    }
}

InterpScope::InterpScope(Tcl_Interp* interp) : saved(nullptr), outer(nullptr), info(GetSharedState()->info) {
    if (!info) return;  // no package initialisation in this thread: nothing to track
    saved = info->currentInterp;
    outer = info->scopes;
    info->scopes = this;
    info->currentInterp = interp;
}

InterpScope::~InterpScope() {
    // The info block is freed only by the thread's exit handlers, which
    // never run while a scope is open.
    if (!info || info->scopes != this) return;  // never pushed
    info->currentInterp = saved;
    info->scopes = outer;
}

// ---------------------------------------------------------------------------
// Keep pools.

KeepPoolScope::KeepPoolScope() {
    InitBuffer(&pool_);
    previous_ = GetSharedState()->keepPool;
    GetSharedState()->keepPool = &pool_;
}

// Releases the pool.  While it is all in its inline area (every pool of a
// command that makes at most 16 sequences) it is popped as a stack, newest
// first: a cleaner that hands a reference to the pool meanwhile (LoseRef)
// pushes it on top, and it is dropped next.  A larger pool is released
// through NextBuffer, and what cleaners hand over then goes to a spare pool
// that is released next, so the pool being read is never appended to.
KeepPoolScope::~KeepPoolScope() {
    SharedState* state = GetSharedState();
    while (pool_.saved == 0 && pool_.fill > pool_.area) {
        pool_.fill -= sizeof(Sequence*);
        Sequence* seq;
        std::memcpy(&seq, pool_.fill, sizeof seq);
        AdjustSeqRefs(seq, -1);
    }
    if (pool_.saved == 0) {
        state->keepPool = previous_;
        return;
    }
    Buffer spare[2];
    Buffer* doomed = &pool_;
    for (int k = 0;; k ^= 1) {
        Buffer* late = &spare[k];
        InitBuffer(late);
        state->keepPool = late;
        ReleaseSequences(doomed);
        if (BufferSize(late) == 0) break;
        doomed = late;
    }
    state->keepPool = previous_;
}
