// vector.h - packed vectors: fixed-width getters, int, pointer and bit
// vectors, string and bytes vectors, sequence vectors and iota columns.
//
// A packed vector keeps `count` values of one width at data[0]; in-memory
// vectors keep them in their extra area, with data[1] the capacity in bytes.
// Mapped file columns point data[0] into the file instead.
#pragma once

#include <cstdint>

#include "sequence.h"

// Fixed-width getter records.  "r" records read the opposite byte order.
extern const SeqType ST_Get_f64r, ST_Get_f32r, ST_Get_f64, ST_Get_f32;
extern const SeqType ST_Get_i64r, ST_Get_i32r, ST_Get_i16r;
extern const SeqType ST_Get_i64, ST_Get_i32, ST_Get_i16, ST_Get_i8;
extern const SeqType ST_Get_i4, ST_Get_i2, ST_Get_i1, ST_Get_i0;
extern const SeqType ST_Sequence, ST_Iota, ST_Bytes, ST_String;

ItemType Getter_i0(int row, Item* cell);
ItemType Getter_i1(int row, Item* cell);
ItemType Getter_i2(int row, Item* cell);
ItemType Getter_i4(int row, Item* cell);
ItemType Getter_i8(int row, Item* cell);
ItemType Getter_i16(int row, Item* cell);
ItemType Getter_i32(int row, Item* cell);
ItemType Getter_i64(int row, Item* cell);
ItemType Getter_f32(int row, Item* cell);
ItemType Getter_f64(int row, Item* cell);
ItemType Getter_i16r(int row, Item* cell);
ItemType Getter_i32r(int row, Item* cell);
ItemType Getter_i64r(int row, Item* cell);
ItemType Getter_f32r(int row, Item* cell);
ItemType Getter_f64r(int row, Item* cell);
ItemType StringGetter(int row, Item* cell);
ItemType BytesGetter(int row, Item* cell);
ItemType SequenceGetter(int row, Item* cell);
ItemType IotaGetter(int row, Item* cell);
void SequenceCleaner(Sequence* seq);

// What a column is, for code that chooses a path by it.
// A finished string vector, which caches its lookup table (strhash.h).
bool IsStringVector(const Sequence* seq);
// An int vector: count int32_t values at data[0], which an owner may
// change or resize in place.
bool IsIntVector(const Sequence* seq);
// A column whose rows all read as the int 0 without any storage.
bool ReadsAsZeros(Column col);

// The largest row count a vector may have (counts are 32-bit signed).
constexpr int64_t kMaxRows = INT32_MAX;

Sequence* NewIntVec(int n, int32_t** values = nullptr);
Sequence* NewPtrVec(int n, int64_t** values = nullptr);

// Bit vectors.  A variable holding a bit vector may start as none; SetBit
// and MinBitCount may create or replace the vector in it, so callers always
// re-read the variable after such a call.
Sequence* NewBitVec(int n);
int TestBit(Sequence* bits, int bit);
int SetBit(Sequence** bits, int bit);
void ClearBit(Sequence* bits, int bit);
int NextBits(Sequence* bits, int* pos, int* len);
int CountBits(Sequence* bits);
void SetBitRange(Sequence** bits, int start, int n);
Sequence* MinBitCount(Sequence** bits, int n);

// A Buffer of 32-bit ints as an int vector; reads (and so empties) the Buffer.
Sequence* BufferAsIntVec(Buffer* buf);

// String and bytes vectors, built in two Buffers and laid out once at the end.
// A finished string vector may cache a lookup table (strhash.h) in data[2].
Sequence* NewStrVec(int isString);
constexpr int kStrVecLookupSlot = 2;
void AppendToStrVec(const void* bytes, int64_t len, Sequence* vec);
Sequence* FinishStrVec(Sequence* vec);

// A column whose items are strings equal to the given column's S items: the
// column itself when it already is a string vector or holds none.
Column ForceStringColumn(Sequence* seq, int pos);

Column NewIotaColumn(int n);

// Element kinds of a sequence vector.
constexpr int kSeqOfColumns = 8;
constexpr int kSeqOfViews = 9;
constexpr int kSeqUnread = 0;
// A sequence vector of the given kind; each element given that is not none
// gets one reference.  Its depth is one more than its deepest element's
// (0 without elements), so SetSeqVecElem is the way to fill it later.
Sequence* NewSeqVec(int kind, Sequence* const* elems, int n);
inline Sequence* const* SeqVecElems(Sequence* vec) {
    return static_cast<Sequence* const*>(vec->data[0].p);
}
// Stores elem (one reference taken) as element k, replacing none.
void SetSeqVecElem(Sequence* vec, int k, Sequence* elem);

// Inserts delta zero items at pos (delta > 0) or removes -delta items from
// pos on, for a packed sequence of `width`-byte items in its extra area
// whose data slots own nothing (an int or pointer vector).  May return a new
// sequence, which carries the caller's reference.
Sequence* ResizeSeq(Sequence* seq, int pos, int delta, int width);

