// strhash.cpp - the engine's string hash, the sizing and probing of its
// open-addressing hash tables, and the lookup table that a string vector
// caches for finding a string's row.
//
// Invariant: a table of 2^k slots receives at most three quarters as many
// entries (HashVector sizes it so), and the probe sequence visits more than
// 84% of the slots before it repeats, so every probe meets an empty slot or
// a match.  Hash arithmetic wraps modulo 2^32: it is done in uint32_t.
#include "strhash.h"

#include <tcl.h>

#include <cstring>

#include "bounds.h"
#include "handlers.h"
#include "report.h"
#include "vector.h"

namespace {

// The step polynomial of a table of 2^k slots is 2^k + kSlack[k]; for k from
// 2 to 30 it is primitive over GF(2), so doubling the step modulo it runs
// through every non-zero value below 2^k.
constexpr uint8_t kSlack[32] = {0,  0,  3,  3,  3, 5, 3, 3,  29, 17, 9,  5,  83, 27, 43, 3,
                                45, 9,  39, 39, 9, 5, 3, 33, 27, 9,  71, 39, 9,  5,  83, 0};

// Tables never exceed 2^30 slots: the slot count must fit a row count.
constexpr int64_t kMaxSlots = int64_t{1} << 30;

int32_t* TableSlots(Sequence* table) { return static_cast<int32_t*>(table->data[0].p); }

}  // namespace

// Bytes count as signed 8-bit values, so 0x80..0xFF enter as -128..-1.  The
// length enters by its low 32 bits (B items may be longer than an int).
int32_t StringHash(const void* bytes, int64_t len) {
    const auto* p = static_cast<const signed char*>(bytes);
    if (len < 0) len = static_cast<int64_t>(std::strlen(static_cast<const char*>(bytes)));
    if (len == 0) return 0;
    uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(p[0]) * 32640);
    for (int64_t i = 0; i < len; ++i) x = (x * 1000003u) ^ static_cast<uint32_t>(static_cast<int32_t>(p[i]));
    return static_cast<int32_t>(x ^ static_cast<uint32_t>(len));
}

// Returns an int vector of zero slots sized for n entries: the smallest power
// of two of at least 4 and at least 4n/3 (owned by the keep pool).  None,
// with a message, when that passes the largest table or the memory bound:
// entry counts come from data.
Sequence* HashVector(int n) {
    int64_t want = n > 0 ? int64_t{4} * n / 3 : 0;
    int64_t size = 4;
    while (size < want) size *= 2;
    if (size > kMaxSlots) {
        Fail("hash table for %d entries is too large", n);
        return nullptr;
    }
    if (!CheckRows(size, sizeof(int32_t), false)) return nullptr;
    return NewIntVec(static_cast<int>(size));
}

// k is the smallest k >= 0 with 2^k >= size - 1 (log2 for a power of two).
int32_t HashPoly(int size) {
    int k = 0;
    while (k < 31 && (int64_t{1} << k) < int64_t{size} - 1) ++k;
    return static_cast<int32_t>((int64_t{1} << k) + kSlack[k]);
}

// Returns the row whose string equals key, or NOT the empty slot where the
// probe ended.  Strings are compared whole; no stored hash is used.
int StringHashFind(const char* key, Sequence* table, int32_t poly, Sequence* strings, int pos) {
    int32_t* slots = TableSlots(table);
    HashProbe probe(StringHash(key, -1), table->count, poly);
    for (;;) {
        int slot = probe.Next();
        int32_t entry = slots[slot];
        if (entry == 0) return ~slot;
        if (std::strcmp(GetColItem(entry - 1, strings, pos).s, key) == 0) return entry - 1;
    }
}

namespace {

// The first row of a column whose S item equals key, or -1, by a scan.
int ScanForString(const char* key, Sequence* strings, int pos) {
    for (int r = 0; r < strings->count; ++r) {
        Item cell;
        cell.c = Column{strings, pos};
        if (GetItem(r, &cell) == IT_String && cell.s && std::strcmp(cell.s, key) == 0) return r;
    }
    return -1;
}

}  // namespace

// Returns the first row of the string column whose item equals key, or -1.
// The table is built on the first lookup and cached in the string vector's
// lookup slot (ST_String's release codes drop it with the vector); a column
// that is no string vector has nowhere to cache one, and one too large for
// a table has no table: both are scanned instead.
extern "C" int StringLookup(const char* key, Sequence* strings, int pos) {
    if (!strings || strings->count <= 0) return -1;
    if (!IsStringVector(strings)) return ScanForString(key, strings, pos);
    Sequence* table = SlotSeq(strings, kStrVecLookupSlot);
    if (!table) {
        int n = strings->count;
        table = HashVector(n);
        if (!table) {
            FailQuietly();  // the scan below needs no table
            return ScanForString(key, strings, pos);
        }
        int32_t poly = HashPoly(table->count);
        table->data[2].i = poly;  // the table carries its own step polynomial
        int32_t* slots = TableSlots(table);
        for (int r = 0; r < n; ++r) {
            int k = StringHashFind(GetColItem(r, strings, pos).s, table, poly, strings, pos);
            if (k < 0) slots[~k] = r + 1;  // a repeated string keeps its first row
        }
        SetSlotSeq(strings, kStrVecLookupSlot, table);  // the vector's reference, dropped with it
    }
    int k = StringHashFind(key, table, static_cast<int32_t>(table->data[2].i), strings, pos);
    return k >= 0 ? k : -1;
}

// quelm strlookup string column
extern "C" ItemType StrLookupCmd_Ss(Item args[]) {
    const char* key = args[0].s;
    Column col = args[1].c;
    if (col.seq && !IsStringVector(col.seq)) {
        col = ForceStringColumn(col.seq, col.pos);  // a copy that can cache its table
    }
    args[0].i = StringLookup(key, col.seq, col.pos);
    return IT_Int;
}
