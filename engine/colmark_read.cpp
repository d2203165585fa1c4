// colmark_read.cpp - the Colmark reader: `open` maps a file, `load` reads a
// byte array, and both turn the database into a view whose columns read
// their values in place.  Subviews are mapped when a row is first fetched
// and then kept per row.
//
// Opening costs the same whatever the database holds: it reads the table
// of contents and nothing per row.  What a column needs to find its values
// (where every 64th string or bytes value starts, where each subview entry
// starts) is found on the column's first read; damage found then is kept
// with the column and reported by every read of it.
//
// The reader trusts nothing in the database.  Invariants:
//  1. Every read goes through a ReadCursor and stays below its end; every
//     pair's block lies inside the end of data (the tail's offset).
//  2. The byte after the tail marker is 0, so a string that starts inside
//     the database also ends inside it.
//  3. Anything allocated per row is first charged to the mapped file's
//     budget (a multiple of the database's size), so a small file cannot
//     ask for huge amounts of memory, nor for endless work through blocks
//     that several records share.
//  4. A subview block ends at or before the entry that locates it, so
//     nesting strictly descends through the file and always ends.
//  5. Memory that grows with a row count is allocated so that a failure is
//     an error ("not enough memory ..."), never the end of the process.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "colmark.h"
#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

// Bytes the reader may allocate per byte of database, plus a fixed allowance.
constexpr int64_t kBudgetPerByte = 256;
constexpr int64_t kBudgetBase = int64_t{64} << 20;
// What the reader charges for one view record besides its rows.
constexpr int64_t kViewCharge = 64;

}  // namespace

const char kReadNoMemory[] = "not enough memory";

