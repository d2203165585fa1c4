// run_kinds_test.cpp - every kind of column read as runs, compared cell by
// cell with its getter: vectors of every item type, every packing of a
// mapped file (and the byte-swapped packings), iota columns, and derived
// views of each (steps that are slices, strides, wraps, spreads and
// reversals, remaps with scattered maps and back-references, and stacks of
// them; concatenations, pairs, products, blocked and ungrouped views;
// mutable views with their overlays), over windows at the chunk
// boundaries, the first and the last row.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "interp_test.h"
#include "runs.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

constexpr int kRows = 9000;  // a little over two chunks

// Checks ReadRun of rows [start, start + count) against the getter; a span
// of the column's own storage and one of scratch are both fine.
template <typename T>
void CheckWindow(Column col, int start, int count, const std::string& what) {
    std::vector<T> scratch(static_cast<size_t>(count) + 1);
    std::span<const T> run;
    RunFailure failure;
    ASSERT_TRUE(ReadRun<T>(col, start, count, scratch.data(), &run, &failure))
        << what << ": rows " << start << "+" << count << " failed at " << failure.row;
    ASSERT_EQ(run.size(), static_cast<size_t>(count)) << what;
    for (int k = 0; k < count; ++k) {
        Item cell;
        cell.c = col;
        ASSERT_NE(GetItem(start + k, &cell), IT_Error) << what;
        const T& got = run[k];
        if constexpr (std::is_same_v<T, int32_t>) {
            ASSERT_EQ(got, cell.i) << what << " row " << start + k;
        } else if constexpr (std::is_same_v<T, int64_t>) {
            ASSERT_EQ(got, cell.w) << what << " row " << start + k;
        } else if constexpr (std::is_same_v<T, float>) {
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(cell.f)) << what << " row " << start + k;
        } else if constexpr (std::is_same_v<T, double>) {
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(cell.d)) << what << " row " << start + k;
        } else if constexpr (std::is_same_v<T, const char*>) {
            ASSERT_STREQ(got, cell.s) << what << " row " << start + k;
        } else {
            ASSERT_EQ(got.len, cell.b.len) << what << " row " << start + k;
            ASSERT_EQ(std::memcmp(got.ptr, cell.b.ptr, static_cast<size_t>(got.len)), 0) << what;
        }
    }
}

void CheckColumn(Column col, const std::string& what) {
    ASSERT_NE(col.seq, nullptr) << what;
    int n = col.seq->count;
    const int windows[][2] = {{0, 0},    {0, 1},        {n - 1, 1},    {0, 4095},   {1, 4096},
                              {0, 4097}, {4095, 2},     {100, n - 100}, {0, n},     {n / 2, n - n / 2}};
    for (const auto& w : windows) {
        int start = w[0], count = w[1];
        if (start < 0 || count < 0 || start > n || count > n - start) continue;
        // A column whose rows may differ in type (those of subviews) is
        // read as what its first row holds.
        ItemType type = ColumnItemType(col);
        if (type == IT_Nil && n > 0) {
            Item cell;
            cell.c = col;
            type = GetItem(0, &cell);
        }
        switch (type) {
            case IT_Int: CheckWindow<int32_t>(col, start, count, what); break;
            case IT_Wide: CheckWindow<int64_t>(col, start, count, what); break;
            case IT_Float: CheckWindow<float>(col, start, count, what); break;
            case IT_Double: CheckWindow<double>(col, start, count, what); break;
            case IT_String: CheckWindow<const char*>(col, start, count, what); break;
            case IT_Bytes: CheckWindow<RunBytes>(col, start, count, what); break;
            default: FAIL() << what << ": no item type";
        }
    }
}

class RunKinds : public InterpTest {
  protected:
    // A column of kRows values for each base kind, as a Tcl script.
    static std::string Values(const char* expr) {
        return "set l {}; for {set i 0} {$i < " + std::to_string(kRows) + "} {incr i} {lappend l [expr {" + expr +
               "}]}; set l";
    }

