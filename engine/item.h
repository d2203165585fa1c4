// item.h - the Item: one 16-byte cell that carries any engine value between
// getters, operations and command handlers.
//
// An Item has no tag of its own; its meaning is the item type code that
// travels beside it (the result of a getter or a handler).  Items are copied
// by value and hold no references: an S or B item points into storage that
// some Sequence or Tcl value owns.
#pragma once

#include <cstdint>
#include <cstring>

struct Sequence;
struct View;
struct Tcl_Obj;

// Item type codes.  The numbers are part of the engine's contract: type
// bytes of views store them, and the change-set overlays size by them.
enum ItemType : int {
    IT_Nil = 0,     // failure; any message is already in the interpreter result
    IT_Int = 1,     // I: 32-bit signed integer
    IT_Wide = 2,    // L: 64-bit signed integer
    IT_Float = 3,   // F: 32-bit IEEE float
    IT_Double = 4,  // D: 64-bit IEEE double
    IT_String = 5,  // S: NUL-terminated bytes
    IT_Bytes = 6,   // B: pointer and length
    IT_Object = 7,  // O: Tcl value
    IT_Column = 8,  // C: {seq, pos}
    IT_View = 9,    // V: a Sequence of type ST_View
    IT_Error = 10,  // error item: `i` holds a message code
};

// Message codes of error items (see ErrorItemMessage).
enum ErrorCode : int {
    EC_ColumnIndex = 0,     // "column index out of range"
    EC_RowIndex = 1,        // "row index out of range"
    EC_ZeroWidthInsert = 2, // "cannot insert in zero-width view"
    EC_ItemCount = 3,       // "item count not a multiple of column width"
    EC_RenameArgs = 4,      // "rename arg count must be even"
    EC_NeedRow = 5,         // "nead at least one row" (sic: scripts match it)
    EC_ArgCount = 6,        // "wrong number of arguments"
};

// A column: with pos -1 the items of seq itself; with pos >= 0 a derived
// sequence that serves several columns of one view, pos telling its getter
// which one.
struct Column {
    Sequence* seq;
    int32_t pos;
};

union Item {
    int32_t i;
    int64_t w;
    float f;
    double d;
    const char* s;
    struct {
        const uint8_t* ptr;
        int64_t len;
    } b;
    Tcl_Obj* o;
    Column c;
    View* v;
    struct {             // the remaining command words (signature letter X)
        Tcl_Obj* const* objv;
        int32_t objc;
    } x;
};
static_assert(sizeof(Item) == 16, "an Item is a 16-byte cell");

// Maps a type letter to its item type code: "I" 1 ... "V" 9, NUL 0, any
// other character (lowercase letters included) 10.
constexpr ItemType CharAsItemType(char letter) {
    switch (letter) {
        case 'I': return IT_Int;
        case 'L': return IT_Wide;
        case 'F': return IT_Float;
        case 'D': return IT_Double;
        case 'S': return IT_String;
        case 'B': return IT_Bytes;
        case 'O': return IT_Object;
        case 'C': return IT_Column;
        case 'V': return IT_View;
        case 0: return IT_Nil;
        default: return IT_Error;
    }
}

// The fixed message of an error item's code; "?" for an unknown code.
const char* ErrorItemMessage(int code);

// Stores an error item with the given code; returns IT_Error.  The whole
// cell is cleared first, so a caller that reads another member of it finds
// none rather than what the cell held before.
inline ItemType ErrorItem(Item* cell, ErrorCode code) {
    std::memset(cell, 0, sizeof *cell);
    cell->i = code;
    return IT_Error;
}