namespace {

bool SetReadError(ReadCursor* cur, const char* why) {
    if (!cur->error) cur->error = why;
    return false;
}

// The end of data: blocks lie before the tail.
int64_t DataEnd(Sequence* mapped) { return MappedLength(mapped) - kTailSize; }

bool Charge(ReadCursor* cur, int64_t bytes) {
    MappedInfo* info = MappedFileInfo(cur->mapped);
    if (bytes < 0 || bytes > info->budget) return SetReadError(cur, "row count too large for the database");
    info->budget -= bytes;
    return true;
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A column value read as a 64-bit integer (sizes columns may be 64 bits wide).
bool IntCell(Sequence* seq, int row, int64_t* value) {
    Item cell;
    cell.c = SeqAsCol(seq);
    switch (GetItem(row, &cell)) {
        case IT_Int: *value = cell.i; return true;
        case IT_Wide: *value = cell.w; return true;
        default: return false;
    }
}

// Reads a row count and checks it against the 32-bit row limit.
bool ReadRows(ReadCursor* cur, int* rows) {
    uint64_t r;
    if (!ReadVarInt(cur, &r)) return false;
    if (r > static_cast<uint64_t>(kMaxRows)) return SetReadError(cur, "row count too large for the database");
    *rows = static_cast<int>(r);
    return true;
}

// Reads an entry's description and parses it; the cursor moves past the
// description whatever the parse consumes.  A parse whose meta view is
// released at once (under a scratch pool) need not be charged.
View* ReadDescription(ReadCursor* cur, bool charge = true) {
    uint64_t len;
    if (!ReadVarInt(cur, &len)) return nullptr;
    if (len > static_cast<uint64_t>(cur->end - cur->pos)) {
        SetReadError(cur, "description runs past its entry");
        return nullptr;
    }
    if (charge && !Charge(cur, static_cast<int64_t>(len) * 4)) return nullptr;
    const char* text = reinterpret_cast<const char*>(MappedStart(cur->mapped) + cur->pos);
    const char* pos = text;
    View* meta = DescAsMeta(&pos, text + len);
    cur->pos += static_cast<int64_t>(len);
    if (!meta) SetReadError(cur, "invalid structure description");
    return meta;
}

// Steps over one column record of the given type letter, as the writer
// wrote it: nothing for a type it does not store.
bool SkipColumnRecord(ReadCursor* cur, char type) {
    switch (type) {
        case 'S':
        case 'B': {
            int64_t size = GetVarPair(cur);
            if (size < 0) return false;
            if (size != 0 && GetVarPair(cur) < 0) return false;
            return GetVarPair(cur) >= 0;
        }
        case 'I': case 'L': case 'F': case 'D': case 'V':
            return GetVarPair(cur) >= 0;
        default:
            return true;
    }
}

// Decodes an Elias-coded bitmap of `rows` rows into a new bit vector.  The
// runs must cover the rows exactly, as the writer codes them; that is
// checked before the vector is allocated.
Sequence* DecodeElias(ReadCursor* cur, const uint8_t* code, int64_t size, int rows) {
    int64_t covered = 0, scan = 0;
    while (int64_t run = NextElias(code, size, &scan)) {
        if (run > rows - covered) return SetReadError(cur, "bitmap runs past its rows"), nullptr;
        covered += run;
    }
    if (covered != rows) return SetReadError(cur, "bitmap does not cover its rows"), nullptr;
    int64_t bitBytes = (static_cast<int64_t>(rows) + 7) / 8;
    if (!Charge(cur, bitBytes)) return nullptr;
    if (!MemoryAllows(bitBytes)) return SetReadError(cur, kReadNoMemory), nullptr;
    Sequence* bits = NewBitVec(rows);
    auto* bytes = static_cast<uint8_t*>(bits->data[0].p);
    int64_t bitPos = 0;
    int64_t p = 0;
    if (!(code[0] & 0x80)) p = NextElias(code, size, &bitPos);  // a leading run of zeros
    if (p > rows) {
        SetReadError(cur, "bitmap runs past its rows");
        return nullptr;
    }
    for (;;) {
        int64_t n = NextElias(code, size, &bitPos);
        if (n == 0) break;
        if (n > rows - p) {
            SetReadError(cur, "bitmap runs past its rows");
            return nullptr;
        }
        for (int64_t r = p; r < p + n; ++r) bytes[r >> 3] |= static_cast<uint8_t>(1u << (r & 7));
        int64_t m = NextElias(code, size, &bitPos);
        if (m > rows - p - n) {
            SetReadError(cur, "bitmap runs past its rows");
            return nullptr;
        }
        p += n + m;
    }
    return bits;
}

// Reads `count` values of a sizes column from row `start` on, straight from
// its block; one per width and byte order that a sizes block can have.
using SizesReader = void (*)(const uint8_t* block, int start, int count, int64_t* out);

// The index of a string or bytes column, made on its first read: where the
// value of every kMarkRows-th row starts, and the rows that the memo
// relocates.
constexpr int kMarkShift = 6;
constexpr int kMarkRows = 1 << kMarkShift;

// The extra area of a mapped string or bytes column.  Its index lies in one
// block in data[0]: the marks, then the memo pairs' offsets, then their rows.
struct MappedVarInfo {
    int64_t dataOffset, dataSize;  // the data block
    int64_t memoOffset, memoSize;  // the memo block
    const char* damage;            // why the index could not be made, once known
    SizesReader sizes;             // how the sizes column reads, or none: cell by cell
    const int64_t* marks;          // the offset of row k * kMarkRows; none without data
    const int64_t* memoPairs;      // the offset of each memo pair, in row order
    const int32_t* memoRows;       // the row of each
    int32_t memoCount;
    bool indexed;
};

// The extra area of a mapped view column.  Its index is made on the first
// fetch: R + 1 entry offsets (the last one where the last entry ends), then
// R subview slots, empty until their row is fetched.
struct MappedViewInfo {
    int64_t blockOffset, blockSize;  // the subview block
    Sequence* base;                  // the change-set base view (held), or none
    int64_t* offsets;                // the index, or none yet
    const char* damage;              // why the entries could not be walked, once known
};

MappedVarInfo* VarInfo(Sequence* col) { return static_cast<MappedVarInfo*>(SeqExtra(col)); }
MappedViewInfo* ViewInfo(Sequence* col) { return static_cast<MappedViewInfo*>(SeqExtra(col)); }
Sequence** ViewCache(Sequence* col) {
    return reinterpret_cast<Sequence**>(ViewInfo(col)->offsets + col->count + 1);
}

// Reports a column's damage into the interpreter, for a getter that found
// it (or the memory a subview needed).
void ReportDamage(const char* damage) {
    if (damage == kReadNoMemory) {
        Fail("not enough memory to read the database");
    } else {
        Fail("malformed database: %s", damage);
    }
}

// Reports a per-row index that could not be allocated.
void ReportNoMemory(int rows) { Fail("not enough memory to read a column of %d rows", rows); }

// Walks the memo block of a column of `rows` rows, counting its entries;
// with `pairs` and `rowsOut`, records each entry's row and the offset of its
// pair.  False, with memo->error set, when an entry names a row outside the
// column or a pair does not hold up.
bool WalkMemo(ReadCursor* memo, int rows, int64_t* count, int64_t* pairs = nullptr, int32_t* rowsOut = nullptr) {
    int64_t row = -1;
    *count = 0;
    while (memo->pos < memo->end) {
        uint64_t skip;
        if (!ReadVarInt(memo, &skip)) return false;
        if (skip >= static_cast<uint64_t>(rows - 1 - row)) {
            return SetReadError(memo, "memo entry for a row outside the column");
        }
        row += 1 + static_cast<int64_t>(skip);
        if (pairs) {
            pairs[*count] = memo->pos;
            rowsOut[*count] = static_cast<int32_t>(row);
        }
        ++*count;
        if (GetVarPair(memo) < 0) return false;
    }
    return true;
}

template <int Bits>
void ReadSubByteSizes(const uint8_t* block, int start, int count, int64_t* out) {
    constexpr unsigned kPerByte = 8 / Bits, kMask = (1u << Bits) - 1;
    for (int k = 0; k < count; ++k) {
        unsigned row = static_cast<unsigned>(start + k);
        out[k] = (block[row / kPerByte] >> ((row % kPerByte) * Bits)) & kMask;
    }
}

template <typename T, bool Reversed>
void ReadWholeSizes(const uint8_t* block, int start, int count, int64_t* out) {
    const uint8_t* at = block + static_cast<size_t>(start) * sizeof(T);
    for (int k = 0; k < count; ++k, at += sizeof(T)) {
        T value;
        std::memcpy(&value, at, sizeof value);
        if constexpr (Reversed) {
            using U = std::make_unsigned_t<T>;
            U bits = static_cast<U>(value);
            if constexpr (sizeof(T) == 2) bits = __builtin_bswap16(bits);
            if constexpr (sizeof(T) == 4) bits = __builtin_bswap32(bits);
            if constexpr (sizeof(T) == 8) bits = __builtin_bswap64(bits);
            value = static_cast<T>(bits);
        }
        out[k] = value;
    }
}

void ReadZeroSizes(const uint8_t*, int, int count, int64_t* out) {
    for (int k = 0; k < count; ++k) out[k] = 0;
}

// The reader of a sizes column by its getter (which the reader chose by its
// width); none for a getter of any other kind.
SizesReader PickSizesReader(Getter getter) {
    static const struct {
        Getter getter;
        SizesReader reader;
    } kReaders[] = {
        {Getter_i0, ReadZeroSizes},
        {Getter_i1, ReadSubByteSizes<1>},
        {Getter_i2, ReadSubByteSizes<2>},
        {Getter_i4, ReadSubByteSizes<4>},
        {Getter_i8, ReadWholeSizes<int8_t, false>},
        {Getter_i16, ReadWholeSizes<int16_t, false>},
        {Getter_i32, ReadWholeSizes<int32_t, false>},
        {Getter_i64, ReadWholeSizes<int64_t, false>},
        {Getter_i16r, ReadWholeSizes<int16_t, true>},
        {Getter_i32r, ReadWholeSizes<int32_t, true>},
        {Getter_i64r, ReadWholeSizes<int64_t, true>},
    };
    for (const auto& r : kReaders) {
        if (r.getter == getter) return r.reader;
    }
    return nullptr;
}

// Reads `count` (at most kMarkRows) sizes of a column from row `start` on;
// false when one is not an int.
bool ReadSizes(Sequence* col, int start, int count, int64_t* out) {
    MappedVarInfo* info = VarInfo(col);
    Sequence* sizes = SlotSeq(col, 3);
    if (info->sizes) {
        info->sizes(static_cast<const uint8_t*>(sizes->data[0].p), start, count, out);
        return true;
    }
    for (int k = 0; k < count; ++k) {
        if (!IntCell(sizes, start + k, &out[k])) return false;
    }
    return true;
}

// Makes the index of a string or bytes column in one checked pass over its
// sizes: a value lies at the running offset of the data block, which grows
// by each size; a size below 0 or past the block's end is damage.  Then the
// rows the memo relocates.  False, with the failure reported, when the index
// cannot be made.
bool MakeIndex(Sequence* col) {
    MappedVarInfo* info = VarInfo(col);
    if (info->damage) {
        ReportDamage(info->damage);
        return false;
    }
    int rows = col->count;
    Sequence* mapped = SlotSeq(col, 2);
    int64_t memoCount = 0;
    ReadCursor memo{mapped, info->memoOffset, info->memoOffset + info->memoSize, nullptr};
    if (info->memoSize > 0 && !WalkMemo(&memo, rows, &memoCount)) {
        info->damage = memo.error;  // checked at open: not reached
        ReportDamage(info->damage);
        return false;
    }
    int64_t marks = info->dataSize > 0 ? (static_cast<int64_t>(rows) + kMarkRows - 1) >> kMarkShift : 0;
    size_t bytes = static_cast<size_t>(marks + memoCount) * sizeof(int64_t) + static_cast<size_t>(memoCount) * sizeof(int32_t);
    auto* block = static_cast<int64_t*>(TryAllocBlock(bytes));
    if (!block) {
        ReportNoMemory(rows);  // not kept: memory may be there on a later read
        return false;
    }
    info->sizes = PickSizesReader(SlotSeq(col, 3)->getter);
    if (marks > 0) {
        int64_t running = info->dataOffset, dataEnd = info->dataOffset + info->dataSize;
        int64_t sizes[kMarkRows];
        for (int64_t mark = 0; mark < marks && !info->damage; ++mark) {
            block[mark] = running;
            int start = static_cast<int>(mark << kMarkShift);
            int count = rows - start < kMarkRows ? rows - start : kMarkRows;
            if (!ReadSizes(col, start, count, sizes)) {
                info->damage = "string sizes do not fit their data block";
                break;
            }
            for (int k = 0; k < count; ++k) {
                int64_t size = sizes[k];
                if (size < 0 || size > dataEnd - running) {
                    info->damage = "string sizes do not fit their data block";
                    break;
                }
                running += size;
            }
        }
    }
    int64_t* pairs = block + marks;
    auto* memoRows = reinterpret_cast<int32_t*>(pairs + memoCount);
    if (!info->damage && memoCount > 0) {
        memo.pos = info->memoOffset;
        if (!WalkMemo(&memo, rows, &memoCount, pairs, memoRows)) info->damage = memo.error;
    }
    if (info->damage) {
        FreeBlock(block);
        ReportDamage(info->damage);
        return false;
    }
    col->data[0].p = block;  // freed with the column
    info->marks = marks > 0 ? block : nullptr;
    info->memoPairs = pairs;
    info->memoRows = memoRows;
    info->memoCount = static_cast<int32_t>(memoCount);
    info->indexed = true;
    return true;
}

// Where row `row`'s value lies and its size (of the sizes column): a
// positive database offset, 0 for an empty value, or minus the offset of the
// memo pair that locates it.  False, with the failure reported, when the
// index cannot be made.
bool ValuePosition(Sequence* col, int row, int64_t* position, int64_t* size) {
    MappedVarInfo* info = VarInfo(col);
    *position = 0;
    *size = 0;
    if (!info->indexed) {
        if (info->dataSize == 0 && info->memoSize == 0) return true;  // every value is empty
        if (!MakeIndex(col)) return false;
    }
    if (info->memoCount > 0) {
        const int32_t* end = info->memoRows + info->memoCount;
        const int32_t* at = std::lower_bound(info->memoRows, end, row);
        if (at != end && *at == row) {
            *position = -info->memoPairs[at - info->memoRows];  // the pair gives the size
            return true;
        }
    }
    if (!info->marks) return true;
    // The mark's offset, and the sizes of the rows from it up to this one.
    int start = row & ~(kMarkRows - 1);
    int64_t sizes[kMarkRows];
    ReadSizes(col, start, row - start + 1, sizes);  // read whole when the index was made
    int64_t running = info->marks[row >> kMarkShift];
    for (int k = 0; k < row - start; ++k) running += sizes[k];
    *size = sizes[row - start];
    if (*size > 0) *position = running;
    return true;
}

// True when every subview column of the structure, at every level, declares
// its own structure: then no subview entry carries a description, and
// subviews nest exactly as deep as the structure does.
bool FullyDeclared(View* meta) {
    int n = MetaRows(meta);
    for (int c = 0; c < n; ++c) {
        if (GetColType(meta, c) != 'V') continue;
        View* sub = MetaSubview(meta, c);
        if (MetaRows(sub) == 0 || !FullyDeclared(sub)) return false;
    }
    return true;
}

// A new mapped view column over the subview block at the cursor's pair.
// Its depth bounds the subviews it will map: as deep as the declared
// structure when that says everything, else all that `allowed` leaves.
Sequence* MappedViewCol(ReadCursor* cur, int rows, View* subMeta, int64_t entryStart, View* base, int allowed) {
    int64_t size, offset;
    if (!ReadPair(cur, &size, &offset)) return nullptr;
    if (rows > 0 && offset + size > entryStart) {
        SetReadError(cur, "subview block does not precede its entry");
        return nullptr;
    }
    if (size / 2 < rows || rows == kMaxRows) {  // every entry takes at least two bytes
        SetReadError(cur, "subview block too small for its rows");
        return nullptr;
    }
    // The index and the walk of the first fetch, charged now.
    if (!Charge(cur, 16 * (static_cast<int64_t>(rows) + 1) + size + kViewCharge)) return nullptr;
    bool declared = MetaRows(subMeta) > 0;
    Sequence* col = NewSequence(rows, &ST_MappedView, sizeof(MappedViewInfo));
    col->depth = declared && FullyDeclared(subMeta) ? subMeta->depth + 1 : allowed;
    col->data[2].q = KeepSeq(cur->mapped);
    col->data[3].q = KeepSeq(subMeta ? subMeta : EmptyMetaView());
    *ViewInfo(col) = MappedViewInfo{offset, size, KeepSeq(base), nullptr, nullptr};
    return col;
}

// Walks the R subview entries of a view column's block and records where
// each one starts; false, with the failure reported, when the index cannot
// be made.
bool IndexEntries(Sequence* col) {
    MappedViewInfo* info = ViewInfo(col);
    if (info->damage) {
        ReportDamage(info->damage);
        return false;
    }
    int rows = col->count;
    size_t bytes = (static_cast<size_t>(rows) + 1) * sizeof(int64_t) + static_cast<size_t>(rows) * sizeof(Sequence*);
    auto* offsets = static_cast<int64_t*>(TryAllocZeroed(bytes));
    if (!offsets) {
        ReportNoMemory(rows);
        return false;
    }
    View* subMeta = AsView(SlotSeq(col, 3));
    bool declared = MetaRows(subMeta) > 0;
    ReadCursor walk{SlotSeq(col, 2), info->blockOffset, info->blockOffset + info->blockSize, nullptr};
    for (int k = 0; k < rows; ++k) {
        offsets[k] = walk.pos;
        uint64_t skip;
        if (!ReadVarInt(&walk, &skip)) break;
        // A description parsed only to step over this entry is released at
        // once, so the walk's memory does not grow with the rows.
        KeepPoolScope scratch;
        View* meta = subMeta;
        if (!declared && !(meta = ReadDescription(&walk))) break;
        int r;
        if (!ReadRows(&walk, &r)) break;
        int n = MetaRows(meta);
        if (r > 0) {
            for (int c = 0; c < n && SkipColumnRecord(&walk, GetColType(meta, c)); ++c) {}
        }
        if (walk.error) break;
    }
    if (walk.error) {
        FreeBlock(offsets);
        info->damage = walk.error;
        ReportDamage(info->damage);
        return false;
    }
    offsets[rows] = walk.pos;
    info->offsets = offsets;
    return true;
}

// The count of MappedViewStringElems, and when it stops.
struct ElemCount {
    int64_t total = 0;
    int64_t stopPast;         // a count past this is too many anyway
    int64_t nextMemoryCheck;  // the count at which memory is asked next
    bool tooLong = false;     // a subview's column is longer than a Tcl list
    bool stop = false;
};

// Adds the elements of one column of `rows` rows.  The memory bound is read
// only when the count has doubled since it was last read.
void AddElems(ElemCount* count, int64_t rows) {
    count->total += rows;
    if (count->total > count->stopPast) {
        count->stop = true;
    } else if (count->total >= count->nextMemoryCheck) {
        if (!MemoryAllows(count->total * kListElemBytes)) count->stop = true;
        count->nextMemoryCheck = count->total * 2;
    }
}

// Walks the `rows` subview entries of a block from the cursor, counting the
// rows of every column they hold and, for each subview column, of the
// subviews in its own block, one level deeper.  Nothing is mapped and
// nothing is kept.  The walk ends at the first damage: the cells it leaves
// cannot be read, and a cell that cannot be read writes no elements.
void CountBlockElems(ReadCursor* walk, int rows, View* subMeta, int depth, ElemCount* count) {
    bool declared = MetaRows(subMeta) > 0;
    for (int k = 0; k < rows && !count->stop; ++k) {
        int64_t entryStart = walk->pos;
        uint64_t skip;
        if (!ReadVarInt(walk, &skip)) return;
        KeepPoolScope scratch;  // a description parsed here goes at once
        View* meta = subMeta;
        if (!declared && !(meta = ReadDescription(walk, false))) return;
        int r;
        if (!ReadRows(walk, &r)) return;
        int n = MetaRows(meta);
        if (r == 0) continue;
        if (r > kMaxListElems && n > 0) {
            count->tooLong = count->stop = true;
            return;
        }
        for (int c = 0; c < n && !count->stop; ++c) {
            char type = GetColType(meta, c);
            if (type != 'V') {
                if (!SkipColumnRecord(walk, type)) return;
                if (std::strchr("ILFDSB", type)) AddElems(count, r);
                continue;
            }
            int64_t size, offset;
            if (!ReadPair(walk, &size, &offset)) return;
            AddElems(count, r);
            // A block that does not precede its entry, or nests deeper than
            // views may, maps as damage.
            if (offset + size > entryStart || depth + 1 >= kMaxNesting) continue;
            ReadCursor block{walk->mapped, offset, offset + size, nullptr};
            CountBlockElems(&block, r, MetaSubview(meta, c), depth + 1, count);
        }
    }
}

// Releases the mapping of `open`.
void Unmap(Sequence* mapped) {
    void* address = mapped->data[2].p;
    if (address) munmap(address, static_cast<size_t>(MappedFileInfo(mapped)->mapLength));
}

}  // namespace

// ---------------------------------------------------------------------------
// Type records.

namespace {

// A fixed-width column of a mapped file reads as the packed vector of its
// packing, whose record it keeps in data[2]: that record's readers find the
// block in data[0] as they do in a vector's own record.
inline const SeqType* Packing(Column col) { return static_cast<const SeqType*>(col.seq->data[2].p); }

const void* MappedFixSpan(Column col, int start, int count, ItemType want) {
    return Packing(col)->span(col, start, count, want);
}
bool MappedFixRun(Column col, int start, int count, RunIo* io) {
    return Packing(col)->run(col, start, count, io);
}
bool MappedFixGather(Column col, int32_t* rows, int count, RunIo* io) {
    return Packing(col)->gather(col, rows, count, io);
}
ItemType MappedFixItems(Column col) { return Packing(col)->items; }

}  // namespace

// String and bytes columns hold their index (slot 0: a heap block, none
// until the first read), the mapped file (2) and the sizes column (3);
// where their blocks lie is in the extra area.  A value lies at the offset
// of its row's mark plus the sizes of the rows between, unless the memo
// relocates it; a size of 0 is an empty value.  A fixed-width column holds
// the file in slot 1 and the record of its packing in slot 2, and gets its
// getter from that record.  A view column holds the file (2) and the declared sub-meta (3),
// and in its extra area its index and mapped subviews, which its cleaner
// frees and drops.  Its items are views: a subview that cannot be mapped
// gives IT_Nil with the failure reported, and an empty view in the cell for
// readers that go by the column's type (MappedViewGetter).  So coercing the
// column to views takes it as it is, without mapping every subview first.
const SeqType ST_MappedBytes = {"mappedstring", MappedBytesGetter,
                                ReleaseCodes(kFreeBlock, kKeepSlot, kDropRef, kDropRef), nullptr, IT_Bytes};
const SeqType ST_MappedString = {"mappedstring", MappedStringGetter,
                                 ReleaseCodes(kFreeBlock, kKeepSlot, kDropRef, kDropRef), nullptr, IT_String};
const SeqType ST_MappedFix = {"mappedfix", nullptr, ReleaseCodes(kKeepSlot, kDropRef), nullptr, IT_Nil,
                              MappedFixSpan, MappedFixRun, MappedFixGather, MappedFixItems};
const SeqType ST_MappedView = {"mappedview", MappedViewGetter, ReleaseCodes(kKeepSlot, kKeepSlot, kDropRef, kDropRef),
                               MappedViewCleaner, IT_View};
const SeqType ST_Mapped = {"mapped", nullptr, kNoRelease, MappedCleaner, IT_Nil};

// ---------------------------------------------------------------------------
// Reading primitives.

bool ReadVarInt(ReadCursor* cur, uint64_t* value) {
    uint64_t v = 0;
    const uint8_t* base = MappedStart(cur->mapped);
    for (;;) {
        if (cur->pos >= cur->end) return SetReadError(cur, "varint runs past its block");
        uint8_t byte = base[cur->pos++];
        if (v > (UINT64_MAX >> 7)) return SetReadError(cur, "varint too large");
        v = (v << 7) | (byte & 0x7F);
        if (byte & kVarIntLast) break;
    }
    *value = v;
    return true;
}

bool ReadPair(ReadCursor* cur, int64_t* size, int64_t* offset) {
    uint64_t s, o = 0;
    if (!ReadVarInt(cur, &s)) return false;
    int64_t dataEnd = DataEnd(cur->mapped);
    if (s == 0) {
        *size = 0;
        *offset = 0;
        return true;
    }
    if (!ReadVarInt(cur, &o)) return false;
    if (s > static_cast<uint64_t>(dataEnd)) return SetReadError(cur, "block runs past the end of data");
    if (o == 0) {  // inline: the bytes follow the pair
        if (static_cast<int64_t>(s) > cur->end - cur->pos) return SetReadError(cur, "inline block runs past its entry");
        o = static_cast<uint64_t>(cur->pos);
        cur->pos += static_cast<int64_t>(s);
    } else if (o > static_cast<uint64_t>(dataEnd) - s) {
        return SetReadError(cur, "block runs past the end of data");
    }
    *size = static_cast<int64_t>(s);
    *offset = static_cast<int64_t>(o);
    return true;
}

int64_t GetVarPair(ReadCursor* cur) {
    int64_t size, offset;
    return ReadPair(cur, &size, &offset) ? size : -1;
}

int64_t NextElias(const uint8_t* code, int64_t bytes, int64_t* bitPos) {
    int64_t limit = bytes * 8;
    if (*bitPos == 0) *bitPos = 1;
    auto bit = [code](int64_t k) { return (code[k >> 3] >> (7 - (k & 7))) & 1; };
    int zeros = 0;
    while (*bitPos < limit && !bit(*bitPos)) {
        ++*bitPos;
        ++zeros;
    }
    if (*bitPos >= limit) return 0;  // out of bytes while counting zeros: no run left
    if (zeros > 62) return INT64_MAX;  // longer than any row count
    int64_t n = 0;
    for (int k = 0; k <= zeros; ++k) {
        if (*bitPos >= limit) return 0;
        n = n * 2 + bit((*bitPos)++);
    }
    return n;
}

const SeqType* PickIntGetter(int bits) {
    switch (bits) {
        case 1: return &ST_Get_i1;
        case 2: return &ST_Get_i2;
        case 4: return &ST_Get_i4;
        case 8: return &ST_Get_i8;
        case 16: return &ST_Get_i16;
        case 32: return &ST_Get_i32;
        case 64: return &ST_Get_i64;
        default: return &ST_Get_i0;
    }
}

const SeqType* FixedGetter(int64_t size, int64_t rows, bool isFloat, bool bigEndian) {
    int64_t bits;
    if (rows > 7 || size > 6) {
        bits = rows > 0 ? size * 8 / rows : 0;
    } else {
        bits = kReaderWidths[rows < 0 ? 0 : rows][size < 0 ? 0 : size];
    }
    switch (bits) {
        case 32:
            if (isFloat) return bigEndian ? &ST_Get_f32r : &ST_Get_f32;
            return bigEndian ? &ST_Get_i32r : &ST_Get_i32;
        case 64:
            if (isFloat) return bigEndian ? &ST_Get_f64r : &ST_Get_f64;
            return bigEndian ? &ST_Get_i64r : &ST_Get_i64;
        case 16:
            return bigEndian ? &ST_Get_i16r : &ST_Get_i16;
        default:
            return PickIntGetter(static_cast<int>(bits));
    }
}

// ---------------------------------------------------------------------------
// Mapped files.

Sequence* InitMappedFile(const void* address, int64_t length, MappedRelease release) {
    Sequence* mapped = NewSequence(0, &ST_Mapped, sizeof(MappedInfo));
    MappedInfo* info = MappedFileInfo(mapped);
    mapped->data[0].p = const_cast<void*>(address);
    mapped->data[1].i = length;
    mapped->data[2].p = const_cast<void*>(address);
    mapped->data[3].p = nullptr;
    info->release = release;
    info->mapLength = length;
    info->budget = kBudgetBase;
    return mapped;
}

void MappedCleaner(Sequence* mapped) {
    if (MappedRelease release = MappedFileInfo(mapped)->release) release(mapped);
}

void MappedFileCleaner(Sequence* mapped) { Unmap(mapped); }

void LoadedStringCleaner(Sequence* mapped) {
    FreeBlock(mapped->data[3].p);  // the private copy of the bytes
    mapped->data[3].p = nullptr;
}

void LocateByTail(const ColmarkTail& t, int64_t* size, int64_t* toc) {
    if (!(t.w3 & kLargeTocBit)) {
        *size = int64_t{t.w1} + kTailSize;
        *toc = t.w3;
        return;
    }
    *size = ((int64_t{t.w1} + kTailSize) & kLow31) + (int64_t{t.w0 & kTailHighMask} << 31);
    // The TOC offset keeps only its low 31 bits; the rest is that of the
    // highest such offset that still lies before the tail.
    int64_t high = *size & ~int64_t{kLow31};
    *toc = int64_t{t.w3 & kLow31} + high;
    if (*toc > *size - kTailSize && high > 0) *toc -= kLargeForm;
}

View* MappedToView(Sequence* mapped, View* base, const char** error) {
    *error = nullptr;
    const uint8_t* start = MappedStart(mapped);
    int64_t n = MappedLength(mapped);
    if (n <= kMinFileSize || start[n - kTailSize] != kTailMarker) return nullptr;
    const uint8_t* tail = start + n - kTailSize;
    ColmarkTail t{BigEndian32(tail), BigEndian32(tail + 4), BigEndian32(tail + 8), BigEndian32(tail + 12)};
    int64_t size, toc;
    LocateByTail(t, &size, &toc);
    if (size > n || size <= kMinFileSize) return nullptr;

    // Narrow the mapped file to the database.
    mapped->data[0].p = const_cast<uint8_t*>(start + (n - size));
    mapped->data[1].i = size;
    start = MappedStart(mapped);
    MappedInfo* info = MappedFileInfo(mapped);
    info->bigEndian = start[0] == kMarkBig0;
    info->budget = kBudgetBase + kBudgetPerByte * size;
    if (start[size - kTailSize + 1] != 0) {
        *error = "damaged tail";  // the NUL that ends every string is missing
        return nullptr;
    }
    if (toc < kHeaderSize || toc >= size - kTailSize) {
        *error = "table of contents outside the database";
        return nullptr;
    }
    ReadCursor cur{mapped, toc, size - kTailSize, nullptr};
    View* root = MapSubview(&cur, EmptyMetaView(), base, kMaxNesting);
    if (!root) *error = cur.error ? cur.error : "malformed database";
    return root;
}

View* OpenDataFile(const char* nativePath, const char** error) {
    *error = nullptr;
    // Non-blocking, so that a FIFO cannot stall the open; it is refused below.
    int fd = open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    void* address = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);  // the mapping does not need the descriptor
    if (address == MAP_FAILED) return nullptr;
    Sequence* mapped = InitMappedFile(address, st.st_size, MappedFileCleaner);
    // Until a column holds it, the keep pool alone does: a failure below
    // unmaps the file when the command ends.
    return MappedToView(mapped, nullptr, error);
}

