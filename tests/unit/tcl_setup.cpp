// tcl_setup.cpp - brings Tcl's subsystems up before any test runs: the
// engine asks Tcl for per-thread data, which needs them.
#include <tcl.h>

namespace {

const bool kTclReady = [] {
    Tcl_FindExecutable(nullptr);
    return true;
}();

}  // namespace