    // Binds ::base to a one-column view and checks it and its derived views.
    void CheckDerived(const std::string& kind) {
        static const char* const kWrappers[] = {
            "$base",
            "[quelm reverse $base]",
            "[quelm slice $base 3 1 5000]",
            "[quelm slice $base -2 1 5000]",          // wraps once
            "[quelm step $base 9000 7 1 3]",          // a stride that wraps
            "[quelm step $base 4500 -1 1 -2]",        // backwards
            "[quelm spread $base 2]",
            "[quelm step $base -4500 5 -2 3]",        // negative rate
            "[quelm take $base -12000]",
            "[quelm repeat [quelm first $base 10] 1000]",
            "[quelm remap $base $::scattered]",
            "[quelm remap $base $::backrefs]",
            "[quelm reverse [quelm slice [quelm remap $base $::scattered] 1 1 8000]]",
            "[quelm slice [quelm reverse [quelm slice $base 10 1 8000]] 5 1 7000]",
            "[quelm remap [quelm reverse $base] $::scattered]",
            "[quelm remap [quelm remap $base $::scattered] $::backrefs]",
            "[quelm step [quelm remap $base $::scattered] 3000 2 1 3]",
            "[quelm onecol [quelm reverse $base] 0]",
            "[quelm concat [quelm first $base 4000] [quelm reverse $base]]",
            "[quelm concat [quelm remap $base $::scattered] $base]",
            "[quelm onecol [quelm pair [quelm reverse $base] $base] 1]",
            "[quelm onecol [quelm product [quelm first $base 90] [quelm first $base 100]] 1]",
            "[quelm blocked [quelm grouped $base {3000 6000 9000} $::scattered g]]",
            "[quelm blocked [quelm grouped $base {4000 4000 4002 9000} $::identity g]]",
            "[quelm ungroup [quelm grouped $base {3000 3000 6000 9000} $::scattered g] g]",
            "[quelm onecol [quelm ungroup [quelm tag [quelm grouped $base {10 8990 9000} $::identity g] t] g] 0]",
            // Mutable views: base rows with gaps, inserted segments, and
            // overlays of set cells over the base and over an inserted view.
            "[quelm delete $base 100 50]",
            "[quelm insert [quelm delete $base 4000 100] 10 [quelm first $base 300]]",
            "[apply {{b} {set m [quelm set $b 1 a [quelm get $b 2 a]]; quelm set $m 4096 a [quelm get $b 7 a]; "
            "quelm set $m 8999 a [quelm get $b 3 a]; set m}} $base]",
            "[apply {{b} {set m [quelm insert $b 4000 [quelm reverse [quelm first $b 200]]]; "
            "quelm set $m 4010 a [quelm get $b 1 a]; quelm delete $m 10 5; quelm set $m 4095 a [quelm get $b 9 a]; "
            "set m}} $base]",
            "[quelm remap [quelm insert $base 0 [quelm first $base 5]] $::scattered]",
            "[quelm reverse [apply {{b} {set m [quelm delete $b 0 3]; quelm set $m 0 a [quelm get $b 4 a]; set m}} $base]]",
        };
        for (const char* wrapper : kWrappers) {
            Tcl_Obj* result = Eval((std::string("set ::r ") + wrapper).c_str());
            View* view = ObjAsView(result);
            ASSERT_NE(view, nullptr) << kind << " " << wrapper << ": " << Tcl_GetStringResult(interp_);
            CheckColumn(ViewCols(view)[0], kind + " " + wrapper);
        }
    }

    void SetUp() override {
        InterpTest::SetUp();
        // A map of every row in a scattered order, and one with runs of
        // back-references (as ungroup makes them).
        Eval(("set ::scattered {}; for {set i 0} {$i < " + std::to_string(kRows) +
              "} {incr i} {lappend ::scattered [expr {($i * 7919) % " + std::to_string(kRows) + "}]}")
                 .c_str());
        Eval(("set ::identity {}; for {set i 0} {$i < " + std::to_string(kRows) + "} {incr i} {lappend ::identity $i}")
                 .c_str());
        Eval(("set ::backrefs {}; for {set i 0} {$i < " + std::to_string(kRows) +
              "} {incr i 3} {lappend ::backrefs [expr {($i * 31) % " + std::to_string(kRows) + "}] -1 -2}")
                 .c_str());
    }
};

TEST_F(RunKinds, VectorsAndMappedPackingsAndTheirDerivedViews) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    const struct {
        const char* kind;
        const char* type;
        const char* values;
    } kinds[] = {
        {"1-bit", "I", "$i % 2"},
        {"2-bit", "I", "$i % 4"},
        {"4-bit", "I", "$i % 16"},
        {"8-bit", "I", "$i % 200 - 100"},
        {"16-bit", "I", "$i * 7 - 30000"},
        {"32-bit", "I", "$i * 200003 - 900000000"},
        {"zeros", "I", "0"},
        {"64-bit", "L", "$i * 1000000007 - 4000000000000"},
        {"float", "F", "$i / 8.0 - 100"},
        {"double", "D", "$i / 3.0 - 1000"},
        {"string", "S", "$i % 3 == 0 ? \"\" : \"s$i\""},
        {"bytes", "B", "$i % 5 == 0 ? \"\" : \"b\\x00$i\""},
    };
    for (const auto& k : kinds) {
        Eval(("set ::vals [" + Values(k.values) + "]").c_str());
        std::string def = std::string("quelm def {a:") + k.type + "} $::vals";
        // In memory, as a vector of the item type.
        Eval(("set ::base [" + def + "]").c_str());
        Eval("set base $::base");
        CheckDerived(std::string(k.kind) + " vector");
        // Saved and loaded: the packing the writer chose for the values.
        Eval(("set ::base [quelm load [quelm emit [" + def + "]]]; set base $::base").c_str());
        CheckDerived(std::string(k.kind) + " mapped");
    }
}