// ---------------------------------------------------------------------------
// Views and columns.

View* MapSubview(ReadCursor* cur, View* meta, View* base, int allowed) {
    if (base) return MapChangeSet(cur, base, allowed);
    int64_t entryStart = cur->pos;
    uint64_t skip;
    if (!ReadVarInt(cur, &skip)) return nullptr;
    if (MetaRows(meta) == 0 && !(meta = ReadDescription(cur))) return nullptr;
    return MapCols(cur, meta, entryStart, base, allowed);
}

View* MapCols(ReadCursor* cur, View* meta, int64_t entryStart, View* base, int allowed) {
    (void)base;  // change sets of subviews have no form of their own
    int rows;
    if (!ReadRows(cur, &rows)) return nullptr;
    int n = MetaRows(meta);
    if (!Charge(cur, kViewCharge + 17 * (static_cast<int64_t>(n) + 1))) return nullptr;
    if (n == 0) return NoColumnView(rows);
    // The structure alone may be too deep already (a view of no rows returns
    // before its columns are looked at).
    if (meta->depth > allowed) {
        SetReadError(cur, "views nested too deeply");
        return nullptr;
    }
    View* view = NewView(meta);
    if (!view) {
        SetReadError(cur, "invalid structure");
        return nullptr;
    }
    if (rows == 0) return view;
    for (int c = 0; c < n; ++c) {
        Sequence* col = MapColumn(cur, meta, c, rows, entryStart, allowed);
        if (!col) return nullptr;
        SetViewSeq(view, c, col);
    }
    // Views nested deeper than the engine walks are refused as damage: the
    // writer never makes them.
    if (view->depth > allowed) {
        SetReadError(cur, "views nested too deeply");
        return nullptr;
    }
    return view;
}

