// sequence_test.cpp - reference counts, release codes, the keep pool, item
// access and the per-thread state.
#include <gtest/gtest.h>
#include <tcl.h>

#include <thread>
#include <vector>

#include "colmark.h"
#include "derived.h"
#include "sequence.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

// Sequences of the probe types record their release in `released`, by the
// tag in data[3].
std::vector<int64_t> released;

void RecordRelease(Sequence* seq) { released.push_back(seq->data[3].i); }

int getterCalls = 0;
ItemType CountingGetter(int row, Item* cell) {
    ++getterCalls;
    cell->i = row * 10;
    return IT_Int;
}

const SeqType kProbe = {"probe", CountingGetter, 0, RecordRelease, IT_Nil};
const SeqType kCodes0102 = {"codes0102", nullptr, 0102, RecordRelease, IT_Nil};
const SeqType kCodes3 = {"codes3", nullptr, 03, RecordRelease, IT_Nil};
const SeqType kCodes111 = {"codes111", nullptr, 0111, RecordRelease, IT_Nil};

Sequence* Probe(int64_t tag, const SeqType* type = &kProbe) {
    Sequence* seq = NewSequence(0, type, 0);
    seq->data[3].i = tag;
    return seq;
}

class SequenceTest : public ::testing::Test {
  protected:
    void SetUp() override { released.clear(); }
};

// Types without cleaners: what their slots start as depends only on the
// release codes.
const SeqType kPlain = {"plain", CountingGetter, 0, nullptr, IT_Nil};
const SeqType kPlain0102 = {"plain0102", nullptr, 0102, nullptr, IT_Nil};
const SeqType kPlain111 = {"plain111", nullptr, 0111, nullptr, IT_Nil};

TEST_F(SequenceTest, NewSequenceLayout) {
    KeepPoolScope scope;
    Sequence* seq = NewSequence(7, &kPlain, 24);
    EXPECT_EQ(seq->count, 7);
    EXPECT_EQ(seq->refs, 1);
    EXPECT_EQ(seq->type, &kPlain);
    EXPECT_EQ(seq->getter, CountingGetter);
    EXPECT_EQ(seq->data[0].p, SeqExtra(seq));
    EXPECT_EQ(seq->data[1].i, 24);
    EXPECT_EQ(seq->data[2].i, 0);
    EXPECT_EQ(seq->data[3].i, 0);
    auto* extra = static_cast<uint8_t*>(SeqExtra(seq));
    for (int k = 0; k < 24; ++k) EXPECT_EQ(extra[k], 0) << k;
}

TEST_F(SequenceTest, SlotsThatOwnSomethingStartAsNone) {
    KeepPoolScope scope;
    // 0102 frees slot 0 and drops slot 2; slot 1 keeps the extra area's size.
    Sequence* seq = NewSequence(0, &kPlain0102, 24);
    EXPECT_EQ(seq->data[0].p, nullptr);
    EXPECT_EQ(seq->data[1].i, 24);
    Sequence* drops = NewSequence(0, &kPlain111, 24);
    EXPECT_EQ(drops->data[0].p, nullptr);
    EXPECT_EQ(drops->data[1].p, nullptr);
    // A type with a cleaner finds every slot none.
    Sequence* cleaned = NewSequence(0, &kProbe, 24);
    EXPECT_EQ(cleaned->data[0].p, nullptr);
    EXPECT_EQ(cleaned->data[1].i, 0);
}

// Every type of the engine, made and released before its creator filled a
// slot: nothing is freed or dropped that the record does not own (the
// sanitizer build catches a bad free).
TEST_F(SequenceTest, EveryTypeReleasesCleanlyWhenLeftUnfilled) {
    const SeqType* const types[] = {
        &ST_View,        &ST_Step,         &ST_Remap,        &ST_ListObj,     &ST_MappedBytes, &ST_MappedString,
        &ST_MappedFix,   &ST_MappedView,   &ST_Mapped,       &ST_Sequence,    &ST_Iota,        &ST_Bytes,
        &ST_String,      &ST_Get_f64r,     &ST_Get_f32r,     &ST_Get_f64,     &ST_Get_f32,     &ST_Get_i64r,
        &ST_Get_i32r,    &ST_Get_i16r,     &ST_Get_i64,      &ST_Get_i32,     &ST_Get_i16,     &ST_Get_i8,
        &ST_Get_i4,      &ST_Get_i2,       &ST_Get_i1,       &ST_Get_i0,
    };
    for (const SeqType* type : types) {
        KeepPoolScope scope;
        // Room for what the largest creator puts in the extra area.
        NewSequence(0, type, 256);
    }
}

TEST_F(SequenceTest, UnkeptSequenceIsReleasedOnceWhenTheScopeEnds) {
    {
        KeepPoolScope scope;
        Probe(1);
        EXPECT_TRUE(released.empty());
    }
    EXPECT_EQ(released, std::vector<int64_t>{1});
}

