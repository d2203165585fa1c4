// colmark_read.cpp - the Colmark reader: `open` maps a file, `load` reads a
// byte array, and both turn the database into a view whose columns read
// their values in place.  Subviews are mapped when a row is first fetched
// and then kept per row.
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
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <cstring>

#include "colmark.h"
#include "handlers.h"
#include "report.h"
#include "vector.h"
#include "view.h"

namespace {

// Bytes the reader may allocate per byte of database, plus a fixed allowance.
constexpr int64_t kBudgetPerByte = 256;
constexpr int64_t kBudgetBase = int64_t{64} << 20;
// What the reader charges for one view record besides its rows.
constexpr int64_t kViewCharge = 64;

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

int64_t* PtrVecValues(Sequence* vec) { return static_cast<int64_t*>(vec->data[0].p); }

// Reads a row count and checks it against the 32-bit row limit.
bool ReadRows(ReadCursor* cur, int* rows) {
    uint64_t r;
    if (!ReadVarInt(cur, &r)) return false;
    if (r > static_cast<uint64_t>(kMaxRows)) return SetReadError(cur, "row count too large for the database");
    *rows = static_cast<int>(r);
    return true;
}

// Reads an entry's description and parses it; the cursor moves past the
// description whatever the parse consumes.
View* ReadDescription(ReadCursor* cur) {
    uint64_t len;
    if (!ReadVarInt(cur, &len)) return nullptr;
    if (len > static_cast<uint64_t>(cur->end - cur->pos)) {
        SetReadError(cur, "description runs past its entry");
        return nullptr;
    }
    if (!Charge(cur, static_cast<int64_t>(len) * 4)) return nullptr;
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
    if (!Charge(cur, (static_cast<int64_t>(rows) + 7) / 8)) return nullptr;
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

// The mapped view column's subview cache, R slots and one for the base view.
Sequence** ViewCache(Sequence* col) { return static_cast<Sequence**>(col->data[0].p); }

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

// A new mapped view column: walks the R subview entries of its block and
// records where each one starts (and, in slot R, where the last one ends).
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
    if (!Charge(cur, 16 * (static_cast<int64_t>(rows) + 1) + size + kViewCharge)) return nullptr;
    int64_t* offsets;
    Sequence* entries = NewPtrVec(rows + 1, &offsets);
    bool declared = MetaRows(subMeta) > 0;

    ReadCursor walk{cur->mapped, offset, offset + size, nullptr};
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
        SetReadError(cur, walk.error);
        return nullptr;
    }
    offsets[rows] = walk.pos;

    Sequence* col = NewSequence(rows, &ST_MappedView, sizeof(Sequence*) * (static_cast<size_t>(rows) + 1));
    col->depth = declared && FullyDeclared(subMeta) ? subMeta->depth + 1 : allowed;
    col->data[1].q = KeepSeq(entries);
    col->data[2].q = KeepSeq(cur->mapped);
    col->data[3].q = KeepSeq(subMeta ? subMeta : EmptyMetaView());
    ViewCache(col)[rows] = KeepSeq(base);
    return col;
}

// Releases the mapping of `open`.
void Unmap(Sequence* mapped) {
    void* address = mapped->data[2].p;
    if (address) munmap(address, static_cast<size_t>(MappedFileInfo(mapped)->mapLength));
}

}  // namespace

// ---------------------------------------------------------------------------
// Type records.

// String and bytes columns hold their positions vector (slot 0), the mapped
// file (2) and, for bytes, the sizes column (3); slot 1 points into slot 0's
// vector.  A fixed-width column holds the file in slot 1 and gets its getter
// per instance.  A view column holds its offsets (1), the file (2) and the
// declared sub-meta (3); its cleaner drops the mapped subviews.  Its items
// are views: a subview that cannot be mapped gives IT_Nil with the failure
// reported, and an empty view in the cell for readers that go by the
// column's type (MappedViewGetter).  So coercing the column to views takes
// it as it is, without mapping every subview first.
const SeqType ST_MappedBytes = {"mappedstring", MappedBytesGetter, ReleaseCodes(kDropRef, kKeepSlot, kDropRef, kDropRef),
                                nullptr, IT_Bytes};
