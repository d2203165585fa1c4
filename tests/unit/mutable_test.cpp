// mutable_test.cpp - the segment lists that replacements leave behind, the
// small int maps' growth and the first stores of an overlay.
#include <gtest/gtest.h>

#include <string>

#include "changes.h"
#include "interp_test.h"
#include "mutable.h"
#include "values.h"
#include "vector.h"

namespace {

class MutableTest : public InterpTest {
  protected:
    View* ViewOf(const char* script) { return ObjAsView(Eval(script)); }

    // The segment list as {start, offset, source} entries, "-" for the base
    // view, a view's name from names for the others, and the sentinel.
    std::string Segments(View* view) {
        // A view without a segment list gives a null sequence here, which the last check of the
        // next test relies on.
        Sequence* seq = MutableSeq(view);
        if (!seq) return "not mutable";
        std::string out;
        ForEachSegment(seq, [&](const MutSegment& s) {
            // An entry says that the rows from start on are read from the source beginning at its
            // row offset. In "{0,0,-} {2,5,-} S{7}", row 2 of the view is row 5 of the base and
            // row 3 is row 6.
            out += "{" + std::to_string(s.start) + "," + std::to_string(s.offset) + "," + NameOf(s.source) + "} ";
        });
        return out + "S{" + std::to_string(ViewSize(view)) + "}";
    }
    // Views are compared by pointer, so a name proves that the segment refers to the inserted view
    // itself and not to a copy. Unset variables are passed over, and "?" makes an unexpected
    // source show up in the comparison.
    std::string NameOf(View* source) {
        if (!source) return "-";
        for (const char* name : {"w", "x", "y", "z"}) {
            Tcl_Obj* value = Tcl_GetVar2Ex(interp_, name, nullptr, 0);
            if (value && ObjAsView(value) == source) return name;
        }
        return "?";
    }
};

TEST_F(MutableTest, ReplacementsRewriteTheSegmentList) {
    // The pool is declared after the scope so that it is destroyed first, while the scope still
    // stands.
    InterpScope scope(interp_);
    KeepPoolScope pool;
    Eval("set ten [quelm def a:I {0 1 2 3 4 5 6 7 8 9}]; set four [quelm first $ten 4]");
    Eval("set w [quelm def a:I {10 11 12}]; set x [quelm def a:I {20}]; set y [quelm def a:I {30 31}]");
    Eval("set z [quelm def a:I {40}]");
    // Inserting three rows at 5 moves base row 5 to row 8, giving {8,5,-}. Replacing rows 7 and 8
    // of that result then cuts the last row of w and base row 5, so the base goes on at {8,6,-}.
    // Deleting the inserted rows leaves two base segments that adjoin but stay separate, and
    // deleting all rows leaves no segment.
    const struct {
        const char* script;
        const char* segments;
    } cases[] = {
        {"quelm delete $ten 2 3", "{0,0,-} {2,5,-} S{7}"},
        {"quelm insert $four 0 $y", "{0,0,y} {2,0,-} S{6}"},
        {"quelm append [quelm insert $four 0 $y] $z", "{0,0,y} {2,0,-} {6,0,z} S{7}"},
        {"quelm insert $ten 5 $w", "{0,0,-} {5,0,w} {8,5,-} S{13}"},
        {"quelm replace [quelm insert $ten 5 $w] 7 2 $x", "{0,0,-} {5,0,w} {7,0,x} {8,6,-} S{12}"},
        {"quelm delete [quelm insert $ten 5 $w] 5 3", "{0,0,-} {5,5,-} S{10}"},
        {"quelm replace [quelm insert $ten 5 $w] 5 3 $w", "{0,0,-} {5,0,w} {8,5,-} S{13}"},
        {"quelm delete $ten 0 10", "S{0}"},
        {"quelm insert $four 4 $z", "{0,0,-} {4,0,z} S{5}"},
    };
    for (const auto& c : cases) {
        View* view = ViewOf(c.script);
        ASSERT_NE(view, nullptr) << c.script;
        EXPECT_EQ(Segments(view), c.segments) << c.script;
    }
    // A view that is not changed is not wrapped.
    EXPECT_EQ(Segments(ViewOf("quelm delete $ten 3 0")), "not mutable");
}

TEST_F(MutableTest, ManyReplacementsKeepTheRowsInOrder) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    // Enough segments for many chunks: every other row deleted from the back.
    Eval("set l {}; for {set i 0} {$i < 3000} {incr i} {lappend l $i}; set m [quelm def a:I $l]");
    // Going down from 2999 leaves the positions still to be deleted unmoved, so exactly the odd
    // rows go and 1500 even ones remain.
    Eval("for {set i 2999} {$i > 0} {incr i -2} {set m [quelm delete $m $i 1]}");
    // The results are dropped, so the expected rows below come out only if insert changes the
    // value of m in place.
    Eval("for {set i 0} {$i < 1500} {incr i 7} {quelm insert $m $i [quelm def a:I [list -$i]]}");
    View* view = ViewOf("set m");
    Sequence* seq = MutableSeq(view);
    ASSERT_NE(seq, nullptr);
    // The remaining even rows are not adjacent in the base, so they cannot share segments.
    EXPECT_GT(MutableSegmentCount(seq), 1000);
    // The same insertions at the same positions on a plain Tcl list give the expected rows. The
    // text is copied at once because the next Eval replaces the interpreter's result.
    std::string expect = Tcl_GetString(Eval(
        "set e {}; for {set i 0} {$i < 3000} {incr i 2} {lappend e $i}; "
        "for {set i 0} {$i < 1500} {incr i 7} {set e [linsert $e $i [expr {-$i}]]}; set e"));
    EXPECT_EQ(std::string(Tcl_GetString(Eval("string range [quelm get $m * a] 0 end"))), expect);
}

