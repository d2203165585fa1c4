// bounds.h - the engine's bounds on nesting and on memory that grows with a
// row count.
//
// Scripts and files can ask for views nested without end and for columns
// of two billion rows.  Walks over nested views recurse, and a Tcl list or
// string that cannot be made ends the process in Tcl_Panic, so both are
// bounded up front: every view records how deep a walk from it can go
// (Sequence::depth) and none deeper than kMaxNesting is made; and whatever
// makes something per row checks the row count first with CheckRows.
#pragma once

#include <cstdint>

struct Sequence;

// Views, meta views, structure descriptions and chains of view definitions
// nest at most this many levels.
constexpr int kMaxNesting = 1000;

// The most elements a Tcl list can hold (Tcl 8.6, 64-bit host).
constexpr int kMaxListElems = 536870909;

// What one list element costs: the Tcl value and its slot in the list.
constexpr int64_t kListElemBytes = 56;

// True when `count` items of about `bytesEach` bytes can be made, and, with
// asList, when they fit a Tcl list; otherwise false with Tcl's own message
// in the current interpreter ("max length of a Tcl list (536870909 elements)
// exceeded", or "unable to alloc N bytes" when they would take more memory
// than the system has available now, or the process's limits leave).
bool CheckRows(int64_t count, int64_t bytesEach, bool asList);

// True when `bytes` more can be had by the bound CheckRows applies; no
// message.
bool MemoryAllows(int64_t bytes);

// True when a sequence of the given depth may be made; otherwise false with
// "too many nested views (more than 1000 levels)".
bool CheckNesting(int64_t depth);