const SeqType ST_MappedString = {"mappedstring", MappedStringGetter,
                                 ReleaseCodes(kDropRef, kKeepSlot, kDropRef, kDropRef), nullptr, IT_String};
const SeqType ST_MappedFix = {"mappedfix", nullptr, ReleaseCodes(kKeepSlot, kDropRef), nullptr, IT_Nil};
const SeqType ST_MappedView = {"mappedview", MappedViewGetter, ReleaseCodes(kKeepSlot, kDropRef, kDropRef, kDropRef),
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
    if (auto* owner = static_cast<Tcl_Obj*>(mapped->data[3].p)) Tcl_DecrRefCount(owner);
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
        Sequence* col;
        switch (ViewTypes(view)[c]) {
            case IT_Int: case IT_Wide: col = MappedFixedCol(cur, rows, false); break;
            case IT_Float: case IT_Double: col = MappedFixedCol(cur, rows, true); break;
            case IT_String: col = MappedStringCol(cur, rows, true); break;
            case IT_Bytes: col = MappedStringCol(cur, rows, false); break;
            case IT_View:
                col = MappedViewCol(cur, rows, MetaSubview(meta, c), entryStart, nullptr, allowed);
                break;
            default:
                // The writer stores nothing for a type it cannot hold; such a
                // column reads as zeros.
                col = NewSequence(rows, &ST_Get_i0, 0);
                break;
        }
        if (!col) return nullptr;
        SetViewSeqs(view, c, 1, col);
    }
    // Views nested deeper than the engine walks are refused as damage: the
    // writer never makes them.
    if (view->depth > allowed) {
        SetReadError(cur, "views nested too deeply");
        return nullptr;
    }
    return view;
}

Sequence* MappedFixedCol(ReadCursor* cur, int rows, bool isFloat) {
    int64_t size, offset;
    if (!ReadPair(cur, &size, &offset)) return nullptr;
    const uint8_t* block = MappedStart(cur->mapped) + offset;
    if (rows > kEliasMinRows && size > 0 && size < rows / 8) return DecodeElias(cur, block, size, rows);
    Sequence* col = NewSequence(rows, &ST_MappedFix, 0);
    col->getter = FixedGetter(size, rows, isFloat, MappedFileInfo(cur->mapped)->bigEndian)->getter;
    col->data[0].p = size > 0 ? const_cast<uint8_t*>(block) : nullptr;
    col->data[1].q = KeepSeq(cur->mapped);
    return col;
}

Sequence* MappedBits(ReadCursor* cur, int rows) {
    if (cur->pos < cur->end && MappedStart(cur->mapped)[cur->pos] == kEmptyPair) {
        ++cur->pos;
        return nullptr;
    }
    Sequence* col = MappedFixedCol(cur, rows, false);
    if (!col) return nullptr;
    if (rows > 7 || col->getter == Getter_i1) return col;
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

    Sequence* positions = nullptr;
    int64_t* pos = nullptr;
    if (dataSize > 0 || memoSize > 0) {  // all-empty columns need no positions
        if (!Charge(cur, 8 * static_cast<int64_t>(rows))) return nullptr;
        positions = NewPtrVec(rows, &pos);
    }
    if (dataSize > 0) {
        int64_t running = dataOffset, dataEnd = dataOffset + dataSize;
        for (int r = 0; r < rows; ++r) {
            int64_t s;
            if (!IntCell(sizes, r, &s) || s < 0 || s > dataEnd - running) {
                SetReadError(cur, "string sizes do not fit their data block");
                return nullptr;
            }
            if (s > 0) {
                pos[r] = running;
                running += s;
            }
        }
    }
    if (memoSize > 0) {
        ReadCursor memo{cur->mapped, memoOffset, memoOffset + memoSize, nullptr};
        int64_t row = -1;
        while (memo.pos < memo.end) {
            uint64_t skip;
            if (!ReadVarInt(&memo, &skip)) break;
            if (skip >= static_cast<uint64_t>(rows - 1 - row)) {
                SetReadError(&memo, "memo entry for a row outside the column");
                break;
            }
            row += 1 + static_cast<int64_t>(skip);
            pos[row] = -memo.pos;
            if (GetVarPair(&memo) < 0) break;
        }
        if (memo.error) {
            SetReadError(cur, memo.error);
            return nullptr;
        }
    }
    Sequence* col = NewSequence(rows, isString ? &ST_MappedString : &ST_MappedBytes, 0);
    col->data[0].q = KeepSeq(positions);
    col->data[1].p = pos;
    col->data[2].q = KeepSeq(cur->mapped);
    col->data[3].q = isString ? nullptr : KeepSeq(sizes);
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
    const auto* pos = static_cast<const int64_t*>(col->data[1].p);
    Sequence* mapped = col->data[2].q;
    int64_t at = pos ? pos[row] : 0;
    if (at < 0) {
        int64_t size;
        if (!MemoValue(mapped, -at, &size, &at) || size == 0) at = 0;
    }
    cell->s = at > 0 ? reinterpret_cast<const char*>(MappedStart(mapped) + at) : "";
    return IT_String;
}

