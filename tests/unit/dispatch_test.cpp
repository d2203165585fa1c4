// dispatch_test.cpp - casting argument words by signature letter where no
// subcommand written so far reaches it from Tcl: the letter n, a list of
// column references resolved against the view in the item before it.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "dispatch.h"
#include "interp_test.h"
#include "quelm.h"
#include "sequence.h"
#include "values.h"
#include "view.h"

namespace {

class CastTest : public InterpTest {};

TEST_F(CastTest, ColumnReferenceListsGiveTheirPositions) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    ObjRef view(Tcl_NewStringObj("data {mdef {a b:I c}} {x y} {1 2} {p q}", -1));
    const struct {
        const char* text;
        bool ok;
        std::vector<int32_t> positions;
        const char* message;
    } cases[] = {
        {"a c -1", true, {0, 2, 2}, ""},
        {"", true, {}, ""},
        {"a zz", false, {}, ""},
        {"# a", false, {}, ""},
        {"b 3", false, {}, ""},
        {"{", false, {}, "unmatched open brace in list"},
    };
    for (const auto& c : cases) {
        Tcl_ResetResult(interp_);
        Item items[2];
        items[0].o = view.get();
        ASSERT_EQ(CastObjToItem('V', &items[0]), 1);
        ObjRef word(Tcl_NewStringObj(c.text, -1));
        items[1].o = word.get();
        EXPECT_EQ(CastObjToItem('n', &items[1]), c.ok ? 1 : 0) << c.text;
        EXPECT_STREQ(Tcl_GetStringResult(interp_), c.message) << c.text;
        if (!c.ok) continue;
        std::vector<int32_t> got;
        for (int r = 0; r < items[1].c.seq->count; ++r) got.push_back(GetColItem(r, items[1].c.seq, -1).i);
        EXPECT_EQ(got, c.positions) << c.text;
    }

    // A column of ints reads each item as a name: "2" is a position.
    ASSERT_EQ(Tcl_Eval(interp_, "quelm coerce {2 0} I"), TCL_OK);
    ObjRef column(Tcl_GetObjResult(interp_));
    Item items[2];
    items[0].o = view.get();
    ASSERT_EQ(CastObjToItem('V', &items[0]), 1);
    items[1].o = column.get();
    ASSERT_EQ(CastObjToItem('n', &items[1]), 1);
    EXPECT_EQ(GetColItem(0, items[1].c.seq, -1).i, 2);
    EXPECT_EQ(GetColItem(1, items[1].c.seq, -1).i, 0);
}

}  // namespace
