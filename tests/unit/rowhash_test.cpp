// rowhash_test.cpp - the row table where scripts cannot look: filling it
// numbers the distinct rows in order of their first row; a lookup finds
// every row's group and never enters a row, not even one that equals
// nothing (NaN); +0.0 and -0.0 fall into one group; the lookup in a table
// given as three columns agrees with the table's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine_test.h"
#include "rowhash.h"
#include "vector.h"
#include "view.h"

namespace {

std::vector<int32_t> Entries(const IntColumn& col) {
    return std::vector<int32_t>(col.values, col.values + col.col.seq->count);
}

class RowHashTest : public EngineTest {
  protected:
    // The group of every row of view in the filled table, by lookup.
    static std::vector<int32_t> GroupsOf(HashInfo* info, View* view) {
        RowKeys keys;
        EXPECT_TRUE(keys.Read(view));
        Column hashes = HashValues(view);
        std::vector<int32_t> groups;
        for (int r = 0; r < keys.Rows(); ++r) {
            int32_t hash = static_cast<const int32_t*>(hashes.seq->data[0].p)[r];
            EXPECT_EQ(hash, RowHash(view, r));
            groups.push_back(HashFind(info, keys, r, hash, RowEntry::kLookUp));
        }
        return groups;
    }
};

TEST_F(RowHashTest, FillingNumbersDistinctRowsByTheirFirstRow) {
    Sequence* keys = FixedVec<int32_t>(&ST_Get_i32, {5, 3, 5, 9, 3, 3, 7});
    Sequence* more = FixedVec<int32_t>(&ST_Get_i32, {1, 1, 1, 1, 1, 2, 1});
    View* view = ViewOf("k:I,m:I", {keys, more});
    HashInfo info;
    ASSERT_TRUE(FillHashInfo(&info, view));
    EXPECT_EQ(info.groups, 5);
    EXPECT_EQ(Entries(info.rowMap), (std::vector<int32_t>{0, 1, 3, 5, 6}));
    EXPECT_EQ(GroupsOf(&info, view), (std::vector<int32_t>{0, 1, 0, 2, 1, 3, 4}));
    EXPECT_EQ(info.groups, 5);  // lookups entered nothing

    // Rows of another view of the same types find the group they equal.
    View* probe = ViewOf("x:I,y:I", {FixedVec<int32_t>(&ST_Get_i32, {9, 3, 4}), FixedVec<int32_t>(&ST_Get_i32, {1, 2, 1})});
    EXPECT_EQ(GroupsOf(&info, probe), (std::vector<int32_t>{2, 3, -1}));
}

TEST_F(RowHashTest, NaNRowsAreEnteredOnlyWhileFilling) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    View* view = ViewOf("d:D", {FixedVec<double>(&ST_Get_f64, {nan, 1.0, nan, -0.0, 0.0, nan})});
    HashInfo info;
    ASSERT_TRUE(FillHashInfo(&info, view));
    // Every NaN row is a group of its own; -0.0 and 0.0 are one group.
    EXPECT_EQ(Entries(info.rowMap), (std::vector<int32_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(GroupsOf(&info, view), (std::vector<int32_t>{-1, 1, -1, 3, 3, -1}));
    EXPECT_EQ(info.groups, 5);
    // Entering past one group per row of the base is refused: the row map
    // and the table's load stay as they were sized.
    View* nans = ViewOf("d:D", {FixedVec<double>(&ST_Get_f64, {nan, nan})});
    HashInfo full;
    ASSERT_TRUE(FillHashInfo(&full, nans));
    EXPECT_EQ(full.groups, 2);
    EXPECT_EQ(HashFind(&full, full.keys, 0, full.hashes.values[0], RowEntry::kEnter), -1);
    EXPECT_EQ(full.groups, 2);
}

TEST_F(RowHashTest, SubviewsAreOneGroupWhenTheirRowsAreEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    View* one = ViewOf("x:D", {FixedVec<double>(&ST_Get_f64, {1.0, -0.0})});
    View* same = ViewOf("x:D", {FixedVec<double>(&ST_Get_f64, {1.0, 0.0})});
    View* withNaN = ViewOf("x:D", {FixedVec<double>(&ST_Get_f64, {1.0, nan})});
    View* renamed = ViewOf("y:D", {FixedVec<double>(&ST_Get_f64, {1.0, 0.0})});
    Sequence* subs[] = {one, same, withNaN, withNaN, renamed, one};
    View* view = ViewOf("s[x:D]", {NewSeqVec(kSeqOfViews, subs, 6)});
    HashInfo info;
    ASSERT_TRUE(FillHashInfo(&info, view));
    EXPECT_EQ(GroupsOf(&info, view), (std::vector<int32_t>{0, 0, -1, -1, 3, 0}));
    EXPECT_EQ(Entries(info.rowMap), (std::vector<int32_t>{0, 2, 3, 4}));
}

TEST_F(RowHashTest, AViewWithoutColumnsIsOneGroup) {
    HashInfo info;
    ASSERT_TRUE(FillHashInfo(&info, NoColumnView(4)));
    EXPECT_EQ(Entries(info.rowMap), (std::vector<int32_t>{0}));
    HashInfo empty;
    ASSERT_TRUE(FillHashInfo(&empty, ViewOf("a:I", {FixedVec<int32_t>(&ST_Get_i32, {})})));
    EXPECT_EQ(empty.groups, 0);
}

TEST_F(RowHashTest, LookupInGivenColumnsAgreesWithTheTable) {
    std::vector<std::string> words = {"b", "a", "b", "", "c", "a"};
    Sequence* strings = NewStrVec(1);
    for (const std::string& w : words) AppendToStrVec(w.c_str(), -1, strings);
    View* view = ViewOf("s:S,i:I", {FinishStrVec(strings), FixedVec<int32_t>(&ST_Get_i32, {1, 2, 1, 0, 3, 2})});
    HashInfo info;
    ASSERT_TRUE(FillHashInfo(&info, view));
    std::vector<int32_t> groups = GroupsOf(&info, view);
    EXPECT_EQ(groups, (std::vector<int32_t>{0, 1, 0, 2, 3, 1}));
    for (int r = 0; r < static_cast<int>(words.size()); ++r) {
        EXPECT_EQ(HashDoFind(view, r, view, info.rowMap.col, info.table.col, info.hashes.col), groups[r]) << r;
    }
    EXPECT_EQ(HashDoFind(view, 6, view, info.rowMap.col, info.table.col, info.hashes.col), -2);
}

}  // namespace
