// relational_test.cpp - the relational operators where scripts cannot
// look: the loops of one key column fill and probe exactly the tables the
// general path does, for every key type and size; the group tables against
// a plain grouping; operators whose result equals an input hand back that
// input; key cells that cannot be read as their type fail the operator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_test.h"
#include "handlers.h"
#include "relational.h"

namespace {

// The length comes from the sequence's count, so a caller can limit what is compared by lowering
// that count first.
std::vector<int32_t> Entries(const IntColumn& col) {
    return std::vector<int32_t>(col.values, col.values + col.col.seq->count);
}

class RelationalTest : public EngineTest {
  protected:
    // A one-column view of n random keys of the type, drawn from about n/3
    // values; floats hold NaNs and both zeros, strings an empty one.
    View* RandomKeys(char type, int n) {
        // Both bounds are included: for n = 100 the keys are 0 to 34, about three rows to a key,
        // which gives both repeated and single keys.
        std::uniform_int_distribution<int> pick(0, n / 3 + 1);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::string desc = std::string("a:") + type;
        // 0, 7 and 14 give NaN, 5 gives -0.0, 10 gives 0.0 and 3 gives 0.75. Quarters of such
        // small numbers are exact in a float as well, so the F and D columns hold the same values.
        auto floatOf = [nan](int k) { return k % 7 == 0 ? nan : k % 5 == 0 ? (k % 2 ? -0.0 : 0.0) : k / 4.0; };
        std::vector<int32_t> ints;
        std::vector<int64_t> wides;
        std::vector<float> floats;
        std::vector<double> doubles;
        std::vector<std::string> strings;
        for (int r = 0; r < n; ++r) {
            // One draw feeds the vectors of all the types, so the number of draws depends on n
            // alone and not on the type asked for.
            int k = pick(random_);
            // Moving the range down makes some keys negative: for n = 100 they run from -16 to 18.
            ints.push_back(k - n / 6);
            wides.push_back(k % 2 ? int64_t{k} << 32 : k);  // 2^32 k and k hash alike
            floats.push_back(static_cast<float>(floatOf(k)));
            doubles.push_back(floatOf(k));
            // Every fourth k becomes the empty string, so different draws merge into one large
            // group.
            strings.push_back(k % 4 == 0 ? "" : "s" + std::to_string(k));
        }
        // Each record must match the element type of its vector, since FixedVec copies the raw
        // bytes without converting them. S takes the default branch.
        switch (type) {
            case 'I': return ViewOf(desc.c_str(), {FixedVec(&ST_Get_i32, ints)});
            case 'L': return ViewOf(desc.c_str(), {FixedVec(&ST_Get_i64, wides)});
            case 'F': return ViewOf(desc.c_str(), {FixedVec(&ST_Get_f32, floats)});
            case 'D': return ViewOf(desc.c_str(), {FixedVec(&ST_Get_f64, doubles)});
            default: return ViewOf(desc.c_str(), {StringVec(strings)});
        }
    }