TEST_F(SequenceTest, AdjustSeqRefs) {
    EXPECT_EQ(AdjustSeqRefs(nullptr, -1), nullptr);
    EXPECT_EQ(AdjustSeqRefs(nullptr, 1), nullptr);

    Sequence* seq = NewSequenceNoRef(0, &kProbe, 0);
    seq->data[3].i = 5;
    EXPECT_EQ(seq->refs, 0);
    { KeepPoolScope scope; }  // in no pool: survives
    EXPECT_EQ(AdjustSeqRefs(seq, 3), seq);
    EXPECT_EQ(seq->refs, 3);
    EXPECT_EQ(AdjustSeqRefs(seq, -2), seq);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(AdjustSeqRefs(seq, -1), nullptr);  // exactly 0 releases
    EXPECT_EQ(released, std::vector<int64_t>{5});
}

TEST_F(SequenceTest, KeptSequenceOutlivesThePool) {
    Sequence* kept;
    {
        KeepPoolScope scope;
        kept = KeepSeq(Probe(2));
    }
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(kept->refs, 1);
    DropSeq(kept);
    EXPECT_EQ(released, std::vector<int64_t>{2});
}

TEST_F(SequenceTest, LoseRefDefersTheDropToTheEndOfTheEntry) {
    {
        KeepPoolScope scope;
        Sequence* seq = KeepSeq(Probe(3));
        EXPECT_EQ(LoseRef(seq), seq);  // our reference now belongs to the pool
        EXPECT_EQ(seq->refs, 2);
    }
    EXPECT_EQ(released, std::vector<int64_t>{3});
}

TEST_F(SequenceTest, ReleaseCodes) {
    {
        KeepPoolScope scope;
        // 0102: free data[0], leave data[1], drop the Sequence in data[2].
        Sequence* seq = Probe(10, &kCodes0102);
        seq->data[0].p = AllocBlock(40);  // leak-checked by the sanitizer build
        seq->data[1].i = 12345;
        seq->data[2].q = KeepSeq(Probe(11));

        // Both bits set: only the reference is dropped (data[0] is no block).
        Sequence* both = Probe(20, &kCodes3);
        both->data[0].q = KeepSeq(Probe(21));

        // Code 1 on none slots is skipped.
        Sequence* none = Probe(30, &kCodes111);
        none->data[0].q = nullptr;
        none->data[1].q = nullptr;
        none->data[2].q = KeepSeq(Probe(31));
    }
    // Newest first; the children's pool references fall first, so each child
    // goes with its owner, after the owner's cleaner.
    EXPECT_EQ(released, (std::vector<int64_t>{30, 31, 20, 21, 10, 11}));
}

TEST_F(SequenceTest, RecordWithoutTypeIsOnlyFreed) {
    {
        KeepPoolScope scope;
        Sequence* seq = Probe(40);
        seq->type = nullptr;
    }
    EXPECT_TRUE(released.empty());
}