TEST_F(RunKinds, IotaAndByteSwappedColumns) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    Eval(("set base [quelm data [quelm mdesc a:I] [quelm iota " + std::to_string(kRows) + "]]").c_str());
    CheckDerived("iota");
    Eval("set base [quelm data [quelm mdesc a:I] [quelm counts [quelm grouped $base [quelm iota 9000] "
         "$::identity g] g]]");
    CheckDerived("counts");

    // The byte-swapped packings that a file of the other byte order maps.
    const struct {
        const SeqType* type;
        int width;
        const char* desc;
    } swapped[] = {
        {&ST_Get_i16r, 2, "a:I"}, {&ST_Get_i32r, 4, "a:I"}, {&ST_Get_i64r, 8, "a:L"},
        {&ST_Get_f32r, 4, "a:F"}, {&ST_Get_f64r, 8, "a:D"},
    };
    for (const auto& s : swapped) {
        Sequence* col = NewSequence(kRows, s.type, static_cast<size_t>(kRows) * s.width);
        auto* bytes = static_cast<uint8_t*>(col->data[0].p);
        for (size_t b = 0; b < static_cast<size_t>(kRows) * s.width; ++b) bytes[b] = static_cast<uint8_t>(b * 37 + 11);
        Tcl_SetVar2Ex(interp_, "desc", nullptr, Tcl_NewStringObj(s.desc, -1), 0);
        View* view = NewView(ObjAsView(Eval("quelm mdesc $desc")));
        ASSERT_NE(view, nullptr);
        SetViewSeq(view, 0, col);
        Tcl_SetVar2Ex(interp_, "base", nullptr, ViewAsObj(view), 0);
        CheckDerived(s.type->name);
    }
}

TEST_F(RunKinds, ARunOfAnotherItemTypeIsRefused) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* view = ObjAsView(Eval("quelm reverse [quelm def {a:I b} {1 x 2 y 3 z}]"));
    ASSERT_NE(view, nullptr);
    double scratch[3];
    std::span<const double> run;
    RunFailure failure;
    EXPECT_FALSE(ReadRun<double>(ViewCols(view)[0], 1, 2, scratch, &run, &failure));
    EXPECT_TRUE(failure.row == 1 || failure.row == 2) << failure.row;  // a row of the run that holds an int
    EXPECT_EQ(failure.type, IT_Int);
    const char* words[3];
    std::span<const char* const> texts;
    ASSERT_TRUE(ReadRun<const char*>(ViewCols(view)[1], 0, 3, words, &texts));
    EXPECT_STREQ(texts[0], "z");
    EXPECT_STREQ(texts[2], "x");
}

TEST_F(RunKinds, SlicesOfVectorsAreSpansOfTheirStorage) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* base = ObjAsView(Eval("set v [quelm def a:I {0 1 2 3 4 5 6 7}]"));
    View* slice = ObjAsView(Eval("quelm slice [quelm slice $v 2 1 5] 1 1 3"));
    ASSERT_NE(slice, nullptr);
    std::span<const int32_t> whole, part;
    ASSERT_TRUE(ReadRun<int32_t>(ViewCols(base)[0], 0, 8, nullptr, &whole));
    ASSERT_TRUE(ReadRun<int32_t>(ViewCols(slice)[0], 0, 3, nullptr, &part));
    EXPECT_EQ(part.data(), whole.data() + 3);  // nothing copied, through two slices
}

TEST_F(RunKinds, ColumnValuesReadsAWholeColumnOnce) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* view = ObjAsView(Eval("quelm reverse [quelm def {a:I b:S} {1 x 2 y 3 z}]"));
    ASSERT_NE(view, nullptr);
    ColumnValues ints, strings;
    ASSERT_TRUE(ints.Read(ViewCols(view)[0], 3));
    ASSERT_TRUE(strings.Read(ViewCols(view)[1], 3));
    EXPECT_EQ(ints.Type(), IT_Int);
    EXPECT_EQ(std::vector<int32_t>(ints.Values<int32_t>(), ints.Values<int32_t>() + 3),
              (std::vector<int32_t>{3, 2, 1}));
    EXPECT_STREQ(strings.Values<const char*>()[0], "z");

    ColumnValues views;
    View* nested = ObjAsView(Eval("quelm def {{s {x:I}}} [list [quelm def x:I {1}]]"));
    ASSERT_TRUE(views.Read(ViewCols(nested)[0], 1));
    EXPECT_EQ(views.Type(), IT_View);
    EXPECT_EQ(views.Values<View*>(), nullptr);  // left to the operator, cell by cell
}

}  // namespace