    // Each test gets a new fixture and so starts from the same seed, whichever tests ran before
    // it.
    std::mt19937 random_{2025};
};

TEST_F(RelationalTest, SingleKeyLoopsMakeTheTablesOfTheGeneralPath) {
    for (char type : {'I', 'L', 'F', 'D', 'S'}) {
        for (int n : {1, 2, 3, 7, 100, 3000}) {
            View* base = RandomKeys(type, n);
            // The probe has its own size and key range. For n = 100 it has 51 rows with int keys
            // from -8 to 10, inside the base's range of -16 to 18, so probe rows can meet groups
            // of the base.
            View* probe = RandomKeys(type, n / 2 + 1);
            HashInfo fast, general;
            // Both tables are set up from the same view in the same way, so a difference later on
            // can come only from the loops that fill them.
            ASSERT_TRUE(SetUpHashInfo(&fast, base));
            ASSERT_TRUE(SetUpHashInfo(&general, base));
            // No row or group has the number -9, so a row that only one of the two loops leaves
            // unwritten shows up as a difference.
            std::vector<int32_t> fastGroups(n, -9), generalGroups(n, -9);
            EnterRows(&fast, fastGroups.data());
            EnterRowsGeneral(&general, generalGroups.data());
            ASSERT_EQ(fast.groups, general.groups) << type << " n=" << n;
            // Only the first groups entries of the row maps are to be compared, so both counts are
            // cut to that number before Entries reads them. The assertion above has already made
            // sure that the numbers agree.
            fast.rowMap.col.seq->count = general.rowMap.col.seq->count = fast.groups;
            EXPECT_EQ(Entries(fast.rowMap), Entries(general.rowMap)) << type << " n=" << n;
            // The tables must agree slot by slot, which is stricter than finding the same groups:
            // collisions have to be resolved in the same order too.
            EXPECT_EQ(Entries(fast.table), Entries(general.table)) << type << " n=" << n;
            EXPECT_EQ(fastGroups, generalGroups) << type << " n=" << n;

            RowKeys keys;
            ASSERT_TRUE(keys.Read(probe));
            Column hashes = HashValues(probe);
            // This points into the storage of hashes, which therefore has to live until both
            // searches are done.
            auto* h = static_cast<const int32_t*>(hashes.seq->data[0].p);
            int m = keys.Rows();
            std::vector<int32_t> fastFound(m, -9), generalFound(m, -9);
            // Each search runs on the table its own kind of loop filled; as the tables were just
            // found equal, a difference here lies in the probing.
            FindRows(&fast, keys, h, fastFound.data());
            FindRowsGeneral(&general, keys, h, generalFound.data());
            EXPECT_EQ(fastFound, generalFound) << type << " n=" << n;
        }
    }
}

TEST_F(RelationalTest, GroupTablesListEveryGroupsRowsInOrder) {
    for (int n : {0, 1, 5, 2000}) {
        View* view = RandomKeys('I', n);
        // The column was built by FixedVec as one block of ints, so it can be read directly.
        auto* keys = static_cast<const int32_t*>(ViewCols(view)[0].seq->data[0].p);
        // The plain grouping: groups by first row, rows ascending.
        std::map<int32_t, int> groupOf;
        std::vector<std::vector<int32_t>> groups;
        for (int r = 0; r < n; ++r) {
            // A key seen for the first time gets the next group number, which is the current size
            // of groups; the empty row list added next keeps the two in step.
            auto [at, added] = groupOf.try_emplace(keys[r], static_cast<int>(groups.size()));
            if (added) groups.emplace_back();
            groups[at->second].push_back(r);
        }
        // Keys 7 5 7 make the groups {0 2} and {1}: first is 0 1, rows is 0 2 1 and ends is 2 3.
        // An end is the position after a group's last row, so each group starts where the one
        // before it ends.
        std::vector<int32_t> first, ends, rows;
        for (const auto& g : groups) {
            first.push_back(g[0]);
            rows.insert(rows.end(), g.begin(), g.end());
            ends.push_back(static_cast<int32_t>(rows.size()));
        }
        HashInfo info;
        // After this call the three columns hold grouping results: first rows in rowMap, ends in
        // table and the row lists in hashes. With n = 0 all three must be empty.
        ASSERT_TRUE(FillGroupInfo(&info, view));
        EXPECT_EQ(Entries(info.rowMap), first) << n;
        EXPECT_EQ(Entries(info.table), ends) << n;
        EXPECT_EQ(Entries(info.hashes), rows) << n;
    }
}

TEST_F(RelationalTest, ResultsThatEqualAnInputAreThatInput) {
    View* abc = ViewOf("s:S", {StringVec({"a", "b", "c"})});
    View* aab = ViewOf("s:S", {StringVec({"a", "a", "b"})});
    View* none = ViewOf("s:S", {StringVec({})});
    View* x = ViewOf("s:S", {StringVec({"x"})});
    // Intersecting aab with abc drops no row, so aab comes back with its repeated row. A union
    // with nothing new on the right gives the left view, and one with an empty left view gives the
    // right view itself, repeats included.
    const struct {
        ItemType (*handler)(Item[]);
        View* a;
        View* b;
        View* same;  // none: a new view
    } cases[] = {
        {UniqueCmd_V, abc, nullptr, abc},
        {UniqueCmd_V, aab, nullptr, nullptr},
        {UniqueCmd_V, none, nullptr, none},
        {IntersectCmd_VV, aab, abc, aab},
        {IntersectCmd_VV, abc, aab, nullptr},
        {ExceptCmd_VV, abc, x, abc},
        {ExceptCmd_VV, abc, aab, nullptr},
        {UnionCmd_VV, abc, aab, abc},
        {UnionCmd_VV, none, aab, aab},
        {UnionCmd_VV, abc, x, nullptr},
    };
    for (const auto& c : cases) {
        // A handler takes its operands from the items and leaves its result in the first one,
        // overwriting the operand; hence the comparison with the pointers kept in c.
        Item args[2];
        args[0].v = c.a;
        args[1].v = c.b;
        ASSERT_EQ(c.handler(args), IT_View);
        ASSERT_NE(args[0].v, nullptr);
        if (c.same) {
            EXPECT_EQ(args[0].v, c.same);
        } else {
            EXPECT_NE(args[0].v, c.a);
        }
    }
}

TEST_F(RelationalTest, KeyCellsThatAreNotOfTheirTypeFailTheOperator) {
    // A column typed I that holds doubles.
    View* doubles = ViewOf("a:I", {FixedVec<double>(&ST_Get_f64, {2.0, 1.0})});
    View* ints = ViewOf("a:I", {FixedVec<int32_t>(&ST_Get_i32, {1, 2})});
    int32_t* key;
    Column keys = SeqAsCol(NewIntVec(1, &key));
    // Every operator here has to report the same cell, the first one of the column that holds
    // doubles.
    const char* message = "row 0 holds no int value";
    EXPECT_EQ(UniqMap(doubles).seq, nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), message);
    // Clearing the result between the calls makes sure that each message checked was set by the
    // operator just called and not left over from the one before.
    Tcl_ResetResult(interp_);
    EXPECT_EQ(IntersectMap(ints, doubles).seq, nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), message);
    Tcl_ResetResult(interp_);
    // The operands are swapped because the keys of either side may be the unreadable ones, and
    // both must fail the operator.
    EXPECT_EQ(IntersectMap(doubles, ints).seq, nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), message);
    Tcl_ResetResult(interp_);
    // GroupCol and JoinView signal failure with a null pointer, while the map functions return a
    // column whose seq is null.
    EXPECT_EQ(GroupCol(doubles, keys, "g"), nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), message);
    Tcl_ResetResult(interp_);
    EXPECT_EQ(JoinView(ints, doubles, "j"), nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), message);
    Tcl_ResetResult(interp_);
    EXPECT_EQ(GetHashInfo(doubles, doubles, 2).seq, nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), message);
}

}  // namespace
