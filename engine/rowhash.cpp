// rowhash.cpp - item, column and row hashes, the row table (filling and
// probing a HashInfo), the lookup in a table given by a script, and the
// subcommands `hashcol`, `hashview`, `rowhash` and `hashfind`.
//
// Invariants:
//  1. Equal items hash alike: +0.0 and -0.0 hash as +0.0, and a subview
//     hashes by its rows' hashes and its row count.  A row's hash is the XOR
//     of its columns' item hashes, whatever the columns' order.
//  2. A row table receives at most one group per row of its base, so it
//     stays within three quarters of its slots (HashVector) and every probe
//     meets an empty slot or a match; only the filling of the table enters
//     rows (RowEntry::kEnter), never a lookup, so a row that equals nothing
//     (a NaN) cannot grow the table while it is probed.
//  3. A table that a script gives is trusted for nothing: its size, every
//     slot and every row map entry are checked before use, and the probe
//     stops after the table's whole probe sequence.
// Typed columns are hashed a run at a time; the readers that hold a run's
// scratch on the stack are apart from the walk into subviews, which
// recurses once per level.
#include "rowhash.h"

#include <cstring>
#include <type_traits>

#include "bounds.h"
#include "handlers.h"
#include "report.h"
#include "strhash.h"
#include "values.h"
#include "vector.h"

namespace {

inline int32_t HashOf(int32_t v) { return v; }
inline int32_t HashOf(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    return static_cast<int32_t>(static_cast<uint32_t>(u >> 32) ^ static_cast<uint32_t>(u));
}
inline int32_t HashOf(float f) {
    if (f == 0.0f) f = 0.0f;  // -0.0 as +0.0: they are equal
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return static_cast<int32_t>(bits);
}
inline int32_t HashOf(double d) {
    if (d == 0.0) d = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return HashOf(static_cast<int64_t>(bits));
}
inline int32_t HashOf(const char* s) { return StringHash(s ? s : "", -1); }
inline int32_t HashOf(const RunBytes& b) { return b.len > 0 ? StringHash(b.ptr, b.len) : 0; }

template <typename Sink>
bool HashRows(Column col, int type, int start, int count, Sink& sink);

// The hash of a subview: the XOR of its rows' hashes and its row count.
bool HashOfView(View* view, int32_t* hash) {
    *hash = 0;
    if (!view) return true;
    int rows = ViewSize(view);
    int32_t fold = 0;
    auto sink = [&fold](int, int32_t h) { fold ^= h; };
    for (int k = 0; k < ViewWidth(view); ++k) {
        if (!HashRows(ViewCols(view)[k], ViewTypes(view)[k], 0, rows, sink)) return false;
    }
    *hash = fold ^ rows;
    return true;
}

// Rows [start, start + count) of a column of values of T, a run at a time,
// into sink(row, hash).  Apart from HashRows, so that the run's scratch is
// on the stack only here and not at every level of subviews.
template <typename T, typename Sink>
[[gnu::noinline]] bool HashTypedRows(Column col, int type, int start, int count, Sink& sink) {
    T scratch[kRunRows];
    RunFailure failure;
    bool read = ForEachChunk(count, [&](int done, int n) {
        std::span<const T> run;
        if (!ReadRun<T>(col, start + done, n, scratch, &run, &failure)) return false;
        for (int k = 0; k < n; ++k) sink(start + done + k, HashOf(run[k]));
        return true;
    });
    if (!read) FailRun(failure, static_cast<ItemType>(type));
    return read;
}

template <typename Sink>
bool HashViewRows(Column col, int start, int count, Sink& sink) {
    for (int r = start; r < start + count; ++r) {
        Item cell;
        cell.c = col;
        ItemType got = GetItem(r, &cell);
        if (got != IT_View) {
            FailRun(RunFailure{r, got, got == IT_Error ? cell.i : 0}, IT_View);
            return false;
        }
        int32_t hash;
        if (!HashOfView(cell.v, &hash)) return false;
        sink(r, hash);
    }
    return true;
}

// The item hashes of rows [start, start + count) of a column read as
// `type`; O, C and other letters hash to 0 and are not read.
template <typename Sink>
bool HashRows(Column col, int type, int start, int count, Sink& sink) {
    switch (type) {
        case IT_Int: return HashTypedRows<int32_t>(col, type, start, count, sink);
        case IT_Wide: return HashTypedRows<int64_t>(col, type, start, count, sink);
        case IT_Float: return HashTypedRows<float>(col, type, start, count, sink);
        case IT_Double: return HashTypedRows<double>(col, type, start, count, sink);
        case IT_String: return HashTypedRows<const char*>(col, type, start, count, sink);
        case IT_Bytes: return HashTypedRows<RunBytes>(col, type, start, count, sink);
        case IT_View: return HashViewRows(col, start, count, sink);
        default: return true;
    }
}

// A zero int vector of n entries as a column, or none with the message.
Column ZeroHashes(int n, int32_t** values) {
    if (!CheckRows(n, sizeof(int32_t), false)) return Column{nullptr, -1};
    return SeqAsCol(NewIntVec(n, values));
}

}  // namespace

