// defs_test.cpp - internals of definitions and references that scripts
// cannot reach: the value that the letter M resolves to and its ownership,
// and invalidation of a dependents list that does not shrink by itself.
#include <gtest/gtest.h>
#include <tcl.h>

#include "defs.h"
#include "interp_test.h"
#include "quelm.h"
#include "sequence.h"
#include "values.h"
#include "viewvalue.h"
#include "view.h"

namespace {

class DefsTest : public InterpTest {};

TEST_F(DefsTest, InvalidationDropsADependentThatStaysListed) {
    InterpScope scope(interp_);
    KeepPoolScope pool;
    Tcl_Obj* view = ViewAsObj(NoColumnView(2));
    Tcl_IncrRefCount(view);
    // A listed dependent that looks like no view value while the walk runs:
    // invalidating it removes nothing, which must not keep the walk going
    // for ever.
    Tcl_Obj* plain = Tcl_NewStringObj("plain", -1);
    Tcl_IncrRefCount(plain);
    SetupViewObj(plain, ObjAsView(view), 1, &view);
    ASSERT_EQ(DependentCount(view), 1);
    const Tcl_ObjType* type = plain->typePtr;
    plain->typePtr = nullptr;
    InvalidateView(view);
    EXPECT_EQ(view->typePtr, nullptr);
    EXPECT_STREQ(Tcl_GetString(view), "2");
    EXPECT_STREQ(Tcl_GetString(plain), "plain");
    plain->typePtr = type;  // its own release finds the list gone
    Tcl_DecrRefCount(plain);
    Tcl_DecrRefCount(view);
}

TEST_F(DefsTest, MutableTargetOfAGetPathIsANewUnheldList) {
    Eval("set v [quelm def {a:I {sub b:I}} [list 1 [quelm def {b:I} {5 6}]]]; set p [list get $v 0 sub]");
    Tcl_Obj* path = Tcl_GetVar2Ex(interp_, "p", nullptr, TCL_GLOBAL_ONLY);
    Tcl_Obj* source = Tcl_GetVar2Ex(interp_, "v", nullptr, TCL_GLOBAL_ONLY);
    InterpScope scope(interp_);
    KeepPoolScope pool;
    Tcl_Obj* target = NeedMutable(path);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, path);
    EXPECT_EQ(target->refCount, 0);
    Tcl_Obj* second = nullptr;
    ASSERT_EQ(Tcl_ListObjIndex(nullptr, target, 1, &second), TCL_OK);
    EXPECT_EQ(second, source);  // the path is read from the value itself

    // The caller holds the result while it works and then releases it,
    // which frees the list and its hold on the view.
    Tcl_IncrRefCount(target);
    View* sub = ObjAsView(target);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ViewSize(sub), 2);
    int refs = sub->refs;
    Tcl_DecrRefCount(target);
    EXPECT_EQ(sub->refs, refs - 1);
}

TEST_F(DefsTest, MutableTargetOfAReferenceFollowsItsTrace) {
    Eval("set x [quelm def {a:I} {1 2}]; set r [string cat @ x]; quelm size $r");
    Tcl_Obj* ref = Tcl_GetVar2Ex(interp_, "r", nullptr, TCL_GLOBAL_ONLY);
    Tcl_Obj* value = Tcl_GetVar2Ex(interp_, "x", nullptr, TCL_GLOBAL_ONLY);
    {
        InterpScope scope(interp_);
        KeepPoolScope pool;
        EXPECT_EQ(NeedMutable(ref), value);  // the referenced value
        EXPECT_EQ(NeedMutable(value), value);  // a plain view: itself
    }
    Eval("set x 0");  // fires the trace, which ends
    InterpScope scope(interp_);
    KeepPoolScope pool;
    EXPECT_EQ(NeedMutable(ref), nullptr);
}

}  // namespace
