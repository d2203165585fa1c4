// derived_test.cpp - derived views where scripts cannot look: which
// operations hand back their source view itself, and how many levels a
// derived view adds.
#include <gtest/gtest.h>
#include <tcl.h>

#include "derived.h"
#include "interp_test.h"
#include "quelm.h"
#include "sequence.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

class DerivedTest : public InterpTest {
  protected:
    // A view made by a script, held by the current keep pool.
    View* MakeView(const char* script) {
        View* view = ObjAsView(Eval(script));
        HoldForEntry(view);
        return view;
    }
};

TEST_F(DerivedTest, ResultsEqualToTheSourceAreTheSource) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* three = MakeView("quelm def {a:I} {1 2 3}");
    View* empty = MakeView("quelm def {a:I} {}");
    EXPECT_EQ(FirstView(three, 3), three);
    EXPECT_EQ(FirstView(three, 4), three);
    EXPECT_EQ(LastView(three, 3), three);
    EXPECT_NE(FirstView(three, 2), three);
    EXPECT_EQ(TakeView(empty, 5), empty);
    EXPECT_EQ(TakeView(empty, -5), empty);
    EXPECT_EQ(StepView(empty, 2, 0, 1, 1), empty);
    EXPECT_EQ(StepView(NoColumnView(0), 2, 0, 1, 1)->count, 0);
}

TEST_F(DerivedTest, EachDerivedViewIsOneLevelDeeper) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* base = MakeView("quelm def {a:I} {1 2 3}");
    View* step = StepView(base, 3, -1, 1, -1);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->depth, base->depth + 1);
    View* remap = RemapSubview(base, NewIotaColumn(2), 0, -1);
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(remap->depth, base->depth + 1);
    // A step of a remap is one level deeper again: it is not one row map.
    View* stepped = StepView(remap, 2, 1, 1, -1);
    ASSERT_NE(stepped, nullptr);
    EXPECT_EQ(stepped->depth, base->depth + 2);
    remap = stepped;
    // Column maps share the source's entries and add no level.
    int32_t* positions;
    Sequence* columns = NewIntVec(1, &positions);
    positions[0] = 0;
    EXPECT_EQ(ColMapView(remap, columns)->depth, remap->depth);
}

TEST_F(DerivedTest, AMapThatIsNoIntVectorIsCopiedIntoOne) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    View* base = MakeView("quelm def {a:I} {5 6 7}");
    Column iota = NewIotaColumn(3);
    View* remap = RemapSubview(base, iota, 1, -1);
    ASSERT_NE(remap, nullptr);
    ASSERT_EQ(ViewSize(remap), 2);
    Sequence* map = SlotSeq(ViewCols(remap)[0].seq, 1);
    EXPECT_EQ(map->type, &ST_Get_i32);
    EXPECT_EQ(GetColItem(0, ViewCols(remap)[0].seq, 0).i, 6);
    EXPECT_EQ(GetColItem(1, ViewCols(remap)[0].seq, 0).i, 7);
    EXPECT_EQ(RemapSubview(base, Column{nullptr, -1}, 0, -1), nullptr);
}

}  // namespace