extern "C" Column HashCol(int type, Sequence* seq, int pos) {
    int32_t* out;
    Column hashes = ZeroHashes(seq ? seq->count : 0, &out);
    if (!hashes.seq) return hashes;
    auto sink = [out](int r, int32_t h) { out[r] = h; };
    if (!HashRows(Column{seq, pos}, type, 0, hashes.seq->count, sink)) return Column{nullptr, -1};
    return hashes;
}

extern "C" Column HashValues(View* view) {
    int rows = ViewSize(view);
    int32_t* out;
    Column hashes = ZeroHashes(rows, &out);
    if (!hashes.seq || rows == 0) return hashes;
    auto sink = [out](int r, int32_t h) { out[r] ^= h; };
    for (int k = 0; k < ViewWidth(view); ++k) {
        if (!HashRows(ViewCols(view)[k], ViewTypes(view)[k], 0, rows, sink)) return Column{nullptr, -1};
    }
    return hashes;
}

bool RowHashOf(View* view, int row, int32_t* hash) {
    *hash = 0;
    int rows = ViewSize(view);
    if (ViewWidth(view) == 0 || rows == 0) return true;
    row %= rows;
    if (row < 0) row += rows;
    int32_t fold = 0;
    auto sink = [&fold](int, int32_t h) { fold ^= h; };
    for (int k = 0; k < ViewWidth(view); ++k) {
        if (!HashRows(ViewCols(view)[k], ViewTypes(view)[k], row, 1, sink)) return false;
    }
    *hash = fold;
    return true;
}

extern "C" int RowHash(View* view, int row) {
    int32_t hash;
    return RowHashOf(view, row, &hash) ? hash : 0;
}

// ---------------------------------------------------------------------------
// Row tables.

bool SetUpHashInfo(HashInfo* info, View* view) {
    int rows = ViewSize(view);
    if (!info->keys.Read(view)) return false;
    Column hashes = HashValues(view);
    if (!hashes.seq) return false;
    Sequence* table = HashVector(rows);
    if (!table || !CheckRows(rows, sizeof(int32_t), false)) return false;
    int32_t* first;
    Sequence* rowMap = NewIntVec(rows, &first);
    info->base = view;
    info->poly = HashPoly(table->count);
    info->groups = 0;
    info->rowMap = IntColumn{SeqAsCol(rowMap), first};
    info->table = IntColumn{SeqAsCol(table), static_cast<int32_t*>(table->data[0].p)};
    info->hashes = IntColumn{hashes, static_cast<int32_t*>(hashes.seq->data[0].p)};
    return true;
}

bool FillHashInfo(HashInfo* info, View* view) {
    if (!SetUpHashInfo(info, view)) return false;
    EnterRows(info, nullptr);
    info->rowMap.col.seq->count = info->groups;
    return true;
}

