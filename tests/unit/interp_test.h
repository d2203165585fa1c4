// interp_test.h - the fixture of the unit tests that need an interpreter
// with the engine: a new one per test, with `quelm` loaded.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include "quelm.h"

class InterpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        interp_ = Tcl_CreateInterp();
        ASSERT_EQ(Quelm_Init(interp_), TCL_OK);
    }
    void TearDown() override { Tcl_DeleteInterp(interp_); }

    // The result of a script that must succeed.  (Tcl_Eval would give the
    // result back as a string, which a view value would be read again from.)
    Tcl_Obj* Eval(const char* script) {
        EXPECT_EQ(Tcl_EvalEx(interp_, script, -1, 0), TCL_OK) << Tcl_GetStringResult(interp_);
        return Tcl_GetObjResult(interp_);
    }

    Tcl_Interp* interp_ = nullptr;
};