ItemType MappedBytesGetter(int row, Item* cell) {
    Sequence* col = cell->c.seq;
    const auto* pos = static_cast<const int64_t*>(col->data[1].p);
    Sequence* mapped = col->data[2].q;
    int64_t at = pos ? pos[row] : 0, length = 0;
    if (at < 0) {
        if (!MemoValue(mapped, -at, &length, &at)) length = 0;
    } else if (!IntCell(col->data[3].q, row, &length) || length < 0 || at <= 0 ||
               length > DataEnd(mapped) - at) {
        length = 0;
    }
    static const uint8_t kNone = 0;
    cell->b.ptr = length > 0 ? MappedStart(mapped) + at : &kNone;
    cell->b.len = length;
    return IT_Bytes;
}

ItemType MappedViewGetter(int row, Item* cell) {
    Sequence* col = cell->c.seq;
    Sequence** cache = ViewCache(col);
    if (!cache[row]) {
        const int64_t* offsets = PtrVecValues(col->data[1].q);
        ReadCursor cur{col->data[2].q, offsets[row], offsets[row + 1], nullptr};
        View* sub = MapSubview(&cur, AsView(SlotSeq(col, 3)), AsView(cache[col->count]), col->depth - 1);
        if (!sub) {
            // A getter has no error path but its result type: report into the
            // interpreter and hand out an empty view, so that a caller that
            // does not look at the type still reads a sound view.
            Fail("malformed database: %s", cur.error ? cur.error : "bad subview");
            cell->v = NoColumnView(0);
            return IT_Nil;
        }
        cache[row] = KeepSeq(sub);
    }
    cell->v = AsView(cache[row]);
    return IT_View;
}

void MappedViewCleaner(Sequence* col) {
    Sequence** cache = ViewCache(col);
    for (int r = 0; r <= col->count; ++r) DropSeq(cache[r]);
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
        if (error) return Fail("cannot open file: %s (malformed database: %s)", path, error);
        return Fail("cannot open file: %s", path);
    }
    args[0].v = root;
    return IT_View;
}

// quelm load bytes
ItemType LoadCmd_O(Item args[]) {
    int length = 0;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(args[0].o, &length);
    // A private copy: the argument may change its internal form later, which
    // would free the bytes a mapped column reads.
    Tcl_Obj* owner = Tcl_NewByteArrayObj(bytes, length);
    Tcl_IncrRefCount(owner);  // given back by LoadedStringCleaner
    const unsigned char* copy = Tcl_GetByteArrayFromObj(owner, &length);
    Sequence* mapped = InitMappedFile(copy, length, LoadedStringCleaner);
    mapped->data[3].p = owner;
    const char* error;
    View* root = MappedToView(mapped, nullptr, &error);
    if (!root) {
        return error ? Fail("malformed database: %s", error) : FailQuietly();
    }
    args[0].v = root;
    return IT_View;
}
