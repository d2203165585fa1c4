// rowhash.h - hashes of items, columns and rows, and the row table: a hash
// table (strhash.h) into which the rows of a view are entered, each
// distinct row numbered as a group in the order of its first row.
//
// A row's hash is the XOR of its columns' item hashes, so equal rows (by
// RowEqual, order.h) hash alike; +0.0 and -0.0 hash alike too.  A hash
// only narrows the candidates: rows are found equal by their values.
#pragma once

#include <cstdint>

#include "order.h"

extern "C" {
// The hash of every row of {seq, pos} read as `type`: an int vector, as the
// column {vector, -1}.  O, C and other letters hash to 0.  None, with the
// message, when a row cannot be read as that type.
Column HashCol(int type, Sequence* seq, int pos);
// The hash of every row of a view: zeros for a view without columns, an
// empty vector for one without rows.  None, with the message, as above.
Column HashValues(View* view);
// The hash of one row, equal to that row's entry of HashValues; a row
// outside the view is taken modulo its row count.  0 for a view without
// columns, without rows, or whose cell cannot be read.
int RowHash(View* view, int row);
// The group of a row table given as three int columns (first rows, slots,
// row hashes of base) whose row equals row `row` of probe, or -1.  Nothing
// is entered and nothing changed; every slot and row map entry is checked
// before it is used, and the probe gives up after the table's whole probe
// sequence.  -2, with the message, for a table that is no table or a row
// outside the probe view.
int HashDoFind(View* probe, int row, View* base, Column rowMap, Column table, Column hashes);
}

// The hash of one row, or false with the message when a cell of it cannot
// be read as its column's type.  A view without rows gives 0.
bool RowHashOf(View* view, int row, int32_t* hash);

// An int vector held as its column {vector, -1}, with the address of its
// first value, which the probing reads and writes directly.
struct IntColumn {
    Column col{nullptr, -1};
    int32_t* values = nullptr;
};

// The working record of a row table, made on the stack by its builder and
// living for one entry into the engine; its vectors belong to the keep pool
// unless a result holds them.  The table keeps its slot count while it is
// probed (a builder that reuses its storage does so once probing is over).
struct HashInfo {
    View* base = nullptr;  // the view whose rows are entered
    int32_t poly = 0;      // the step polynomial of the table's size
    int32_t groups = 0;    // groups entered so far
    IntColumn rowMap;      // entry g: the first row of group g (room for every row)
    IntColumn table;       // slots: 0 empty, else group + 1
    IntColumn hashes;      // the hash of every row of base
    RowKeys keys;          // the columns of base, read once
};

// Sets the record up over a view: row map, row hashes, an empty table sized
// for every row, no groups.  False, with the message, when memory lacks or
// a cell cannot be read.
bool SetUpHashInfo(HashInfo* info, View* view);
// Sets it up and enters every row in order; the row map's count is then
// the number of groups.
bool FillHashInfo(HashInfo* info, View* view);

// What HashFind does with a row that equals no group yet.
enum class RowEntry {
    kLookUp,  // nothing: -1
    kEnter,   // enters it as a new group (a row of base itself, while the
              // table is being filled), then -1; the group is groups - 1
};

// The group whose first row equals row `row` of the probe (read once into
// probe, by the probe's columns and type letters), or -1; `hash` is the
// row's hash.  Stored hashes are compared before rows.
int HashFind(HashInfo* info, const RowKeys& probe, int row, int32_t hash, RowEntry entry);

// Enters every row of the table's base in order (the table as
// SetUpHashInfo left it), as FillHashInfo does, and writes each row's group
// into groupOf when it is given (room for every row).
void EnterRows(HashInfo* info, int32_t* groupOf);
// The group of every row of probe (whose row hashes are `hashes`), -1 for
// a row that equals none, into groupOf (room for every probe row); nothing
// is entered.
void FindRows(HashInfo* info, const RowKeys& probe, const int32_t* hashes, int32_t* groupOf);
// The same through HashFind alone, row by row, for checking the loops of
// single key columns against.
void EnterRowsGeneral(HashInfo* info, int32_t* groupOf);
void FindRowsGeneral(HashInfo* info, const RowKeys& probe, const int32_t* hashes, int32_t* groupOf);