Sequence* MapColumn(ReadCursor* cur, View* meta, int c, int rows, int64_t entryStart, int allowed) {
    switch (CharAsItemType(GetColType(meta, c))) {
        case IT_Int: return MappedFixedCol(cur, rows, false);
        case IT_Wide: return MappedFixedCol(cur, rows, false, 8);
        case IT_Float: return MappedFixedCol(cur, rows, true, 4);
        case IT_Double: return MappedFixedCol(cur, rows, true, 8);
        case IT_String: return MappedStringCol(cur, rows, true);
        case IT_Bytes: return MappedStringCol(cur, rows, false);
        case IT_View: return MappedViewCol(cur, rows, MetaSubview(meta, c), entryStart, nullptr, allowed);
        default:
            // The writer refuses rows of a type it cannot store, and a
            // column of such a type has no record to read.
            SetReadError(cur, "column of a type the format does not store");
            return nullptr;
    }
}

Sequence* MappedFixedCol(ReadCursor* cur, int rows, bool isFloat, int bytesPerRow) {
    int64_t size, offset;
    if (!ReadPair(cur, &size, &offset)) return nullptr;
    if (bytesPerRow > 0 && size / bytesPerRow < rows) {
        SetReadError(cur, "column block too small for its rows");
        return nullptr;
    }
    const uint8_t* block = MappedStart(cur->mapped) + offset;
    if (rows > kEliasMinRows && size > 0 && size < rows / 8) return DecodeElias(cur, block, size, rows);
    Sequence* col = NewSequence(rows, &ST_MappedFix, 0);
    const SeqType* packing = FixedGetter(size, rows, isFloat, MappedFileInfo(cur->mapped)->bigEndian);
    col->getter = packing->getter;
    col->data[0].p = size > 0 ? const_cast<uint8_t*>(block) : nullptr;
    col->data[1].q = KeepSeq(cur->mapped);
    col->data[2].p = const_cast<SeqType*>(packing);
    return col;
}

