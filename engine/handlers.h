// handlers.h - the declarations of every `quelm` subcommand handler, made
// from the one list in subcommands.h.  A handler takes the item array that
// the dispatcher cast from the command words (args[0] is the first argument)
// and leaves its result in args[0]; it returns the result's item type,
// IT_Nil for a failure whose message is in the interpreter result.
//
// Handlers have C linkage: they are part of what the executable exports to
// extensions, and a definition whose parameters differ from this declaration
// is a compile error instead of a new overload.
#pragma once

#include "item.h"
#include "subcommands.h"

// The result of a handler that gives a column: a column that is none is a
// failure whose message is in the interpreter result already.
inline ItemType ColumnResult(Item* result, Column col) {
    if (!col.seq) return IT_Nil;
    result->c = col;
    return IT_Column;
}

#define QUELM_DECLARE_HANDLER(name, signature, handler, flags) extern "C" ItemType handler(Item args[]);
QUELM_SUBCOMMANDS(QUELM_DECLARE_HANDLER)
#undef QUELM_DECLARE_HANDLER
