// order.h - how the engine orders and equates items, rows and whole views,
// the row sort, and the columns of a view read once for operators that
// compare its rows again and again (sorts, row tables).
//
// Two orders exist.  The item order (ItemsCompare, RowCompare, ViewCompare,
// `compare`, `rowcmp`, `min`, `max`) finds a NaN neither less nor greater
// than anything and every O or C item less than any other.  The sort order
// is a total order for the row sort: a NaN comes after every number and
// ties with another NaN, -0.0 ties with +0.0, and O and C columns are left
// out.  Both agree wherever the item order is an order.  Row equality
// (RowEqual) finds a NaN equal to nothing, +0.0 equal to -0.0 and skips O
// and C columns; two subviews are equal when their structures, their row
// counts and their rows (by row equality) are.
#pragma once

#include <cstdint>

#include "runs.h"
#include "view.h"

// The item order of two items of one type (any magnitude for S and B).
int ItemsCompare(ItemType type, const Item& a, const Item& b);

extern "C" {
// Rows compared column by column, by the columns and type letters of a.
// A column that b lacks, or holds with another type letter, never equals
// a's; in the order it sorts by its type code, a missing one first.
int RowEqual(View* a, int rowA, View* b, int rowB);
int RowCompare(View* a, int rowA, View* b, int rowB);
// Structure first, then the rows, then the row count: -1, 0 or 1.
int ViewCompare(View* a, View* b);
// The rows of the view in sort order: the iota column for views of at
// most one row or without columns, else an int vector (a column {vector,
// -1}).  None, with the message, when memory lacks or a key cell cannot be
// read as its column's type.
Column SortMap(View* view);
}

// The sort map through the general path only (every column compared in
// turn), for checking the single-key paths against it.
Column SortMapGeneral(View* view);

// The columns of a view, read once: I, L, F, D, S and B columns as arrays
// of their values (ColumnValues), V columns as arrays of their subviews; O,
// C and columns of other letters are not read (row equality and the sort
// order leave them out).
class RowKeys {
  public:
    RowKeys() = default;
    ~RowKeys();
    RowKeys(const RowKeys&) = delete;
    RowKeys& operator=(const RowKeys&) = delete;

    // Reads every column for the view's rows.  False, with the message,
    // when memory lacks or a cell is not of its column's type.
    bool Read(View* view);

    View* Source() const { return view_; }
    int Rows() const { return rows_; }
    int Width() const { return width_; }

    // RowEqual (row r of this view, row s of other's view), by this view's
    // columns and type letters.
    bool Equal(int r, const RowKeys& other, int s) const;
    // The sort order of rows r1 and r2 of this view: -1, 0 or 1.
    int SortCompare(int r1, int r2) const;

    // The values of column k (the type its type letter names), or none for
    // a column that is not read.
    ItemType TypeOf(int k) const;
    const void* ValuesOf(int k) const;

  private:
    struct Key;
    Key* keys_ = nullptr;
    int width_ = 0;
    int rows_ = 0;
    View* view_ = nullptr;
};