Sequence* MappedBits(ReadCursor* cur, int rows) {
    if (cur->pos < cur->end && MappedStart(cur->mapped)[cur->pos] == kEmptyPair) {
        ++cur->pos;
        return nullptr;
    }
    Sequence* col = MappedFixedCol(cur, rows, false);
    if (!col) return nullptr;
    if (rows > 7 || col->getter == ST_Get_i1.getter) return col;
    Sequence* bits = NewBitVec(rows);
    auto* bytes = static_cast<uint8_t*>(bits->data[0].p);
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        int64_t v;
        if (IntCell(col, r, &v) && v != 0) {
            bytes[r >> 3] |= static_cast<uint8_t>(1u << (r & 7));
            any = true;
        }
    }
    return any ? bits : nullptr;
}

Sequence* MappedStringCol(ReadCursor* cur, int rows, bool isString) {
    int64_t dataSize, dataOffset;
    if (!ReadPair(cur, &dataSize, &dataOffset)) return nullptr;
    Sequence* sizes;
    if (dataSize == 0) {
        sizes = NewSequence(rows, &ST_Get_i0, 0);  // no sizes pair: every value is empty
    } else if (!(sizes = MappedFixedCol(cur, rows, false))) {
        return nullptr;
    }
    int64_t memoSize, memoOffset;
    if (!ReadPair(cur, &memoSize, &memoOffset)) return nullptr;
    if (dataSize > 0 || memoSize > 0) {  // all-empty columns need no positions
        if (!Charge(cur, 8 * static_cast<int64_t>(rows))) return nullptr;  // made on the first read
    }
    if (memoSize > 0) {
        // Checked now: it costs what its bytes do, not what the rows do.
        // The first read walks it again to place its entries.
        ReadCursor memo{cur->mapped, memoOffset, memoOffset + memoSize, nullptr};
        int64_t entries;
        if (!WalkMemo(&memo, rows, &entries)) {
            SetReadError(cur, memo.error);
            return nullptr;
        }
    }
    Sequence* col = NewSequence(rows, isString ? &ST_MappedString : &ST_MappedBytes, sizeof(MappedVarInfo));
    col->data[0].p = nullptr;
    col->data[1].i = 0;
    col->data[2].q = KeepSeq(cur->mapped);
    col->data[3].q = KeepSeq(sizes);
    *VarInfo(col) = MappedVarInfo{dataOffset, dataSize, memoOffset, memoSize, nullptr, nullptr,
                                  nullptr,    nullptr,  nullptr,    0,        false};
    return col;
}

