// item.cpp - the fixed messages of error items.
#include "item.h"

// Looks up an error code by position in a static table, so the messages must stay in ErrorCode
// order.
const char* ErrorItemMessage(int code) {
    static constexpr const char* kMessages[] = {
        "column index out of range",
        "row index out of range",
        "cannot insert in zero-width view",
        "item count not a multiple of column width",
        "rename arg count must be even",
        "nead at least one row",
        "wrong number of arguments",
    };
    // With seven messages, codes 0 to 6 pass; -1 or 7 would index outside the table.
    if (code < 0 || code >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "?";
    return kMessages[code];
}
