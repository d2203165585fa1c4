// runs_test.cpp - reading runs of rows: a span of a native vector's own
// storage, a getter loop for other columns, and the checks on rows and item
// types that keep operators inside the column.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runs.h"
#include "vector.h"

namespace {

// Rows 0..5 hold 10 * row; row 3 is missing, as a derived column's row is
// when its source row is out of range.
ItemType GappyGetter(int row, Item* cell) {
    if (row == 3) return ErrorItem(cell, EC_RowIndex);
    cell->i = 10 * row;
    return IT_Int;
}
const SeqType kGappy = {"gappy", GappyGetter, kNoRelease, nullptr, IT_Nil};

std::vector<int32_t> Values(std::span<const int32_t> run) { return {run.begin(), run.end()}; }

TEST(ReadRun, NativeVectorGivesItsOwnStorage) {
    KeepPoolScope pool;
    int32_t* values;
    Sequence* vec = NewIntVec(5, &values);
    for (int k = 0; k < 5; ++k) values[k] = k * k;
    std::span<const int32_t> run;
    ASSERT_TRUE(ReadRun<int32_t>(SeqAsCol(vec), 1, 3, nullptr, &run));
    EXPECT_EQ(run.data(), values + 1);  // nothing copied
    EXPECT_EQ(Values(run), (std::vector<int32_t>{1, 4, 9}));
}

TEST(ReadRun, OtherColumnsAreReadThroughTheirGetter) {
    KeepPoolScope pool;
    int32_t scratch[4];
    std::span<const int32_t> run;
    ASSERT_TRUE(ReadRun<int32_t>(NewIotaColumn(10), 6, 4, scratch, &run));
    EXPECT_EQ(run.data(), scratch);
    EXPECT_EQ(Values(run), (std::vector<int32_t>{6, 7, 8, 9}));

    // Bytes reversed: read through the getter, in native order.
    Sequence* reversed = NewSequence(2, &ST_Get_i32r, 8);
    const uint8_t big[8] = {0, 0, 1, 2, 0xff, 0xff, 0xff, 0xfe};
    std::memcpy(reversed->data[0].p, big, sizeof big);
    ASSERT_TRUE(ReadRun<int32_t>(SeqAsCol(reversed), 0, 2, scratch, &run));
    EXPECT_EQ(Values(run), (std::vector<int32_t>{258, -2}));
}

TEST(ReadRun, RowsOutsideTheColumnAreRefused) {
    KeepPoolScope pool;
    Column col = SeqAsCol(NewIntVec(4));
    int32_t scratch[8];
    std::span<const int32_t> run;
    const struct {
        int start, count;
        bool ok;
    } cases[] = {
        {0, 4, true}, {4, 0, true}, {0, 0, true}, {3, 2, false}, {-1, 1, false},
        {5, 0, false}, {0, -1, false}, {2, INT32_MAX, false}, {INT32_MAX, 1, false},
    };
    for (const auto& c : cases) {
        RunFailure failure;
        EXPECT_EQ(ReadRun<int32_t>(col, c.start, c.count, scratch, &run, &failure), c.ok)
            << c.start << " " << c.count;
        if (!c.ok) {
            EXPECT_EQ(failure.type, IT_Error);
            EXPECT_EQ(failure.code, EC_RowIndex);
        }
    }
    EXPECT_FALSE(ReadRun<int32_t>(Column{nullptr, -1}, 0, 1, scratch, &run));
}

TEST(ReadRun, EveryRowMustHoldTheWantedType) {
    KeepPoolScope pool;
    int32_t scratch[6];
    std::span<const int32_t> run;
    RunFailure failure;
    Sequence* gappy = NewSequence(6, &kGappy, 0);
    ASSERT_TRUE(ReadRun<int32_t>(SeqAsCol(gappy), 0, 3, scratch, &run, &failure));
    EXPECT_FALSE(ReadRun<int32_t>(SeqAsCol(gappy), 1, 4, scratch, &run, &failure));
    EXPECT_EQ(failure.row, 3);
    EXPECT_EQ(failure.type, IT_Error);
    EXPECT_EQ(failure.code, EC_RowIndex);

    Sequence* strings = NewStrVec(1);
    AppendToStrVec("a", -1, strings);
    FinishStrVec(strings);
    EXPECT_FALSE(ReadRun<int32_t>(SeqAsCol(strings), 0, 1, scratch, &run, &failure));
    EXPECT_EQ(failure.type, IT_String);
    Item result;
    EXPECT_EQ(RunFailureResult(failure, IT_Int, &result), IT_Nil);

    const char* texts[1];
    std::span<const char* const> words;
    ASSERT_TRUE(ReadRun<const char*>(SeqAsCol(strings), 0, 1, texts, &words));
    EXPECT_STREQ(words[0], "a");
    EXPECT_NE(words.data(), texts);  // the vector's own pointers
}

}  // namespace
