// values_test.cpp - internals of view and column values and of the
// dispatcher that Tcl scripts cannot reach: error item messages, which
// interpreter is current, dependents lists and odd columns.
#include <gtest/gtest.h>
#include <tcl.h>

#include "dispatch.h"
#include "interp_test.h"
#include "quelm.h"
#include "sequence.h"
#include "values.h"
#include "view.h"
#include "viewvalue.h"

namespace {

// A column whose odd rows have no value: they read as error items, as a
// derived column does when its source row is missing.
ItemType OddErrorGetter(int row, Item* cell) {
    if (row % 2) return ErrorItem(cell, EC_RowIndex);
    cell->i = row;
    return IT_Int;
}
const SeqType ST_OddError = {"odderror", OddErrorGetter, 0, nullptr, IT_Nil};

class ValuesTest : public InterpTest {
  protected:
    // Each test that calls this deletes the child itself with Tcl_DeleteInterp. Quelm_Init is
    // checked with EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    Tcl_Interp* NewChild() {
        Tcl_Interp* child = Tcl_CreateInterp();
        EXPECT_EQ(Quelm_Init(child), TCL_OK);
        return child;
    }
};

TEST_F(ValuesTest, ErrorItemsBecomeTheirMessages) {
    InterpScope scope(interp_);
    const struct {
        int code;
        const char* message;
    } cases[] = {
        {0, "column index out of range"},  {1, "row index out of range"},
        {2, "cannot insert in zero-width view"}, {3, "item count not a multiple of column width"},
        {4, "rename arg count must be even"}, {5, "nead at least one row"},
        {6, "wrong number of arguments"},  {7, "?"}, {-1, "?"}, {99, "?"},
    };
    for (const auto& c : cases) {
        // Seeding the result with "before" proves that ItemAsObj wrote the message itself. Codes 0
        // to 6 have texts of their own; 7, -1 and 99 lie on either side of that range and must
        // give "?".
        Tcl_SetResult(interp_, const_cast<char*>("before"), TCL_STATIC);
        Item item;
        item.i = c.code;
        EXPECT_EQ(ItemAsObj(IT_Error, &item), nullptr);
        EXPECT_STREQ(Tcl_GetStringResult(interp_), c.message) << "code " << c.code;
    }
    Item none;
    none.v = nullptr;
    EXPECT_EQ(ItemAsObj(IT_View, &none), nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "invalid view");
}

TEST_F(ValuesTest, WithoutAnInterpreterNothingIsReported) {
    KeepPoolScope pool;
    // With no current interpreter there is no result to write a message to, so each call below
    // must report failure through its return value alone.
    InterpScope scope(nullptr);
    Item item;
    item.i = 5;
    EXPECT_EQ(ItemAsObj(IT_Error, &item), nullptr);
    item.v = nullptr;
    EXPECT_EQ(ItemAsObj(IT_View, &item), nullptr);
    ObjRef word(Tcl_NewStringObj("abc", -1));
    item.o = word.get();
    EXPECT_EQ(ObjToItem(IT_Int, &item), 0);
    ObjRef definition(Tcl_NewStringObj("size 3", -1));
    EXPECT_EQ(ObjAsView(definition.get()), nullptr);  // nowhere to evaluate it
}

TEST_F(ValuesTest, ColumnWithMissingItemsShowsWhatWasMet) {
    KeepPoolScope pool;
    // Rows 0 and 2 hold integers, rows 1 and 3 read as error items. The string form is not asked
    // for until the child interpreter is gone.
    ObjRef col(ColumnAsObj(NewSequence(4, &ST_OddError, 0), -1));
    Tcl_Interp* child = NewChild();
    {
        InterpScope inChild(child);
        Tcl_DeleteInterp(child);  // the thread's state forgets it at once
        EXPECT_EQ(CurrentInterp(), nullptr);
        // The string is built here with no current interpreter, so the messages must come out as
        // list elements. The braces are Tcl list quoting for an element that contains spaces.
        EXPECT_STREQ(Tcl_GetString(col.get()), "0 {<row index out of range>} 2 {<row index out of range>}");
    }
    EXPECT_EQ(CurrentInterp(), nullptr);
}

TEST_F(ValuesTest, ADeletedInterpreterIsNotPutBack) {
    Tcl_Interp* child = NewChild();
    {
        InterpScope outer(child);
        {
            // The inner scope now has the child as the interpreter to return to. Once the child is
            // deleted that pointer is stale, so leaving the scope must give null instead of
            // restoring it.
            InterpScope inner(interp_);
            Tcl_DeleteInterp(child);
            EXPECT_EQ(CurrentInterp(), interp_);
        }
        EXPECT_EQ(CurrentInterp(), nullptr);
    }
    EXPECT_EQ(CurrentInterp(), nullptr);
}

TEST_F(ValuesTest, EachCallRestoresTheCurrentInterpreter) {
    Tcl_Interp* child = NewChild();
    {
        InterpScope outer(interp_);
        // The command runs in the child while interp_ is current. The dispatcher has to switch to
        // the child for the call and back afterwards; the empty result of interp_ below shows that
        // the error text went to the child.
        ASSERT_EQ(Tcl_Eval(child, "quelm size 3"), TCL_OK);
        EXPECT_STREQ(Tcl_GetStringResult(child), "3");
        EXPECT_EQ(CurrentInterp(), interp_);
        ASSERT_EQ(Tcl_Eval(child, "quelm size abc"), TCL_ERROR);
        EXPECT_STREQ(Tcl_GetStringResult(child), "expected integer but got \"abc\"");
        EXPECT_STREQ(Tcl_GetStringResult(interp_), "");
    }
    Tcl_DeleteInterp(child);
}