// ---------------------------------------------------------------------------
// Getters.

namespace {

// The value a memo pair at database offset `at` locates; false when the
// pair (re-read from the mapping) does not hold up.
bool MemoValue(Sequence* mapped, int64_t at, int64_t* size, int64_t* offset) {
    ReadCursor pair{mapped, at, DataEnd(mapped), nullptr};
    return ReadPair(&pair, size, offset);
}

}  // namespace

ItemType MappedStringGetter(int row, Item* cell) {
    Sequence* col = cell->c.seq;
    int64_t at, size;
    bool ok = ValuePosition(col, row, &at, &size);
    Sequence* mapped = col->data[2].q;
    if (at < 0) {
        if (!MemoValue(mapped, -at, &size, &at) || size == 0) at = 0;
    }
    cell->s = at > 0 ? reinterpret_cast<const char*>(MappedStart(mapped) + at) : "";
    return ok ? IT_String : IT_Nil;
}

ItemType MappedBytesGetter(int row, Item* cell) {
    Sequence* col = cell->c.seq;
    int64_t at, length;
    bool ok = ValuePosition(col, row, &at, &length);
    Sequence* mapped = col->data[2].q;
    if (at < 0) {
        if (!MemoValue(mapped, -at, &length, &at)) length = 0;
    } else if (length < 0 || at <= 0 || length > DataEnd(mapped) - at) {
        length = 0;
    }
    static const uint8_t kNone = 0;
    cell->b.ptr = length > 0 ? MappedStart(mapped) + at : &kNone;
    cell->b.len = length;
    return ok ? IT_Bytes : IT_Nil;
}