TEST_F(MutableTest, SmallIntMapsGrowAndKeepTheirPairs) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    Sequence* map = HashMapNew();
    std::string capacities;
    int last = -1;
    for (int k = 0; k < 130; ++k) {
        // A capacity is noted only when it differs from the last one, so the string lists each
        // growth step once.
        HashMapAdd(map, k * 37, k);
        if (HashMapCapacity(map) != last) capacities += std::to_string(last = HashMapCapacity(map)) + " ";
    }
    EXPECT_EQ(capacities, "10 25 46 79 127 199 ");
    HashMapAdd(map, 37, 99);  // present: replaced, not added
    EXPECT_EQ(map->count, 130);
    EXPECT_EQ(HashMapLookup(map, 37, -1), 99);
    // 36 is no multiple of 37 and was never added, so the lookup gives back the default passed in.
    EXPECT_EQ(HashMapLookup(map, 36, -1), -1);
    // The last key added, 4773, is found too, after all the growth steps.
    EXPECT_EQ(HashMapLookup(map, 129 * 37, -1), 129);
}

TEST_F(MutableTest, TheFirstChangeOfAnOverlayMakesSmallStores) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* view = ViewOf("set m [quelm set [quelm def {a:I b} {1 x 2 y 3 z}] 2 b w]");
    Sequence* overlay = OverlayOf(MutableBase(MutableSeq(view)));
    ASSERT_NE(overlay, nullptr);
    // Slots are given to changed rows only: row 2 is the first one changed and gets slot 0, while
    // row 1 has none and gives -1.
    EXPECT_EQ(OverlaySlot(overlay, 2), 0);
    EXPECT_EQ(OverlaySlot(overlay, 1), -1);
    // In slot 0 only column 1, b, was set; column 0, a, has no stored value there.
    EXPECT_TRUE(OverlaySlotSet(overlay, 1, 0));
    EXPECT_FALSE(OverlaySlotSet(overlay, 0, 0));
    Sequence* record = MutPrepare(view);
    ASSERT_NE(record, nullptr);
    // The changed view holds just the one row touched, while the bits cover rows 0 to 2 and so
    // count 3.
    EXPECT_EQ(ViewSize(AsView(ChangeSetPartOf(record, kChangedView))), 1);
    EXPECT_EQ(ChangeSetPartOf(record, kChangedBits)->count, 3);
}

}  // namespace
