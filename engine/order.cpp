// order.cpp - the item order, row equality and row order, the order of
// whole views, the row sort, the aggregates `min`, `max` and `sum`, and the
// subcommands `compare`, `roweq`, `rowcmp`, `sort` and `sortmap`.
//
// Invariants:
//  1. Cells are read only through their column's readers: whole key columns
//     once (RowKeys), single cells through GetItem, and a cell counts only
//     when it holds its column's type (a column shorter than its view, or
//     one whose rows hold another type, is never taken for that type).
//  2. The sort order is a strict weak order, and the sort breaks every tie
//     by row number, so any correct sort gives the one result: the radix
//     sort of one numeric key, the merge sort of one string key and the
//     merge sort of whole rows all agree, and every sort is stable.
//  3. A sort allocates two int vectors of the view's rows, the first of
//     which becomes the sort map, and beyond them only copies of key columns
//     that do not hold their values in place.
#include "order.h"

#include <cmath>
#include <cstring>
#include <new>

#include "alloc.h"
#include "bounds.h"
#include "derived.h"
#include "handlers.h"
#include "report.h"
#include "vector.h"

namespace {

enum class Order { kItems, kSort };

// The item order of two numbers; for floats a NaN on either side gives 0.
template <typename T>
inline int Three(T a, T b) {
    return (a > b) - (a < b);
}

// The sort order of two floats: a NaN after every number, tied with a NaN;
// -0.0 tied with +0.0.
template <typename T>
inline int SortNumber(T a, T b) {
    if (a < b) return -1;
    if (b < a) return 1;
    if (a == b) return 0;
    return std::isnan(a) - std::isnan(b);
}

inline const char* Text(const char* s) { return s ? s : ""; }

inline int CompareStrings(const char* a, const char* b) { return std::strcmp(Text(a), Text(b)); }

// Bytes over the shorter length; a prefix comes first.
int CompareBytes(const uint8_t* a, int64_t lenA, const uint8_t* b, int64_t lenB) {
    int64_t n = lenA < lenB ? lenA : lenB;
    if (n > 0) {
        int c = std::memcmp(a, b, static_cast<size_t>(n));
        if (c != 0) return c;
    }
    return Three(lenA, lenB);
}

inline bool EqualBytes(const uint8_t* a, int64_t lenA, const uint8_t* b, int64_t lenB) {
    return lenA == lenB && (lenA <= 0 || std::memcmp(a, b, static_cast<size_t>(lenA)) == 0);
}

inline int Sign(int c) { return (c > 0) - (c < 0); }

// The types whose cells are compared; the others are left out of row
// equality and the sort order, and are less than anything in the item order.
inline bool IsCompared(int type) { return (type >= IT_Int && type <= IT_Bytes) || type == IT_View; }

int CompareViews(View* a, View* b, Order order);

int CompareItems(int type, const Item& a, const Item& b, Order order) {
    switch (type) {
        case IT_Int: return Three(a.i, b.i);
        case IT_Wide: return Three(a.w, b.w);
        case IT_Float: return order == Order::kSort ? SortNumber(a.f, b.f) : Three(a.f, b.f);
        case IT_Double: return order == Order::kSort ? SortNumber(a.d, b.d) : Three(a.d, b.d);
        case IT_String: return CompareStrings(a.s, b.s);
        case IT_Bytes: return CompareBytes(a.b.ptr, a.b.len, b.b.ptr, b.b.len);
        case IT_View: return CompareViews(a.v, b.v, order);
        default: return order == Order::kSort ? 0 : -1;
    }
}

bool EqualViews(View* a, View* b);

bool EqualItems(int type, const Item& a, const Item& b) {
    switch (type) {
        case IT_Int: return a.i == b.i;
        case IT_Wide: return a.w == b.w;
        case IT_Float: return a.f == b.f;
        case IT_Double: return a.d == b.d;
        case IT_String: return CompareStrings(a.s, b.s) == 0;
        case IT_Bytes: return EqualBytes(a.b.ptr, a.b.len, b.b.ptr, b.b.len);
        case IT_View: return EqualViews(a.v, b.v);
        default: return true;
    }
}

// Cell (row, k) of a view; its item type, which callers compare with the
// type they want.
inline ItemType ReadCell(View* view, int k, int row, Item* cell) {
    cell->c = ViewCols(view)[k];
    return GetItem(row, cell);
}

// Column k of rows ra of a and rb of b, by a's type letter.  A cell that
// does not hold that type sorts first, by what it holds instead.
int CompareCells(View* a, int ra, View* b, int rb, int k, Order order) {
    int type = ViewTypes(a)[k];
    if (!IsCompared(type)) return order == Order::kSort ? 0 : -1;
    if (k >= ViewWidth(b)) return 1;
    int other = ViewTypes(b)[k];
    if (other != type) return Three(type, other);
    Item x, y;
    ItemType tx = ReadCell(a, k, ra, &x);
    ItemType ty = ReadCell(b, k, rb, &y);
    if (tx != type || ty != type) {
        if (tx == type) return 1;
        if (ty == type) return -1;
        return Three(static_cast<int>(tx), static_cast<int>(ty));
    }
    return Sign(CompareItems(type, x, y, order));
}

int CompareRows(View* a, int ra, View* b, int rb, Order order) {
    int width = ViewWidth(a);
    for (int k = 0; k < width; ++k) {
        if (int c = CompareCells(a, ra, b, rb, k, order)) return c;
    }
    return 0;
}

// Views none sort first.  Recursion goes into the meta views, which end in
// the meta-meta view (its own meta), and into subview cells: both bounded
// by the views' depth.
int CompareViews(View* a, View* b, Order order) {
    if (a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    if (int c = CompareViews(ViewMeta(a), ViewMeta(b), order)) return c;
    int na = ViewSize(a);
    int nb = ViewSize(b);
    for (int i = 0;; ++i) {
        if (i == na) return nb > na ? -1 : 0;
        if (i == nb) return 1;
        if (int c = CompareRows(a, i, b, i, order)) return c;
    }
}

}  // namespace

int ItemsCompare(ItemType type, const Item& a, const Item& b) { return CompareItems(type, a, b, Order::kItems); }

namespace {

// Subviews are equal when their structures are, and their row counts, and
// their rows by row equality: a NaN inside equals nothing, as it does in a
// row of its own, and O columns are left out, so that equal subviews always
// hash alike.
bool EqualViews(View* a, View* b) {
    if (!a || !b) return a == b;
    if (CompareViews(ViewMeta(a), ViewMeta(b), Order::kItems) != 0) return false;
    int rows = ViewSize(a);
    if (ViewSize(b) != rows) return false;
    for (int r = 0; r < rows; ++r) {
        if (!RowEqual(a, r, b, r)) return false;
    }
    return true;
}

}  // namespace

extern "C" int RowEqual(View* a, int rowA, View* b, int rowB) {
    int width = ViewWidth(a);
    for (int k = 0; k < width; ++k) {
        int type = ViewTypes(a)[k];
        if (!IsCompared(type)) continue;
        if (k >= ViewWidth(b) || ViewTypes(b)[k] != type) return 0;
        Item x, y;
        if (ReadCell(a, k, rowA, &x) != type || ReadCell(b, k, rowB, &y) != type) return 0;
        if (!EqualItems(type, x, y)) return 0;
    }
    return 1;
}

extern "C" int RowCompare(View* a, int rowA, View* b, int rowB) { return CompareRows(a, rowA, b, rowB, Order::kItems); }

extern "C" int ViewCompare(View* a, View* b) { return CompareViews(a, b, Order::kItems); }

// ---------------------------------------------------------------------------
// Columns read once.

struct RowKeys::Key {
    ItemType type = IT_Nil;        // the column's type letter
    const void* values = nullptr;  // the values, or the subviews of a V column
    ColumnValues column;
    View** views = nullptr;        // the subviews, owned
};

RowKeys::~RowKeys() {
    for (int k = 0; k < width_; ++k) {
        FreeBlock(keys_[k].views);
        keys_[k].~Key();
    }
    FreeBlock(keys_);
}

namespace {

// The subviews of rows [0, rows) of a V column, into a block of their own.
bool ReadViews(Column col, int rows, View*** views) {
    if (rows == 0) return true;
    if (!CheckRows(rows, sizeof(View*), false)) return false;
    auto* block = static_cast<View**>(TryAllocBlock(static_cast<size_t>(rows) * sizeof(View*)));
    if (!block) {
        Fail("not enough memory to read a column of %d rows", rows);
        return false;
    }
    *views = block;
    for (int r = 0; r < rows; ++r) {
        Item cell;
        cell.c = col;
        ItemType type = GetItem(r, &cell);
        if (type != IT_View) {
            FailRun(RunFailure{r, type, type == IT_Error ? cell.i : 0}, IT_View);
            return false;
        }
        block[r] = cell.v;
    }
    return true;
}

}  // namespace

bool RowKeys::Read(View* view) {
    view_ = view;
    rows_ = ViewSize(view);
    int width = ViewWidth(view);
    if (width == 0) return true;
    keys_ = static_cast<Key*>(AllocBlock(static_cast<size_t>(width) * sizeof(Key)));
    for (int k = 0; k < width; ++k) new (&keys_[k]) Key;
    width_ = width;
    for (int k = 0; k < width; ++k) {
        Key& key = keys_[k];
        key.type = static_cast<ItemType>(ViewTypes(view)[k]);
        Column col = ViewCols(view)[k];
        if (key.type >= IT_Int && key.type <= IT_Bytes) {
            if (rows_ > 0 && !key.column.Read(col, rows_, key.type)) return false;
            key.values = key.column.Values<void>();
        } else if (key.type == IT_View) {
            if (!ReadViews(col, rows_, &key.views)) return false;
            key.values = key.views;
        }
    }
    return true;
}

ItemType RowKeys::TypeOf(int k) const { return keys_[k].type; }

const void* RowKeys::ValuesOf(int k) const { return keys_[k].values; }

namespace {

template <typename T>
inline const T& At(const void* values, int row) {
    return static_cast<const T*>(values)[row];
}

// The sort order of rows r1 and r2 of one key column.
inline int SortKey(ItemType type, const void* v, int r1, int r2) {
    switch (type) {
        case IT_Int: return Three(At<int32_t>(v, r1), At<int32_t>(v, r2));
        case IT_Wide: return Three(At<int64_t>(v, r1), At<int64_t>(v, r2));
        case IT_Float: return SortNumber(At<float>(v, r1), At<float>(v, r2));
        case IT_Double: return SortNumber(At<double>(v, r1), At<double>(v, r2));
        case IT_String: return Sign(CompareStrings(At<const char*>(v, r1), At<const char*>(v, r2)));
        case IT_Bytes: {
            const RunBytes& a = At<RunBytes>(v, r1);
            const RunBytes& b = At<RunBytes>(v, r2);
            return Sign(CompareBytes(a.ptr, a.len, b.ptr, b.len));
        }
        case IT_View: return CompareViews(At<View*>(v, r1), At<View*>(v, r2), Order::kSort);
        default: return 0;
    }
}

}  // namespace

int RowKeys::SortCompare(int r1, int r2) const {
    for (int k = 0; k < width_; ++k) {
        if (!keys_[k].values) continue;
        if (int c = SortKey(keys_[k].type, keys_[k].values, r1, r2)) return c;
    }
    return 0;
}

bool RowKeys::Equal(int r, const RowKeys& other, int s) const {
    for (int k = 0; k < width_; ++k) {
        const Key& key = keys_[k];
        if (!IsCompared(key.type)) continue;
        if (k >= other.width_ || other.keys_[k].type != key.type) return false;
        if (rows_ == 0 || other.rows_ == 0) return false;  // no row to compare
        const void* v = key.values;
        const void* w = other.keys_[k].values;
        switch (key.type) {
            case IT_Int: if (At<int32_t>(v, r) != At<int32_t>(w, s)) return false; break;
            case IT_Wide: if (At<int64_t>(v, r) != At<int64_t>(w, s)) return false; break;
            case IT_Float: if (!(At<float>(v, r) == At<float>(w, s))) return false; break;
            case IT_Double: if (!(At<double>(v, r) == At<double>(w, s))) return false; break;
            case IT_String:
                if (CompareStrings(At<const char*>(v, r), At<const char*>(w, s)) != 0) return false;
                break;
            case IT_Bytes: {
                const RunBytes& a = At<RunBytes>(v, r);
                const RunBytes& b = At<RunBytes>(w, s);
                if (!EqualBytes(a.ptr, a.len, b.ptr, b.len)) return false;
                break;
            }
            default:  // IT_View
                if (!EqualViews(At<View*>(v, r), At<View*>(w, s))) return false;
                break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The row sort.

namespace {

// Sorts n >= 2 row numbers into rows, with scratch holding the same numbers
// on entry; less(r1, r2) is a strict order that never ties two rows.  Runs
// of 2, 3 and 4 are sorted by comparison networks in place; longer ones
// sort their halves into scratch (with rows as their scratch) and merge
// them back, so the two arrays change roles at each level and nothing is
// copied back.
template <typename Less>
void MergeSort(const Less& less, int32_t* rows, int n, int32_t* scratch) {
    auto testAndSwap = [&less, rows](int p, int q) {
        if (less(rows[q], rows[p])) std::swap(rows[p], rows[q]);
    };
    switch (n) {
        case 2:
            testAndSwap(0, 1);
            return;
        case 3:
            testAndSwap(0, 1);
            if (less(rows[2], rows[1])) {
                std::swap(rows[1], rows[2]);
                testAndSwap(0, 1);
            }
            return;
        case 4:
            testAndSwap(0, 1);
            testAndSwap(2, 3);
            testAndSwap(0, 2);
            testAndSwap(1, 3);
            testAndSwap(1, 2);
            return;
        default:
            break;
    }
    int h = n / 2;
    MergeSort(less, scratch, h, rows);
    MergeSort(less, scratch + h, n - h, rows + h);
    const int32_t* a = scratch;
    const int32_t* aEnd = scratch + h;
    const int32_t* b = scratch + h;
    const int32_t* bEnd = scratch + n;
    int32_t* out = rows;
    while (a < aEnd && b < bEnd) *out++ = less(*a, *b) ? *a++ : *b++;
    while (a < aEnd) *out++ = *a++;
    while (b < bEnd) *out++ = *b++;
}

// A strict order from a three-way one: ties go by row number.
template <typename Compare>
struct TieByRow {
    Compare compare;
    bool operator()(int32_t r1, int32_t r2) const {
        int c = compare(r1, r2);
        return c < 0 || (c == 0 && r1 < r2);
    }
};
template <typename Compare>
TieByRow<Compare> ByRow(Compare compare) {
    return TieByRow<Compare>{compare};
}

// One key column of values of T, compared by cmp.
template <typename T, typename Cmp>
void SortOneKey(const void* values, Cmp cmp, int32_t* rows, int n, int32_t* scratch) {
    const T* v = static_cast<const T*>(values);
    MergeSort(ByRow([v, cmp](int32_t r1, int32_t r2) { return cmp(v[r1], v[r2]); }), rows, n, scratch);
}

// Numbers as unsigned keys whose order is the sort order: the sign bit of
// an integer flipped; a float's bits flipped whole when negative, else its
// sign bit set, -0.0 taken as +0.0 and every NaN as the largest key.
inline uint32_t SortKeyOf(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }
inline uint64_t SortKeyOf(int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }
template <typename Bits, typename F>
inline Bits FloatKey(F v) {
    constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
    if (std::isnan(v)) return ~Bits{0};
    if (v == 0) return kSign;
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & kSign ? ~bits : bits | kSign;
}
inline uint32_t SortKeyOf(float v) { return FloatKey<uint32_t>(v); }
inline uint64_t SortKeyOf(double v) { return FloatKey<uint64_t>(v); }

// A stable least-significant-digit radix sort of the rows by the keys of
// their values, 11 bits a pass: every digit counted in one pass over the
// values, then one pass per digit that is not the same in every row, each
// moving row numbers between rows and scratch.  Equal keys keep the rows'
// order, which starts as 0 .. n-1: the order of the merge sort exactly.
template <typename T>
void RadixSort(const void* values, int32_t* rows, int n, int32_t* scratch) {
    using Key = decltype(SortKeyOf(T{}));
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    constexpr int kDigits = (static_cast<int>(sizeof(Key)) * 8 + kBits - 1) / kBits;
    const T* v = static_cast<const T*>(values);
    auto counts = static_cast<int32_t(*)[kMask + 1]>(AllocZeroed(sizeof(int32_t[kDigits][kMask + 1])));
    for (int r = 0; r < n; ++r) {
        Key key = SortKeyOf(v[r]);
        for (int d = 0; d < kDigits; ++d) ++counts[d][(key >> (d * kBits)) & kMask];
    }
    int32_t* from = rows;
    int32_t* to = scratch;
    Key first = SortKeyOf(v[0]);
    for (int d = 0; d < kDigits; ++d) {
        int32_t* count = counts[d];
        if (count[(first >> (d * kBits)) & kMask] == n) continue;  // one digit in every row
        int32_t at = 0;
        for (uint32_t b = 0; b <= kMask; ++b) {
            int32_t c = count[b];
            count[b] = at;
            at += c;
        }
        for (int k = 0; k < n; ++k) {
            int32_t r = from[k];
            to[count[(SortKeyOf(v[r]) >> (d * kBits)) & kMask]++] = r;
        }
        std::swap(from, to);
    }
    if (from != rows) std::memcpy(rows, from, static_cast<size_t>(n) * sizeof(int32_t));
    FreeBlock(counts);
}

// The single-key paths: one I, L, F or D column read as an array, by radix;
// one S column by the merge sort on its strings.  False when the view is
// not of that shape.
bool SortSingleKey(const RowKeys& keys, int32_t* rows, int n, int32_t* scratch) {
    if (keys.Width() != 1) return false;
    const void* v = keys.ValuesOf(0);
    if (!v) return false;
    switch (keys.TypeOf(0)) {
        case IT_Int: RadixSort<int32_t>(v, rows, n, scratch); return true;
        case IT_Wide: RadixSort<int64_t>(v, rows, n, scratch); return true;
        case IT_Float: RadixSort<float>(v, rows, n, scratch); return true;
        case IT_Double: RadixSort<double>(v, rows, n, scratch); return true;
        case IT_String:
            SortOneKey<const char*>(v, [](const char* a, const char* b) { return CompareStrings(a, b); }, rows, n,
                                    scratch);
            return true;
        default: return false;
    }
}

Column MakeSortMap(View* view, bool singleKeyPaths) {
    const Column none{nullptr, -1};
    int n = ViewSize(view);
    if (n <= 1 || ViewWidth(view) == 0) return NewIotaColumn(n);
    RowKeys keys;
    if (!keys.Read(view)) return none;
    if (!CheckRows(n, 2 * sizeof(int32_t), false)) return none;
    int32_t* rows;
    int32_t* scratch;
    Sequence* map = NewIntVec(n, &rows);
    NewIntVec(n, &scratch);  // released with the keep pool
    for (int r = 0; r < n; ++r) rows[r] = scratch[r] = r;
    if (!singleKeyPaths || !SortSingleKey(keys, rows, n, scratch)) {
        MergeSort(ByRow([&keys](int32_t r1, int32_t r2) { return keys.SortCompare(r1, r2); }), rows, n, scratch);
    }
    return SeqAsCol(map);
}

// True when a sort map lists the rows in their own order.
bool IsIdentity(Column map) {
    if (map.seq && !IsIntVector(map.seq)) return true;  // the iota column
    const auto* rows = static_cast<const int32_t*>(map.seq->data[0].p);
    for (int r = 0; r < map.seq->count; ++r) {
        if (rows[r] != r) return false;
    }
    return true;
}

}  // namespace

extern "C" Column SortMap(View* view) { return MakeSortMap(view, true); }

Column SortMapGeneral(View* view) { return MakeSortMap(view, false); }

// ---------------------------------------------------------------------------
// Aggregates.

namespace {

// The column at a position of a view with its type letter, or false with
// the error item "column index out of range" in *result.
bool AggregateColumn(View* view, int pos, Column* col, ItemType* type, Item* result) {
    if (pos < 0 || pos >= ViewWidth(view)) {
        ErrorItem(result, EC_ColumnIndex);
        return false;
    }
    *col = ViewCols(view)[pos];
    *type = static_cast<ItemType>(ViewTypes(view)[pos]);
    return true;
}

// The first of the smallest (sign -1) or largest (sign 1) items by the item
// order: equal items never replace the one found first.
template <typename T, typename Cmp>
int BestRow(const T* v, int n, int sign, Cmp cmp) {
    int best = 0;
    for (int r = 1; r < n; ++r) {
        if (cmp(v[r], v[best]) * sign > 0) best = r;
    }
    return best;
}

// min (sign -1) or max (sign 1) of a column.
ItemType Extreme(Item args[], int sign) {
    View* view = args[0].v;
    Column col;
    ItemType type;
    if (!AggregateColumn(view, args[1].i, &col, &type, args)) return IT_Error;
    int n = ViewSize(view);
    if (n == 0) return ErrorItem(args, EC_NeedRow);
    ColumnValues values;
    bool typed = type >= IT_Int && type <= IT_Bytes;
    if (typed && !values.Read(col, n, type)) return IT_Nil;
    int best = 0;
    // The item order of numbers: a NaN compares as 0 on either side.
    auto numbers = [](auto a, auto b) { return Three(a, b); };
    switch (typed ? type : IT_Nil) {
        case IT_Int: best = BestRow(values.Values<int32_t>(), n, sign, numbers); break;
        case IT_Wide: best = BestRow(values.Values<int64_t>(), n, sign, numbers); break;
        case IT_Float: best = BestRow(values.Values<float>(), n, sign, numbers); break;
        case IT_Double: best = BestRow(values.Values<double>(), n, sign, numbers); break;
        case IT_String:
            best = BestRow(values.Values<const char*>(), n, sign, [](const char* a, const char* b) {
                return CompareStrings(a, b);
            });
            break;
        case IT_Bytes:
            best = BestRow(values.Values<RunBytes>(), n, sign, [](const RunBytes& a, const RunBytes& b) {
                return CompareBytes(a.ptr, a.len, b.ptr, b.len);
            });
            break;
        default: {
            // Views, Tcl values and columns, cell by cell.
            Item bestItem;
            for (int r = 0; r < n; ++r) {
                Item cell;
                cell.c = col;
                ItemType got = GetItem(r, &cell);
                if (got != type) return RunFailureResult(RunFailure{r, got, got == IT_Error ? cell.i : 0}, type, args);
                if (r == 0 || Sign(ItemsCompare(type, cell, bestItem)) == sign) bestItem = cell;
            }
            args[0] = bestItem;
            return type;
        }
    }
    args[0] = GetColItem(best, col.seq, col.pos);
    return type;
}

}  // namespace

extern "C" {

// quelm min view column / max view column
ItemType MinCmd_VN(Item args[]) { return Extreme(args, -1); }
ItemType MaxCmd_VN(Item args[]) { return Extreme(args, 1); }

// quelm sum view column: I and L into a 64-bit integer (wrapping), F and D
// into a double, in row order.  Other columns fail without a message.
ItemType SumCmd_VN(Item args[]) {
    View* view = args[0].v;
    Column col;
    ItemType type;
    if (!AggregateColumn(view, args[1].i, &col, &type, args)) return IT_Error;
    int n = ViewSize(view);
    RunFailure failure;
    bool read = true;
    switch (type) {
        case IT_Int:
        case IT_Wide: {
            uint64_t sum = 0;
            if (type == IT_Int) {
                read = ForEachRun<int32_t>(col, n, [&sum](int, std::span<const int32_t> run) {
                    for (int32_t v : run) sum += static_cast<uint64_t>(static_cast<int64_t>(v));
                }, &failure);
            } else {
                read = ForEachRun<int64_t>(col, n, [&sum](int, std::span<const int64_t> run) {
                    for (int64_t v : run) sum += static_cast<uint64_t>(v);
                }, &failure);
            }
            args[0].w = static_cast<int64_t>(sum);
            return read ? IT_Wide : RunFailureResult(failure, type, args);
        }
        case IT_Float:
        case IT_Double: {
            double sum = 0.0;
            if (type == IT_Float) {
                read = ForEachRun<float>(col, n, [&sum](int, std::span<const float> run) {
                    for (float v : run) sum += static_cast<double>(v);
                }, &failure);
            } else {
                read = ForEachRun<double>(col, n, [&sum](int, std::span<const double> run) {
                    for (double v : run) sum += v;
                }, &failure);
            }
            args[0].d = sum;
            return read ? IT_Double : RunFailureResult(failure, type, args);
        }
        default:
            return IT_Nil;
    }
}

// quelm compare a b
ItemType CompareCmd_VV(Item args[]) {
    args[0].i = ViewCompare(args[0].v, args[1].v);
    return IT_Int;
}

}  // extern "C"

namespace {

// The rows of roweq and rowcmp must lie inside their views.
bool RowsInside(const Item args[]) {
    return args[1].i >= 0 && args[1].i < ViewSize(args[0].v) && args[3].i >= 0 && args[3].i < ViewSize(args[2].v);
}

}  // namespace

extern "C" {

// quelm roweq a rowA b rowB / rowcmp a rowA b rowB
ItemType RowEqCmd_VIVI(Item args[]) {
    if (!RowsInside(args)) return ErrorItem(args, EC_RowIndex);
    args[0].i = RowEqual(args[0].v, args[1].i, args[2].v, args[3].i);
    return IT_Int;
}

ItemType RowCmpCmd_VIVI(Item args[]) {
    if (!RowsInside(args)) return ErrorItem(args, EC_RowIndex);
    args[0].i = RowCompare(args[0].v, args[1].i, args[2].v, args[3].i);
    return IT_Int;
}

// quelm sortmap view
ItemType SortMapCmd_V(Item args[]) {
    return ColumnResult(args, SortMap(args[0].v));
}

// quelm sort view: the view itself when its rows are in order already.
ItemType SortCmd_V(Item args[]) {
    View* view = args[0].v;
    Column map = SortMap(view);
    if (!map.seq) return IT_Nil;
    if (!IsIdentity(map)) view = RemapSubview(view, map, 0, -1);
    if (!view) return IT_Nil;
    args[0].v = view;
    return IT_View;
}

}  // extern "C"