ItemType MappedViewGetter(int row, Item* cell) {
    Sequence* col = cell->c.seq;
    MappedViewInfo* info = ViewInfo(col);
    if (!info->offsets && !IndexEntries(col)) {
        // A getter has no error path but its result type: the failure is
        // reported, and an empty view handed out, so that a caller that
        // does not look at the type still reads a sound view.
        cell->v = NoColumnView(0);
        return IT_Nil;
    }
    Sequence** cache = ViewCache(col);
    if (!cache[row]) {
        ReadCursor cur{col->data[2].q, info->offsets[row], info->offsets[row + 1], nullptr};
        View* sub = MapSubview(&cur, AsView(SlotSeq(col, 3)), AsView(info->base), col->depth - 1);
        if (!sub) {
            ReportDamage(cur.error ? cur.error : "bad subview");
            cell->v = NoColumnView(0);
            return IT_Nil;
        }
        cache[row] = KeepSeq(sub);
    }
    cell->v = AsView(cache[row]);
    return IT_View;
}

int64_t MappedViewStringElems(Sequence* col, int64_t stopPast) {
    MappedViewInfo* info = ViewInfo(col);
    if (info->damage || col->count <= 0) return 0;  // no cell reads
    ElemCount count;
    count.stopPast = stopPast;
    count.nextMemoryCheck = int64_t{1} << 20;
    ReadCursor walk{SlotSeq(col, 2), info->blockOffset, info->blockOffset + info->blockSize, nullptr};
    CountBlockElems(&walk, col->count, AsView(SlotSeq(col, 3)), 1, &count);
    return count.tooLong ? kListTooLong : count.total;
}

