// order_test.cpp - the row sort where scripts cannot look: the single-key
// paths against the general path and against std::stable_sort by the
// documented order (NaN last, -0.0 tied with 0.0) on random columns of
// every size the merge sort's base cases and halves meet; `sort` handing
// back its view when the rows are in order; key columns that cannot be read
// as their type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "handlers.h"
#include "engine_test.h"
#include "order.h"
#include "vector.h"
#include "view.h"

namespace {

// The rows 0..n-1 stably sorted by less on their values.
template <typename T, typename Less>
std::vector<int32_t> StableOrder(const std::vector<T>& values, Less less) {
    std::vector<int32_t> rows(values.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) { return less(values[a], values[b]); });
    return rows;
}

// The documented order of floats: NaN after every number, NaNs tied.
template <typename T>
bool FloatLess(T a, T b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

class OrderTest : public EngineTest {
  protected:
    // The sort map of the one-column view and of the same column with a
    // constant column after it (the general path) must both be `expected`,
    // and so must the general path of the one-column view.
    void ExpectOrder(const char* type, Sequence* column, const std::vector<int32_t>& expected) {
        int n = column->count;
        std::string one = std::string("a:") + type;
        std::string two = one + ",z:I";
        View* single = ViewOf(one.c_str(), {column});
        View* pair = ViewOf(two.c_str(), {column, NewIntVec(n)});
        EXPECT_EQ(MapValues(SortMap(single)), expected) << type << " n=" << n;
        EXPECT_EQ(MapValues(SortMapGeneral(single)), expected) << type << " n=" << n;
        EXPECT_EQ(MapValues(SortMap(pair)), expected) << type << " n=" << n;
    }

    std::mt19937 random_{2024};
};

constexpr int kSizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 31, 100, 1000, 5000};

TEST_F(OrderTest, IntKeys) {
    for (int n : kSizes) {
        std::vector<int32_t> ints(n);
        std::vector<int64_t> wides(n);
        for (int k = 0; k < n; ++k) {
            ints[k] = static_cast<int32_t>(random_() % 7) - 3;
            if (random_() % 9 == 0) ints[k] = random_() % 2 ? INT32_MIN : INT32_MAX;
            wides[k] = static_cast<int64_t>(ints[k]) << (random_() % 2 ? 32 : 0);
        }
        ExpectOrder("I", FixedVec(&ST_Get_i32, ints), StableOrder(ints, std::less<>()));
        ExpectOrder("L", FixedVec(&ST_Get_i64, wides), StableOrder(wides, std::less<>()));
    }
}

TEST_F(OrderTest, FloatKeysWithNaNsAndZeros) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double pool[] = {nan, -nan, inf, -inf, 0.0, -0.0, 1.5, -1.5, 1e-310, 1e300};
    for (int n : kSizes) {
        std::vector<double> doubles(n);
        std::vector<float> floats(n);
        for (int k = 0; k < n; ++k) {
            doubles[k] = pool[random_() % std::size(pool)];
            floats[k] = static_cast<float>(pool[random_() % std::size(pool)]);
        }
        ExpectOrder("D", FixedVec(&ST_Get_f64, doubles), StableOrder(doubles, FloatLess<double>));
        ExpectOrder("F", FixedVec(&ST_Get_f32, floats), StableOrder(floats, FloatLess<float>));
    }
}

TEST_F(OrderTest, StringAndBytesKeysByUnsignedBytes) {
    const std::string pool[] = {"", "a", "ab", "abc", "B", "b", "\xc3\xa9", "\xc3", "z", "\x7f"};
    for (int n : kSizes) {
        std::vector<std::string> strings(n);
        for (int k = 0; k < n; ++k) strings[k] = pool[random_() % std::size(pool)];
        auto less = [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; };
        std::vector<int32_t> expected = StableOrder(strings, less);
        ExpectOrder("S", StringVec(strings), expected);
        Sequence* bytes = NewStrVec(0);
        for (const std::string& s : strings) AppendToStrVec(s.data(), static_cast<int64_t>(s.size()), bytes);
        ExpectOrder("B", FinishStrVec(bytes), expected);
    }
}

TEST_F(OrderTest, SortGivesTheViewItselfWhenItsRowsAreInOrder) {
    const struct {
        View* view;
        bool same;
    } cases[] = {
        {ViewOf("a:I", {FixedVec<int32_t>(&ST_Get_i32, {})}), true},
        {ViewOf("a:I", {FixedVec<int32_t>(&ST_Get_i32, {5})}), true},
        {ViewOf("a:I", {FixedVec<int32_t>(&ST_Get_i32, {1, 1, 2})}), true},
        {NoColumnView(3), true},
        {ViewOf("a:I", {FixedVec<int32_t>(&ST_Get_i32, {2, 1})}), false},
    };
    for (const auto& c : cases) {
        Item args[1];
        args[0].v = c.view;
        ASSERT_EQ(SortCmd_V(args), IT_View);
        EXPECT_EQ(args[0].v == c.view, c.same) << ViewSize(c.view);
        EXPECT_EQ(ViewSize(args[0].v), ViewSize(c.view));
    }
}

TEST_F(OrderTest, KeyCellsThatAreNotOfTheirTypeFailTheSort) {
    // A column typed I that holds doubles; a column shorter than its view.
    View* doubles = ViewOf("a:I", {FixedVec<double>(&ST_Get_f64, {2.0, 1.0})});
    EXPECT_EQ(SortMap(doubles).seq, nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "row 0 holds no int value");
    View* shortColumn = ViewOf("a:I,b:I", {FixedVec<int32_t>(&ST_Get_i32, {1, 1, 1}),
                                           FixedVec<int32_t>(&ST_Get_i32, {1})});
    EXPECT_EQ(SortMap(shortColumn).seq, nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "row index out of range");
    // Cell by cell, the missing cell is unequal and sorts first.
    EXPECT_EQ(RowEqual(shortColumn, 2, shortColumn, 2), 0);
    EXPECT_EQ(RowCompare(shortColumn, 0, shortColumn, 2), 1);
    EXPECT_EQ(RowCompare(shortColumn, 2, shortColumn, 0), -1);
    EXPECT_EQ(RowCompare(shortColumn, 2, shortColumn, 1), 0);
}

}  // namespace