TEST_F(ValuesTest, DependentsListGrowsAndEmpties) {
    KeepPoolScope pool;
    InterpScope scope(interp_);
    ObjRef base(Tcl_NewStringObj("3", -1));
    View* view = ObjAsView(base.get());
    ASSERT_NE(view, nullptr);

    constexpr int kDeps = 25;
    Tcl_Obj* deps[kDeps];
    int entries = 0;
    for (int k = 0; k < kDeps; ++k) {
        Tcl_Obj* words[2] = {base.get(), base.get()};
        // Of the 25 dependents, the seven with k divisible by 4 add two entries, so the list ends
        // at 25 + 7 = 32.
        int n = k % 4 == 0 ? 2 : 1;  // some name the base twice
        deps[k] = Tcl_NewObj();
        // A new Tcl object starts with a reference count of zero. This reference is the one that
        // the second loop drops, which frees the dependent and must take its entries off the
        // base's list.
        Tcl_IncrRefCount(deps[k]);
        SetupViewObj(deps[k], view, n, words);
        entries += n;
        EXPECT_EQ(DependentCount(base.get()), entries);
    }

    // A shuffled permutation of 0 to 24, so entries leave from the middle of the list as well as
    // its ends. The count goes 32, then 31 after 13, 29 after 0 and 27 after 24.
    const int order[kDeps] = {13, 0, 24, 7, 19, 3, 11, 22, 1, 16, 5, 9, 20,
                              2, 14, 23, 6, 18, 10, 4, 21, 8, 15, 12, 17};
    for (int k : order) {
        entries -= k % 4 == 0 ? 2 : 1;
        Tcl_DecrRefCount(deps[k]);
        EXPECT_EQ(DependentCount(base.get()), entries);
    }
    EXPECT_EQ(LastDependent(base.get()), nullptr);
    // Losing its last dependent must not cost the base its view: the same pointer comes back.
    EXPECT_EQ(ObjAsView(base.get()), view);
}

TEST_F(ValuesTest, NegativeCountColumnReadsAsEmpty) {
    KeepPoolScope pool;
    InterpScope scope(interp_);
    ObjRef col(ColumnAsObj(NewSequence(-3, &ST_OddError, 0), -1));
    EXPECT_STREQ(Tcl_GetString(col.get()), "");
    Item item;
    item.o = col.get();
    // The conversion to a column item is refused, while CoerceColumn below accepts the same value
    // and yields a column of zero rows.
    EXPECT_EQ(ObjToItem(IT_Column, &item), 0);
    Column ints = CoerceColumn(IT_Int, col.get());
    ASSERT_NE(ints.seq, nullptr);
    EXPECT_EQ(ints.seq->count, 0);
}

TEST_F(ValuesTest, DuplicateOfAnEngineViewIsAPlainValue) {
    KeepPoolScope pool;
    InterpScope scope(interp_);
    ObjRef list(Tcl_NewStringObj("a b:I", -1));
    View* meta = ObjAsMetaView(list.get());
    ASSERT_NE(meta, nullptr);
    ObjRef value(ViewAsObj(meta));
    // This must be checked before Tcl_GetString is called on the value, since that call fills in
    // bytes. It shows that the duplicate is made from a value with no string form yet.
    EXPECT_EQ(value.get()->bytes, nullptr);
    ObjRef copy(Tcl_DuplicateObj(value.get()));
    EXPECT_EQ(copy.get()->typePtr, nullptr);
    EXPECT_STREQ(Tcl_GetString(copy.get()), "mdef {a b:I}");
    EXPECT_STREQ(Tcl_GetString(value.get()), "mdef {a b:I}");
}

TEST_F(ValuesTest, ColumnReferencesResolve) {
    KeepPoolScope pool;
    InterpScope scope(interp_);
    ObjRef list(Tcl_NewStringObj("a b c", -1));
    View* meta = ObjAsMetaView(list.get());
    ASSERT_NE(meta, nullptr);
    // The view has three columns. Negative numbers count from the end: -1 is 3 - 1 = 2, -3 is 0,
    // and -4 falls before the first. "1x" and "-" start like numbers but do not parse, which is a
    // different result from an unknown name such as "zz".
    const struct {
        View* meta;
        const char* word;
        int result;
    } cases[] = {
        {meta, "a", 0}, {meta, "c", 2}, {meta, "zz", kColAbsent}, {meta, "#", kColRowNumber},
        {meta, "*", kColAll}, {meta, "1x", kColNotNumber}, {meta, "-", kColNotNumber},
        {meta, "3", kColOutOfRange}, {meta, "-1", 2}, {meta, "-3", 0}, {meta, "-4", kColOutOfRange},
        {EmptyMetaView(), "0", kColOutOfRange}, {EmptyMetaView(), "a", kColAbsent},
        {nullptr, "a", kColAbsent},
    };
    for (const auto& c : cases) {
        ObjRef word(Tcl_NewStringObj(c.word, -1));
        EXPECT_EQ(ColumnByName(c.meta, word.get()), c.result) << c.word;
    }
}

}  // namespace