// Pointers 1..16 fill the inline area; the 17th moves them into a chunk.
// Chunks come first, each dropped last to first, then the inline area.
TEST_F(SequenceTest, PoolReleaseOrder) {
    struct Case {
        int n;
        std::vector<int64_t> order;
    };
    const Case cases[] = {
        {1, {1}},
        {3, {3, 2, 1}},
        {16, {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {18, {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 18, 17}},
    };
    for (const Case& c : cases) {
        released.clear();
        {
            KeepPoolScope scope;
            for (int k = 1; k <= c.n; ++k) Probe(k);
        }
        EXPECT_EQ(released, c.order) << c.n;
    }
}

TEST_F(SequenceTest, LargePoolReleasesEverything) {
    {
        KeepPoolScope scope;
        for (int k = 0; k < 2000; ++k) Probe(k);  // several chunks
    }
    EXPECT_EQ(released.size(), 2000u);
}

TEST_F(SequenceTest, NestedScopesRestoreTheOuterPool) {
    {
        KeepPoolScope outer;
        Probe(1);
        {
            KeepPoolScope inner;
            Probe(2);
        }
        EXPECT_EQ(released, std::vector<int64_t>{2});
        Probe(3);
    }
    EXPECT_EQ(released, (std::vector<int64_t>{2, 3, 1}));
    EXPECT_EQ(GetSharedState()->keepPool, nullptr);
}

// A cleaner that hands a reference to the pool while the pool is being
// released: the reference is dropped before the scope is left.
Sequence* deferred = nullptr;
void DeferringCleaner(Sequence* seq) {
    released.push_back(seq->data[3].i);
    if (deferred) LoseRef(deferred);
    deferred = nullptr;
}
const SeqType kDeferring = {"deferring", nullptr, 0, DeferringCleaner, IT_Nil};

TEST_F(SequenceTest, CleanerMayLoseRefsDuringRelease) {
    {
        KeepPoolScope scope;
        deferred = KeepSeq(Probe(51));
        Probe(50, &kDeferring);
    }
    EXPECT_EQ(released, (std::vector<int64_t>{50, 51}));
}

TEST_F(SequenceTest, SaturatedCountIsNeverReleased) {
    Sequence* seq = NewSequenceNoRef(0, &kProbe, 0);
    seq->refs = kMaxRefs - 1;
    KeepSeq(seq);
    EXPECT_EQ(seq->refs, kMaxRefs);
    KeepSeq(seq);
    EXPECT_EQ(seq->refs, kMaxRefs);
    EXPECT_EQ(AdjustSeqRefs(seq, -1), seq);
    EXPECT_EQ(AdjustSeqRefs(seq, INT32_MIN), seq);
    EXPECT_EQ(seq->refs, kMaxRefs);

    seq->refs = kMaxRefs - 2;
    EXPECT_EQ(AdjustSeqRefs(seq, 10), seq);  // saturates instead of wrapping
    EXPECT_EQ(seq->refs, kMaxRefs);
    EXPECT_TRUE(released.empty());
    FreeBlock(seq);
}

TEST_F(SequenceTest, GetItemChecksTheRow) {
    KeepPoolScope scope;
    Sequence* seq = NewSequence(3, &kProbe, 0);
    getterCalls = 0;
    for (int row : {-1, 3, INT32_MIN, INT32_MAX}) {
        Item cell;
        cell.c = SeqAsCol(seq);
        EXPECT_EQ(GetItem(row, &cell), IT_Error) << row;
        EXPECT_EQ(cell.i, EC_RowIndex) << row;
        EXPECT_EQ(GetColItem(row, seq, 0).i, 1) << row;
    }
    EXPECT_EQ(getterCalls, 0);

    Item cell;
    cell.c = SeqAsCol(seq);
    EXPECT_EQ(GetItem(2, &cell), IT_Int);
    EXPECT_EQ(cell.i, 20);
    EXPECT_EQ(GetSeqItem(1, seq).i, 10);
    EXPECT_EQ(getterCalls, 2);
}

TEST(SequenceDeathTest, NoKeepPoolPanics) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(NewSequence(0, &kProbe, 0), "no keep pool");
    EXPECT_DEATH(LoseRef(nullptr), "no keep pool");
}

TEST(SharedStateTest, CharAsItemType) {
    EXPECT_EQ(CharAsItemType('i'), IT_Error);
    EXPECT_EQ(CharAsItemType('\0'), IT_Nil);
    EXPECT_EQ(CharAsItemType('V'), IT_View);
}

// Runs body in a fresh thread whose Tcl state is finalised afterwards, so
// that each case starts without SharedInfo and its exit handlers run.
template <typename F>
void InFreshThread(F body) {
    std::thread thread([&] {
        body();
        Tcl_FinalizeThread();
    });
    thread.join();
}

TEST(SharedStateTest, WithoutInitSharedNothingIsTracked) {
    InFreshThread([] {
        auto* a = reinterpret_cast<Tcl_Interp*>(0x1000);
        EXPECT_EQ(GetSharedState()->info, nullptr);
        EXPECT_EQ(GetShared(), GetSharedState());
        {
            InterpScope scope(a);
            EXPECT_EQ(CurrentInterp(), nullptr);
        }
        ForgetInterp(a);
        EXPECT_EQ(CurrentInterp(), nullptr);
        KeepPoolScope pool;  // pools need no SharedInfo
        EXPECT_NE(NewSequence(0, nullptr, 0), nullptr);
    });
}

TEST(SharedStateTest, InitCountAndInterpScopes) {
    InFreshThread([] {
        auto* a = reinterpret_cast<Tcl_Interp*>(0x1000);
        auto* b = reinterpret_cast<Tcl_Interp*>(0x2000);
        InitShared();
        InitShared();
        SharedState* state = GetSharedState();
        EXPECT_EQ(state->initCount, 2);
        ASSERT_NE(state->info, nullptr);
        EXPECT_EQ(CurrentInterp(), nullptr);

        state->info->currentInterp = a;
        {
            InterpScope outer(b);
            EXPECT_EQ(CurrentInterp(), b);
            {
                InterpScope inner(nullptr);  // none is allowed
                EXPECT_EQ(CurrentInterp(), nullptr);
                ForgetInterp(a);  // a is saved in outer: cleared there
            }
            EXPECT_EQ(CurrentInterp(), b);
            ForgetInterp(b);
            EXPECT_EQ(CurrentInterp(), nullptr);
        }
        EXPECT_EQ(CurrentInterp(), nullptr);  // a was forgotten
        EXPECT_EQ(state->info->scopes, nullptr);

        // One exit handler per InitShared: the second frees the info.
        DoneShared(state);
        EXPECT_EQ(state->initCount, 1);
        EXPECT_NE(state->info, nullptr);
        InitShared();  // balance the direct call above
        EXPECT_EQ(state->initCount, 2);
    });
}

}  // namespace
