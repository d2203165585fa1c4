// colmark.h - the Colmark file format: its on-disk layout as constants, and
// the reader and writer operations that other engine files build on.
//
// A database is one contiguous block: an 8-byte header, the column data
// blocks, the table of contents (the root view's entry) and a 16-byte tail.
// Every offset inside it counts from the first header byte.  A reader finds
// the block from its end, so a database may follow any other bytes.
//
// Reader invariant: no byte outside the database is ever read, and nothing
// is allocated for a row count before the database is known to back it.
#pragma once

#include <cstdint>

#include "buffer.h"
#include "bounds.h"
#include "sequence.h"

struct View;
struct Tcl_Obj;

// ---------------------------------------------------------------------------
// Layout.

constexpr int kHeaderSize = 8;
constexpr int kTailSize = 16;
// A file holds a database only when it is longer than this.
constexpr int64_t kMinFileSize = 24;

// Header bytes 0 and 1: the order mark of multi-byte column numbers.
constexpr uint8_t kMarkLittle0 = 'J', kMarkLittle1 = 'L';
constexpr uint8_t kMarkBig0 = 'L';
constexpr uint8_t kHeaderByte2 = 0x1A;
// Header byte 3 of the large form: this bit OR (T >> 36).
constexpr uint8_t kHeaderLarge = 0x80;

// Tail words, all big-endian.  w0's top byte is the marker a reader looks for.
constexpr uint8_t kTailMarker = 0x80;
constexpr uint32_t kTailW0 = 0x80000000u;       // + (T >> 31)
constexpr uint32_t kPlainFlag = 0x80000000u;    // w2 of the plain form
constexpr uint32_t kChangeSetFlag = 0x90000000u;// w2 of the change-set form
constexpr uint32_t kLargeTocBit = 0x80000000u;  // w3: the large form
constexpr uint32_t kLow31 = 0x7FFFFFFFu;
constexpr uint32_t kTailHighMask = 0x7FF;       // bits of w0 that carry T >> 31

// Databases of this size or more use the large form.
constexpr int64_t kLargeForm = int64_t{1} << 31;

struct ColmarkTail {
    uint32_t w0;  // kTailW0 + (T >> 31)
    uint32_t w1;  // end of data (T - 16), low 32 bits
    uint32_t w2;  // size of the TOC area OR the form's flag
    uint32_t w3;  // TOC offset, low 32 bits; kLargeTocBit in the large form
};

// The tail words of a database of `total` bytes whose TOC starts at
// tocOffset, and the header's length bytes (3 to 7) for that total.
ColmarkTail MakeTail(int64_t total, int64_t tocOffset, bool changeSet);
void PutHeaderLength(uint8_t* header, int64_t total);
// The database size and TOC offset that tail words give.  In the large form
// the TOC offset lost its bit 31 and up; it is the highest offset with its
// low bits that lies before the tail.
void LocateByTail(const ColmarkTail& t, int64_t* size, int64_t* toc);

// Varints: 7-bit groups, most significant first, the last byte has bit 7 set.
constexpr uint8_t kVarIntLast = 0x80;
// The empty pair (size 0) and the varint 0 are this one byte.
constexpr uint8_t kEmptyPair = 0x80;

// Alignment filler only past this write position, to multiples of 16.
constexpr int64_t kAlignFrom = 0xFFFFF;
constexpr int kAlignment = 16;
// Fixed-width blocks larger than this with 2 or more bytes per row are aligned.
constexpr int64_t kAlignBlockOver = 127;

// Elias-coded bitmaps: only for more rows than this.
constexpr int kEliasMinRows = 127;