void MappedViewCleaner(Sequence* col) {
    MappedViewInfo* info = ViewInfo(col);
    if (info->offsets) {
        Sequence** cache = ViewCache(col);
        for (int r = 0; r < col->count; ++r) DropSeq(cache[r]);
        FreeBlock(info->offsets);
        info->offsets = nullptr;
    }
    DropSeq(info->base);
    info->base = nullptr;
}

// ---------------------------------------------------------------------------
// Subcommands.

// quelm open path
ItemType OpenCmd_S(Item args[]) {
    const char* path = args[0].s;
    Tcl_DString native;
    Tcl_UtfToExternalDString(nullptr, path, -1, &native);
    const char* error;
    View* root = OpenDataFile(Tcl_DStringValue(&native), &error);
    Tcl_DStringFree(&native);
    if (!root) {
        if (error == kReadNoMemory) return Fail("not enough memory to open \"%s\"", path);
        if (error) return Fail("cannot open file: %s (malformed database: %s)", path, error);
        return Fail("cannot open file: %s", path);
    }
    args[0].v = root;
    return IT_View;
}

ItemType LoadBytesResult(Item* result, Tcl_Obj* bytesObj, View* base) {
    int length = 0;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(bytesObj, &length);
    // A private copy: the argument may change its internal form later, which
    // would free the bytes a mapped column reads.
    void* copy = TryAllocBlock(static_cast<size_t>(length));
    if (!copy) return Fail("not enough memory to load %d bytes", length);
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    Sequence* mapped = InitMappedFile(copy, length, LoadedStringCleaner);
    mapped->data[3].p = copy;  // freed by LoadedStringCleaner
    const char* error;
    View* root = MappedToView(mapped, base, &error);
    if (!root) {
        if (error == kReadNoMemory) return Fail("not enough memory to load %d bytes", length);
        if (error && !ResultIsEmpty()) return IT_Nil;  // what the change that failed said
        return error ? Fail("malformed database: %s", error) : FailQuietly();
    }
    result->v = root;
    return IT_View;
}

// quelm load bytes
ItemType LoadCmd_O(Item args[]) { return LoadBytesResult(&args[0], args[0].o, nullptr); }