int HashFind(HashInfo* info, const RowKeys& probe, int row, int32_t hash, RowEntry entry) {
    int32_t* slots = info->table.values;
    const int32_t* first = info->rowMap.values;
    const int32_t* hashes = info->hashes.values;
    int size = info->table.col.seq->count;
    HashProbe next(hash, size, info->poly);
    // The probe sequence repeats after 2 (size - 1) probes: a table filled
    // within its load never gets that far.
    for (int64_t left = 2 * (int64_t{size} - 1); left > 0; --left) {
        int slot = next.Next();
        int32_t held = slots[slot];
        if (held == 0) {
            if (entry == RowEntry::kEnter && info->groups < info->keys.Rows()) {
                slots[slot] = info->groups + 1;
                info->rowMap.values[info->groups++] = row;
            }
            return -1;
        }
        int32_t group = held - 1;
        int32_t candidate = first[group];
        if (hashes[candidate] == hash && probe.Equal(row, info->keys, candidate)) return group;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// A table given by a script.

namespace {

// One of the three columns as int values, or false with the message.
bool ReadInts(Column col, ColumnValues* values, int* count) {
    *count = col.seq ? col.seq->count : 0;
    return values->Read(col, *count, IT_Int);
}

}  // namespace

extern "C" int HashDoFind(View* probe, int row, View* base, Column rowMapCol, Column tableCol, Column hashesCol) {
    ColumnValues rowMapValues, tableValues, hashValues;
    int groups, size, hashCount;
    if (!ReadInts(rowMapCol, &rowMapValues, &groups) || !ReadInts(tableCol, &tableValues, &size) ||
        !ReadInts(hashesCol, &hashValues, &hashCount)) {
        return -2;
    }
    if (size < 4 || size > (1 << 30) || (size & (size - 1)) != 0) {
        Fail("a hash table of %d slots is not a power of two of at least 4", size);
        return -2;
    }
    if (row < 0 || row >= ViewSize(probe)) {
        Fail("%s", ErrorItemMessage(EC_RowIndex));
        return -2;
    }
    int32_t hash;
    if (!RowHashOf(probe, row, &hash)) return -2;
    const int32_t* first = rowMapValues.Values<int32_t>();
    const int32_t* slots = tableValues.Values<int32_t>();
    const int32_t* hashes = hashValues.Values<int32_t>();
    int baseRows = ViewSize(base);
    HashProbe next(hash, size, HashPoly(size));
    for (int64_t left = 2 * (int64_t{size} - 1); left > 0; --left) {
        int slot = next.Next();
        int32_t entry = slots[slot];
        if (entry == 0) return -1;
        if (entry < 0 || entry > groups) {
            Fail("hash table slot %d holds %d, outside a row map of %d entries", slot, entry, groups);
            return -2;
        }
        int32_t candidate = first[entry - 1];
        if (candidate < 0 || candidate >= baseRows) {
            Fail("row map entry %d is %d, outside a view of %d rows", entry - 1, candidate, baseRows);
            return -2;
        }
        if (candidate >= hashCount) {
            Fail("row map entry %d is %d, outside %d row hashes", entry - 1, candidate, hashCount);
            return -2;
        }
        if (hashes[candidate] == hash && RowEqual(probe, row, base, candidate)) return entry - 1;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Subcommands.

extern "C" {

// quelm hashcol type list
ItemType HashColCmd_SO(Item args[]) {
    int type = CharAsItemType(args[0].s[0]);
    Column col = CoerceColumn(type, args[1].o);
    if (!col.seq) return IT_Nil;  // the conversion's message stands
    return ColumnResult(args, HashCol(type, col.seq, col.pos));
}

// quelm hashview view
ItemType HashViewCmd_V(Item args[]) {
    return ColumnResult(args, HashValues(args[0].v));
}

// quelm rowhash view row: a view with columns but no rows has no row to
// hash.
ItemType RowHashCmd_VI(Item args[]) {
    View* view = args[0].v;
    if (ViewWidth(view) > 0 && ViewSize(view) == 0) return ErrorItem(args, EC_RowIndex);
    int32_t hash;
    if (!RowHashOf(view, args[1].i, &hash)) return IT_Nil;
    args[0].i = hash;
    return IT_Int;
}

// quelm hashfind probe row base rowMap table hashes
ItemType HashFindCmd_VIViii(Item args[]) {
    int group = HashDoFind(args[0].v, args[1].i, args[2].v, args[3].c, args[4].c, args[5].c);
    if (group == -2) return IT_Nil;
    args[0].i = group;
    return IT_Int;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Whole columns entered and looked up.
//
// A table whose base is one I, L, F, D or S column is entered and probed by
// a loop of its own, which visits exactly the slots HashFind visits and so
// fills the same table: it keeps each group's key (and, for strings, its
// hash) in a dense array, so that a probe compares with the key instead of
// reading the first row's hash and value from wherever that row lies.
// Equal keys hash alike, so comparing numbers alone decides as the hash
// and the row do; strings compare their hashes first.  Any other table
// goes through HashFind row by row.

namespace {

inline bool SameKey(int32_t a, int32_t b) { return a == b; }
inline bool SameKey(int64_t a, int64_t b) { return a == b; }
inline bool SameKey(float a, float b) { return a == b; }  // NaN equals nothing, -0.0 equals 0.0
inline bool SameKey(double a, double b) { return a == b; }
inline bool SameKey(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// The key and hash of every group, in blocks with room for every row of
// the base (only the groups' part is ever touched).
template <typename T>
class GroupKeys {
  public:
    static constexpr bool kHashed = std::is_same_v<T, const char*>;

    explicit GroupKeys(int rows) {
        auto n = static_cast<size_t>(rows > 0 ? rows : 1);
        keys_ = static_cast<T*>(TryAllocBlock(n * sizeof(T)));
        if (kHashed) hashes_ = static_cast<int32_t*>(TryAllocBlock(n * sizeof(int32_t)));
    }
    ~GroupKeys() {
        FreeBlock(keys_);
        FreeBlock(hashes_);
    }
    GroupKeys(const GroupKeys&) = delete;
    GroupKeys& operator=(const GroupKeys&) = delete;

    bool Made() const { return keys_ && (!kHashed || hashes_); }
    void Set(int g, int32_t hash, T key) {
        keys_[g] = key;
        if constexpr (kHashed) hashes_[g] = hash;
    }
    bool Matches(int g, int32_t hash, T key) const {
        if constexpr (kHashed) {
            if (hashes_[g] != hash) return false;
        }
        return SameKey(keys_[g], key);
    }

  private:
    T* keys_ = nullptr;
    int32_t* hashes_ = nullptr;
};

// HashFind's probe over the group keys: the group, or -1 with the empty
// slot the probe ended at in *empty (-1 after the whole sequence).
template <typename T>
inline int FindKey(const HashInfo* info, const GroupKeys<T>& groups, int32_t hash, T key, int* empty) {
    const int32_t* slots = info->table.values;
    int size = info->table.col.seq->count;
    HashProbe next(hash, size, info->poly);
    for (int64_t left = 2 * (int64_t{size} - 1); left > 0; --left) {
        int slot = next.Next();
        int32_t held = slots[slot];
        if (held == 0) {
            *empty = slot;
            return -1;
        }
        if (groups.Matches(held - 1, hash, key)) return held - 1;
    }
    *empty = -1;
    return -1;
}

template <typename T>
bool EnterKeys(HashInfo* info, int32_t* groupOf) {
    int rows = info->keys.Rows();
    GroupKeys<T> groups(rows);
    if (!groups.Made()) return false;
    const T* keys = static_cast<const T*>(info->keys.ValuesOf(0));
    const int32_t* hashes = info->hashes.values;
    for (int r = 0; r < rows; ++r) {
        int empty = -1;
        int g = FindKey(info, groups, hashes[r], keys[r], &empty);
        if (g < 0 && empty >= 0 && info->groups < rows) {
            g = info->groups++;
            info->table.values[empty] = g + 1;
            info->rowMap.values[g] = r;
            groups.Set(g, hashes[r], keys[r]);
        }
        if (groupOf) groupOf[r] = g;
    }
    return true;
}

template <typename T>
bool FindKeys(HashInfo* info, const RowKeys& probe, const int32_t* hashes, int32_t* groupOf) {
    GroupKeys<T> groups(info->groups);
    if (!groups.Made()) return false;
    const T* baseKeys = static_cast<const T*>(info->keys.ValuesOf(0));
    for (int g = 0; g < info->groups; ++g) {
        int32_t first = info->rowMap.values[g];
        groups.Set(g, info->hashes.values[first], baseKeys[first]);
    }
    const T* keys = static_cast<const T*>(probe.ValuesOf(0));
    for (int r = 0; r < probe.Rows(); ++r) {
        int empty = -1;
        groupOf[r] = FindKey(info, groups, hashes[r], keys[r], &empty);
    }
    return true;
}

// The type of the one key column of a table's base (or IT_Nil where the
// table takes the general path), the probe's too when it is given.
ItemType SingleKeyType(const HashInfo* info, const RowKeys* probe) {
    const RowKeys& base = info->keys;
    if (base.Width() != 1 || base.Rows() == 0 || !base.ValuesOf(0)) return IT_Nil;
    ItemType type = base.TypeOf(0);
    if (type < IT_Int || type > IT_String) return IT_Nil;
    if (probe && (probe->Width() != 1 || probe->TypeOf(0) != type || probe->Rows() == 0 || !probe->ValuesOf(0))) {
        return IT_Nil;
    }
    return type;
}

template <template <typename> class Run, typename... Args>
bool BySingleKey(ItemType type, Args... args) {
    switch (type) {
        case IT_Int: return Run<int32_t>::Go(args...);
        case IT_Wide: return Run<int64_t>::Go(args...);
        case IT_Float: return Run<float>::Go(args...);
        case IT_Double: return Run<double>::Go(args...);
        case IT_String: return Run<const char*>::Go(args...);
        default: return false;
    }
}
template <typename T>
struct EnterRun {
    static bool Go(HashInfo* info, int32_t* groupOf) { return EnterKeys<T>(info, groupOf); }
};
template <typename T>
struct FindRun {
    static bool Go(HashInfo* info, const RowKeys* probe, const int32_t* hashes, int32_t* groupOf) {
        return FindKeys<T>(info, *probe, hashes, groupOf);
    }
};

}  // namespace

void EnterRows(HashInfo* info, int32_t* groupOf) {
    if (BySingleKey<EnterRun>(SingleKeyType(info, nullptr), info, groupOf)) return;
    EnterRowsGeneral(info, groupOf);
}

void EnterRowsGeneral(HashInfo* info, int32_t* groupOf) {
    int rows = info->keys.Rows();
    const int32_t* hashes = info->hashes.values;
    for (int r = 0; r < rows; ++r) {
        int g = HashFind(info, info->keys, r, hashes[r], RowEntry::kEnter);
        if (groupOf) groupOf[r] = g >= 0 ? g : info->groups - 1;
    }
}

void FindRows(HashInfo* info, const RowKeys& probe, const int32_t* hashes, int32_t* groupOf) {
    if (BySingleKey<FindRun>(SingleKeyType(info, &probe), info, &probe, hashes, groupOf)) return;
    FindRowsGeneral(info, probe, hashes, groupOf);
}

void FindRowsGeneral(HashInfo* info, const RowKeys& probe, const int32_t* hashes, int32_t* groupOf) {
    for (int r = 0; r < probe.Rows(); ++r) groupOf[r] = HashFind(info, probe, r, hashes[r], RowEntry::kLookUp);
}