// The writer's width codes and the digit strings that pick them, indexed by
// TopBit + 1 of the largest value, or of -min - 1 for a negative smallest.
constexpr const char kMaxWidthCodes[] = "012334445555555566666666666666666";
constexpr const char kMinWidthCodes[] = "444444445555555566666666666666666";
// Codes 1 to 3 with 4 rows or fewer, indexed by (R - 1) + 4 * (code - 1):
// the code actually used and the block size.
constexpr uint8_t kSmallRowWidths[12] = {3, 3, 2, 2, 3, 3, 2, 2, 3, 3, 3, 3};
constexpr uint8_t kSmallRowSizes[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

// The reader's bits per value for R <= 7 rows and block sizes <= 6 bytes;
// -1: no width fits, every value reads as 0.
constexpr int8_t kReaderWidths[8][7] = {
    {0, -1, -1, -1, -1, -1, -1}, {0, 8, 16, 1, 32, 2, 4}, {0, 4, 8, 1, 16, 2, -1},
    {0, 2, 4, 8, 1, -1, 16},     {0, 2, 4, -1, 8, 1, -1}, {0, 1, 2, 4, -1, 8, -1},
    {0, 1, 2, 4, -1, -1, 8},     {0, 1, 2, -1, 4, -1, -1},
};

// ---------------------------------------------------------------------------
// Mapped files (reader).

extern const SeqType ST_MappedBytes, ST_MappedString, ST_MappedFix, ST_MappedView, ST_Mapped;

using MappedRelease = void (*)(Sequence* mapped);

// The extra area of a mapped file.  data[0] is the database's first byte,
// data[1] its length, data[2] the whole mapping, data[3] what the release
// function frees (the private copy of the bytes that `load` reads).
struct MappedInfo {
    MappedRelease release;  // MappedFileCleaner or LoadedStringCleaner
    int64_t mapLength;      // bytes of the whole mapping
    int64_t budget;         // bytes the reader may still allocate for it
    bool bigEndian;         // header byte 0 is "L"
};

inline MappedInfo* MappedFileInfo(Sequence* mapped) {
    return static_cast<MappedInfo*>(SeqExtra(mapped));
}
inline const uint8_t* MappedStart(Sequence* mapped) {
    return static_cast<const uint8_t*>(mapped->data[0].p);
}
inline int64_t MappedLength(Sequence* mapped) { return mapped->data[1].i; }

// A read position inside one mapped database: the reader never reads at or
// past `end`, and the first failure is kept in `error`.
struct ReadCursor {
    Sequence* mapped;
    int64_t pos;        // database offset of the next byte
    int64_t end;        // database offset just past the readable bytes
    const char* error;  // what was malformed (or kReadNoMemory), or none
};

// The failure of a read that needed more memory than it could get, as
// opposed to a malformed database: open and load report it as such.
extern const char kReadNoMemory[];

extern "C" Sequence* InitMappedFile(const void* address, int64_t length, MappedRelease release);
void MappedCleaner(Sequence* mapped);
void MappedFileCleaner(Sequence* mapped);
void LoadedStringCleaner(Sequence* mapped);

// Maps a whole file (native path) read-only and returns its root view, or
// none with *error set when the file is malformed (left none when it just
// holds no database or cannot be mapped).
View* OpenDataFile(const char* nativePath, const char** error);
// Locates the database by its tail, narrows the mapped file to it and maps
// the root view; none when there is none (*error set when malformed).
View* MappedToView(Sequence* mapped, View* base, const char** error);
// Maps the view entry at the cursor; the meta view gives its structure, or
// the entry's own description when it has no rows.  A view deeper than
// `allowed` (Sequence::depth) is refused as damage.
View* MapSubview(ReadCursor* cur, View* meta, View* base, int allowed);
View* MapCols(ReadCursor* cur, View* meta, int64_t entryStart, View* base, int allowed);
// Column c of a structure, of `rows` rows, by its type; none with
// cur->error set when it does not map.
Sequence* MapColumn(ReadCursor* cur, View* meta, int c, int rows, int64_t entryStart, int allowed);
// The change-set form's root entry applied to a base view, provided by the
// change-set loader: the base view with the changes, or none with
// cur->error set when the entry is malformed or does not fit the base.
View* MapChangeSet(ReadCursor* cur, View* base, int allowed);
// `load` and `loadmods`: maps a byte array (a private copy) and returns its
// root view (the base view with the changes, given a base) as the
// handler's result.
ItemType LoadBytesResult(Item* result, Tcl_Obj* bytes, View* base);
// A fixed-width column; its block must hold at least bytesPerRow bytes for
// each row (8 for L and D, 4 for F, 0 for I, whose width the block decides).
Sequence* MappedFixedCol(ReadCursor* cur, int rows, bool isFloat, int bytesPerRow = 0);
Sequence* MappedStringCol(ReadCursor* cur, int rows, bool isString);
// One bitmap as a bit vector, or none when no bit is set (cur->error tells
// a failure apart).
Sequence* MappedBits(ReadCursor* cur, int rows);
const SeqType* FixedGetter(int64_t size, int64_t rows, bool isFloat, bool bigEndian);
const SeqType* PickIntGetter(int bits);

bool ReadVarInt(ReadCursor* cur, uint64_t* value);
// Reads one pair; the block must lie inside the database.  An inline pair
// (a size with offset 0) locates the bytes that follow it, and steps over them.
bool ReadPair(ReadCursor* cur, int64_t* size, int64_t* offset);
// Steps over one pair and returns its size, or -1 when malformed.
int64_t GetVarPair(ReadCursor* cur);
// The next run length of an Elias code, 0 when none is left; a bit position
// of 0 is the start, and the first call steps over the first bit.
int64_t NextElias(const uint8_t* code, int64_t bytes, int64_t* bitPos);

ItemType MappedStringGetter(int row, Item* cell);
ItemType MappedBytesGetter(int row, Item* cell);
ItemType MappedViewGetter(int row, Item* cell);
void MappedViewCleaner(Sequence* col);
// The Tcl values that the string form of a mapped view column makes besides
// its own rows (NestedStringElems in values.h), found by walking its entries
// in the file without mapping a subview; kListTooLong when a subview holds a
// column longer than a Tcl list.  A count past stopPast, or past what memory
// can hold, ends the walk.
int64_t MappedViewStringElems(Sequence* col, int64_t stopPast);

// ---------------------------------------------------------------------------
// Writer.

// Emitter state of one ViewSave call.
struct EmitInfo {
    int64_t position;  // database offset of the next byte
    Buffer pieces;     // {int64_t length, uint8_t* block} records in output order
    Buffer* toc;       // receives the entry being written
    bool changeSet;    // writing the change-set form
    bool failed;       // a message is in the interpreter (if any)
    int depth;         // nesting of the entry being written
};

// presize(target, T) is called once before any write; write(target, bytes,
// length) once per piece.  Each returns the target for the next call, or
// none to stop the output.
using PresizeFn = void* (*)(void* target, int64_t total);
using WriteFn = void* (*)(void* target, const uint8_t* bytes, int64_t length);

// Serialises a view; returns the total length T, or 0 when nothing was
// written completely (a message is in the interpreter then, if any).
int64_t ViewSave(View* view, void* target, PresizeFn presize, WriteFn write, bool changeSet);

// A new byte-array value (reference count 0) holding the view written in
// either form; none, with any message in the interpreter, when nothing was
// written.
Tcl_Obj* EmitToByteArray(View* view, bool changeSet);

// The change-set form's root entry, provided by the change-set writer.  It
// returns false, with nothing emitted, when the view carries no changes.
bool EmitChangeSetEntry(EmitInfo* state, View* view);

bool EmitView(EmitInfo* state, View* view, bool describe);
bool EmitCols(EmitInfo* state, View* view);
// Column c of a view, all its rows, by its type (no row count).
bool EmitColumn(EmitInfo* state, View* view, int c);
bool EmitFixCol(EmitInfo* state, Column col, int rows, ItemType type, const char* name);
bool EmitVarCol(EmitInfo* state, Column col, int rows, bool isString, const char* name);
void EmitVarInt(Buffer* buf, uint64_t value);
void EmitPair(EmitInfo* state, int64_t start);
uint8_t* EmitCopy(EmitInfo* state, const void* bytes, int64_t length);
void EmitAlign(EmitInfo* state);
void EmitFixedBlock(EmitInfo* state, uint8_t* block, int64_t size, int rows);
int64_t EmitBuffer(EmitInfo* state, Buffer* buf);

// The write functions of `emit` (copy to an address; returns the address
// after the bytes) and of `save` and `write` (to a Tcl channel; returns
// none when the channel reports an error).
void* EmitDataFun(void* address, const uint8_t* bytes, int64_t length);
void* WriteDataFun(void* channel, const uint8_t* bytes, int64_t length);

int TopBit(int64_t v);
int64_t EmitBits(uint8_t* code, int64_t n, int64_t bitPos);
// The Elias run code of `count` bits (bit k = bit k%8 of byte k/8): a new
// zeroed-then-filled block (FreeBlock it) and its length in bits, or none.
uint8_t* Bits2elias(const uint8_t* bits, int64_t count, int64_t* bitLength);
