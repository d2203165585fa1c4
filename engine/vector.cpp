// vector.cpp - packed vectors: the fixed-width getters, int, pointer and bit
// vectors, string and bytes vectors, sequence vectors, iota columns, the
// resizing of packed sequences and the subcommand `resizecol`.
//
// Invariants: a packed vector keeps `count` values of one width at data[0];
// an in-memory one keeps them in its extra area with data[1] its capacity in
// bytes.  In a bit vector every bit at or beyond `count` is clear.  A string
// or bytes vector is either under construction (data[0] a builder, data[1]
// kBuilding) or finished (data[0] one block of count+1 pointers followed by
// the item bytes).
#include "vector.h"

#include <tcl.h>

#include <bit>
#include <cstring>
#include <type_traits>

#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "view.h"

namespace {

// ---------------------------------------------------------------------------
// Fixed-width getters: one template for every whole-byte width and order.

template <typename T>
T ByteSwap(T value) {
    if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(value)));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(value)));
    } else {
        return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(value)));
    }
}

// How the values of each packing are stored and read: Value is the type of
// a run of them, At reads value `row` of the block at base.  Mapped columns
// need not be aligned, hence the memcpy; floats are read through their bit
// patterns.
template <typename Stored, bool Reversed>
struct Packed {
    using Value = std::conditional_t<std::is_floating_point_v<Stored>, Stored,
                                     std::conditional_t<sizeof(Stored) == 8, int64_t, int32_t>>;
    static constexpr ItemType kType = std::is_same_v<Stored, float>    ? IT_Float
                                      : std::is_same_v<Stored, double> ? IT_Double
                                      : sizeof(Stored) == 8            ? IT_Wide
                                                                       : IT_Int;
    // Held in place exactly as a run of Value would be.
    static constexpr bool kInPlace = !Reversed && sizeof(Stored) == sizeof(Value);
    static Value At(const uint8_t* base, size_t row) {
        if constexpr (std::is_floating_point_v<Stored>) {
            using Bits = std::conditional_t<sizeof(Stored) == 4, uint32_t, uint64_t>;
            Bits bits;
            std::memcpy(&bits, base + row * sizeof bits, sizeof bits);
            if constexpr (Reversed) bits = ByteSwap(bits);
            return std::bit_cast<Stored>(bits);
        } else {
            Stored value;
            std::memcpy(&value, base + row * sizeof value, sizeof value);
            if constexpr (Reversed && sizeof(Stored) > 1) value = ByteSwap(value);
            return value;  // 8 and 16 bits are sign-extended
        }
    }
    // Consecutive rows: the same reads, a word at a time.
    static void Decode(const uint8_t* __restrict base, size_t row, int count, Value* __restrict out) {
        using Word = std::conditional_t<sizeof(Stored) == 1, uint8_t,
                     std::conditional_t<sizeof(Stored) == 2, uint16_t,
                     std::conditional_t<sizeof(Stored) == 4, uint32_t, uint64_t>>>;
        const uint8_t* p = base + row * sizeof(Word);
        int k = 0;
        if constexpr (Reversed && sizeof(Word) == 4) {
            // Two at a time: swapping eight bytes swaps each half and
            // exchanges them, which a rotation undoes.
            for (; k + 2 <= count; k += 2, p += 8) {
                uint64_t pair;
                std::memcpy(&pair, p, sizeof pair);
                pair = __builtin_bswap64(pair);
                pair = (pair >> 32) | (pair << 32);
                std::memcpy(out + k, &pair, sizeof pair);
            }
        }
        for (; k < count; ++k, p += sizeof(Word)) {
            Word word;
            std::memcpy(&word, p, sizeof word);
            if constexpr (Reversed && sizeof(Word) > 1) word = ByteSwap(word);
            Stored value;
            std::memcpy(&value, &word, sizeof value);
            out[k] = value;
        }
    }
};

// Values of 1, 2 or 4 bits, lowest bits of each byte first; unsigned.
template <int Bits>
struct SubByte {
    using Value = int32_t;
    static constexpr ItemType kType = IT_Int;
    static constexpr bool kInPlace = false;
    static constexpr unsigned kPerByte = 8 / Bits;
    static constexpr unsigned kMask = (1u << Bits) - 1;
    static Value At(const uint8_t* base, size_t row) {
        unsigned byte = base[row / kPerByte];
        return static_cast<int32_t>((byte >> ((row % kPerByte) * Bits)) & kMask);
    }
    // Consecutive rows a whole byte at a time.
    static void Decode(const uint8_t* base, size_t row, int count, Value* __restrict out) {
        int k = 0;
        for (; k < count && row % kPerByte != 0; ++k, ++row) out[k] = At(base, row);
        const uint8_t* p = base + row / kPerByte;
        // A byte at a time for bits, eight bytes at a time for wider values
        // (what the compiler unrolls best for each).
        using Word = std::conditional_t<Bits == 1, uint8_t, uint64_t>;
        constexpr int kPerWord = 8 * sizeof(Word) / Bits;
        for (; k + kPerWord <= count; k += kPerWord, row += kPerWord, p += sizeof(Word)) {
            Word word;
            std::memcpy(&word, p, sizeof word);
            for (int j = 0; j < kPerWord; ++j) out[k + j] = static_cast<int32_t>((word >> (j * Bits)) & kMask);
        }
        for (; k < count; ++k, ++row) out[k] = At(base, row);
    }
};

// All zeros, no storage; and the iota column, whose row r holds r.
struct Zeros {
    using Value = int32_t;
    static constexpr ItemType kType = IT_Int;
    static constexpr bool kInPlace = false;
    static Value At(const uint8_t*, size_t) { return 0; }
};
struct Rows {
    using Value = int32_t;
    static constexpr ItemType kType = IT_Int;
    static constexpr bool kInPlace = false;
    static Value At(const uint8_t*, size_t row) { return static_cast<int32_t>(row); }
};

template <typename Codec>
void Store(Item* cell, typename Codec::Value value) {
    if constexpr (Codec::kType == IT_Float) {
        cell->f = value;
    } else if constexpr (Codec::kType == IT_Double) {
        cell->d = value;
    } else if constexpr (Codec::kType == IT_Wide) {
        cell->w = value;
    } else {
        cell->i = value;
    }
}

inline const uint8_t* PackedBase(Column col) { return static_cast<const uint8_t*>(col.seq->data[0].p); }

template <typename Codec>
ItemType PackedGetter(int row, Item* cell) {
    Store<Codec>(cell, Codec::At(PackedBase(cell->c), static_cast<size_t>(row)));
    return Codec::kType;
}

template <typename Codec>
const void* PackedSpan(Column col, int start, int, ItemType want) {
    if constexpr (!Codec::kInPlace) {
        return nullptr;
    } else {
        using Value = typename Codec::Value;
        const uint8_t* base = PackedBase(col);
        if (want != Codec::kType || reinterpret_cast<uintptr_t>(base) % alignof(Value) != 0) return nullptr;
        return reinterpret_cast<const Value*>(base) + start;
    }
}

// Consecutive rows of a codec without a decoder of its own, a row at a time.
template <typename Codec>
concept HasDecode = requires { &Codec::Decode; };

template <typename Codec>
bool PackedRun(Column col, int start, int count, RunIo* io) {
    if (io->want != Codec::kType) return RunFail(io, 0, Codec::kType);
    const uint8_t* __restrict base = PackedBase(col);
    auto* __restrict out = static_cast<typename Codec::Value*>(io->out);
    if constexpr (HasDecode<Codec>) {
        Codec::Decode(base, static_cast<size_t>(start), count, out);
    } else {
        for (int k = 0; k < count; ++k) out[k] = Codec::At(base, static_cast<size_t>(start) + k);
    }
    return true;
}

template <typename Codec>
bool PackedGather(Column col, int32_t* rows, int count, RunIo* io) {
    if (io->want != Codec::kType) return RunFail(io, 0, Codec::kType);
    const uint8_t* __restrict base = PackedBase(col);
    auto* __restrict out = static_cast<typename Codec::Value*>(io->out);
    for (int k = 0; k < count; ++k) out[k] = Codec::At(base, static_cast<size_t>(rows[k]));
    return true;
}

// The record of a packed vector: its getter and its readers.
template <typename Codec>
constexpr SeqType PackedType(const char* name, Getter getter) {
    return SeqType{name, getter, kNoRelease, nullptr, Codec::kType,
                   PackedSpan<Codec>, PackedRun<Codec>, PackedGather<Codec>};
}

using I8 = Packed<int8_t, false>;
using I16 = Packed<int16_t, false>;
using I32 = Packed<int32_t, false>;
using I64 = Packed<int64_t, false>;
using F32 = Packed<float, false>;
using F64 = Packed<double, false>;
using I16r = Packed<int16_t, true>;
using I32r = Packed<int32_t, true>;
using I64r = Packed<int64_t, true>;
using F32r = Packed<float, true>;
using F64r = Packed<double, true>;

// Marks a string vector under construction in data[1].
constexpr int64_t kBuilding = -1;

struct StrVecBuilder {
    Buffer bytes;    // the item bytes, back to back
    Buffer lengths;  // one 32-bit length per item
};

// Frees the builder of a string vector that was released before it was
// finished, so that an abandoned build leaks nothing; the release code of
// slot 0 then frees nothing.
void StrVecCleaner(Sequence* vec) {
    if (vec->data[1].i != kBuilding) return;
    auto* builder = static_cast<StrVecBuilder*>(vec->data[0].p);
    ReleaseBuffer(&builder->bytes, 0);
    ReleaseBuffer(&builder->lengths, 0);
    FreeBlock(builder);
    vec->data[0].p = nullptr;
}

// Free the block of pointers and bytes; drop the cached lookup table.
constexpr int16_t kStrVecCodes = ReleaseCodes(kFreeBlock, kKeepSlot, kDropRef);

// Counts below 0 make empty vectors.
inline int RowCount(int n) { return n < 0 ? 0 : n; }

inline uint8_t* BitBytes(Sequence* bits) { return static_cast<uint8_t*>(bits->data[0].p); }

inline bool BitIsSet(Sequence* bits, int bit) {
    return (BitBytes(bits)[static_cast<unsigned>(bit) >> 3] >> (bit & 7)) & 1;
}

// A capacity in bits as SetBit reports it; a vector of nearly 2^31 bits may
// hold a few bits more than an int can count.
inline int BitCapacity(Sequence* bits) {
    int64_t cap = bits->data[1].i * 8;
    return cap > kMaxRows ? static_cast<int>(kMaxRows) : static_cast<int>(cap);
}

}  // namespace

ItemType Getter_i0(int row, Item* cell) { return PackedGetter<Zeros>(row, cell); }
ItemType Getter_i1(int row, Item* cell) { return PackedGetter<SubByte<1>>(row, cell); }
ItemType Getter_i2(int row, Item* cell) { return PackedGetter<SubByte<2>>(row, cell); }
ItemType Getter_i4(int row, Item* cell) { return PackedGetter<SubByte<4>>(row, cell); }
ItemType Getter_i8(int row, Item* cell) { return PackedGetter<I8>(row, cell); }
ItemType Getter_i16(int row, Item* cell) { return PackedGetter<I16>(row, cell); }
ItemType Getter_i32(int row, Item* cell) { return PackedGetter<I32>(row, cell); }
ItemType Getter_i64(int row, Item* cell) { return PackedGetter<I64>(row, cell); }
ItemType Getter_f32(int row, Item* cell) { return PackedGetter<F32>(row, cell); }
ItemType Getter_f64(int row, Item* cell) { return PackedGetter<F64>(row, cell); }
ItemType Getter_i16r(int row, Item* cell) { return PackedGetter<I16r>(row, cell); }
ItemType Getter_i32r(int row, Item* cell) { return PackedGetter<I32r>(row, cell); }
ItemType Getter_i64r(int row, Item* cell) { return PackedGetter<I64r>(row, cell); }
ItemType Getter_f32r(int row, Item* cell) { return PackedGetter<F32r>(row, cell); }
ItemType Getter_f64r(int row, Item* cell) { return PackedGetter<F64r>(row, cell); }

// Pointer r of a finished string vector.
ItemType StringGetter(int row, Item* cell) {
    auto* ptrs = static_cast<const char* const*>(cell->c.seq->data[0].p);
    cell->s = ptrs[row];
    return IT_String;
}

ItemType BytesGetter(int row, Item* cell) {
    auto* ptrs = static_cast<const uint8_t* const*>(cell->c.seq->data[0].p);
    cell->b.ptr = ptrs[row];
    cell->b.len = ptrs[row + 1] - ptrs[row];
    return IT_Bytes;
}

// Element r as a column (kind 8) or a view (kind 9); other kinds are never
// read through the getter.
ItemType SequenceGetter(int row, Item* cell) {
    Sequence* vec = cell->c.seq;
    Sequence* elem = SeqVecElems(vec)[row];
    switch (vec->data[1].i) {
        case kSeqOfColumns:
            cell->c = Column{elem, -1};
            return IT_Column;
        case kSeqOfViews:
            cell->v = AsView(elem);
            return IT_View;
        default:
            return IT_Nil;
    }
}

ItemType IotaGetter(int row, Item* cell) { return PackedGetter<Rows>(row, cell); }

// Drops the reference each element holds.
void SequenceCleaner(Sequence* seq) {
    Sequence* const* elems = SeqVecElems(seq);
    for (int k = 0; k < seq->count; ++k) DropSeq(elems[k]);
}

namespace {

// String and bytes vectors: a finished one holds count+1 pointers, value r
// running from pointer r to pointer r+1; one being built has none yet.
inline bool Finished(const Sequence* vec) { return vec->data[1].i != kBuilding; }
inline const uint8_t* const* StrVecPtrs(Column col) {
    return static_cast<const uint8_t* const*>(col.seq->data[0].p);
}

const void* StringSpan(Column col, int start, int, ItemType want) {
    if (want != IT_String || !Finished(col.seq)) return nullptr;
    return StrVecPtrs(col) + start;
}

template <ItemType Own, typename RowAt>
bool StrVecValues(Column col, int count, RunIo* io, RowAt rowAt) {
    if (io->want != Own) return RunFail(io, 0, Own);
    if (!Finished(col.seq)) return RunFail(io, 0, IT_Nil);
    const uint8_t* const* ptrs = StrVecPtrs(col);
    if constexpr (Own == IT_String) {
        auto* out = static_cast<const char**>(io->out);
        for (int k = 0; k < count; ++k) out[k] = reinterpret_cast<const char*>(ptrs[rowAt(k)]);
    } else {
        auto* out = static_cast<RunBytes*>(io->out);
        for (int k = 0; k < count; ++k) {
            int r = rowAt(k);
            out[k] = RunBytes{ptrs[r], ptrs[r + 1] - ptrs[r]};
        }
    }
    return true;
}

template <ItemType Own>
bool StrVecRun(Column col, int start, int count, RunIo* io) {
    return StrVecValues<Own>(col, count, io, [start](int k) { return start + k; });
}
template <ItemType Own>
bool StrVecGather(Column col, int32_t* rows, int count, RunIo* io) {
    return StrVecValues<Own>(col, count, io, [rows](int k) { return rows[k]; });
}

// A sequence vector's items are columns or views, by its kind.
ItemType SequenceItems(Column col) {
    switch (col.seq->data[1].i) {
        case kSeqOfColumns: return IT_Column;
        case kSeqOfViews: return IT_View;
        default: return IT_Nil;
    }
}

}  // namespace

// Type records; none has release codes or a cleaner but those noted.
const SeqType ST_Get_f64r = PackedType<F64r>("get_f64r", Getter_f64r);
const SeqType ST_Get_f32r = PackedType<F32r>("get_f32r", Getter_f32r);
const SeqType ST_Get_f64 = PackedType<F64>("get_f64", Getter_f64);
const SeqType ST_Get_f32 = PackedType<F32>("get_f32", Getter_f32);
const SeqType ST_Get_i64r = PackedType<I64r>("get_i64r", Getter_i64r);
const SeqType ST_Get_i32r = PackedType<I32r>("get_i32r", Getter_i32r);
const SeqType ST_Get_i16r = PackedType<I16r>("get_i16r", Getter_i16r);
const SeqType ST_Get_i64 = PackedType<I64>("get_i64", Getter_i64);
const SeqType ST_Get_i32 = PackedType<I32>("get_i32", Getter_i32);
const SeqType ST_Get_i16 = PackedType<I16>("get_i16", Getter_i16);
const SeqType ST_Get_i8 = PackedType<I8>("get_i8", Getter_i8);
const SeqType ST_Get_i4 = PackedType<SubByte<4>>("get_i4", Getter_i4);
const SeqType ST_Get_i2 = PackedType<SubByte<2>>("get_i2", Getter_i2);
const SeqType ST_Get_i1 = PackedType<SubByte<1>>("get_i1", Getter_i1);
const SeqType ST_Get_i0 = PackedType<Zeros>("get_i0", Getter_i0);
const SeqType ST_Sequence = {"sequence", SequenceGetter, kNoRelease, SequenceCleaner, IT_Nil,
                             nullptr, nullptr, nullptr, SequenceItems};
const SeqType ST_Iota = PackedType<Rows>("iota", IotaGetter);
// Both named "string"; the B record for bytes, the S record for strings.
const SeqType ST_Bytes = {"string", BytesGetter, kStrVecCodes, StrVecCleaner, IT_Bytes,
                          nullptr, StrVecRun<IT_Bytes>, StrVecGather<IT_Bytes>};
const SeqType ST_String = {"string", StringGetter, kStrVecCodes, StrVecCleaner, IT_String,
                           StringSpan, StrVecRun<IT_String>, StrVecGather<IT_String>, nullptr, kTypeStringVector};

bool IsStringVector(const Sequence* seq) {
    return seq && seq->type && (seq->type->traits & kTypeStringVector) && Finished(seq);
}

bool IsIntVector(const Sequence* seq) { return seq && seq->type == &ST_Get_i32; }

bool ReadsAsZeros(Column col) { return col.seq && col.seq->getter == Getter_i0; }

// ---------------------------------------------------------------------------
// Int and pointer vectors.

// Returns an int vector of n zeros (its reference in the keep pool) and,
// when asked, the address of its first value.
Sequence* NewIntVec(int n, int32_t** values) {
    n = RowCount(n);
    Sequence* vec = NewSequence(n, &ST_Get_i32, static_cast<size_t>(n) * sizeof(int32_t));
    if (values) *values = static_cast<int32_t*>(vec->data[0].p);
    return vec;
}

Sequence* NewPtrVec(int n, int64_t** values) {
    n = RowCount(n);
    Sequence* vec = NewSequence(n, &ST_Get_i64, static_cast<size_t>(n) * sizeof(int64_t));
    if (values) *values = static_cast<int64_t*>(vec->data[0].p);
    return vec;
}

// Takes the Buffer's 32-bit ints as an int vector; the Buffer is read and
// its chunks freed.
Sequence* BufferAsIntVec(Buffer* buf) {
    int64_t total = BufferSize(buf);
    if (total / 4 > kMaxRows) Tcl_Panic("BufferAsIntVec: %lld ints exceed the row limit",
                                        static_cast<long long>(total / 4));
    int32_t* values;
    Sequence* vec = NewIntVec(static_cast<int>(total / 4), &values);
    auto* to = reinterpret_cast<uint8_t*>(values);
    int64_t room = total / 4 * 4;  // a stray partial int is dropped
    uint8_t* piece = nullptr;
    int len = 0;
    while (NextBuffer(buf, &piece, &len) > 0) {
        int64_t k = len < room ? len : room;
        std::memcpy(to, piece, static_cast<size_t>(k));
        to += k;
        room -= k;
    }
    ReleaseBuffer(buf, 0);
    return vec;
}

// ---------------------------------------------------------------------------
// Bit vectors.

Sequence* NewBitVec(int n) {
    n = RowCount(n);
    return NewSequence(n, &ST_Get_i1, (static_cast<size_t>(n) + 7) / 8);
}

int TestBit(Sequence* bits, int bit) {
    if (!bits || bit < 0 || bit >= bits->count) return 0;
    return BitIsSet(bits, bit);
}

namespace {

// Makes room in the vector in the variable for `count` bits, creating or
// growing it (the new bits clear) and raising its count to at least that.
// False with a message when the count passes the row limit: bit numbers
// come from data.
bool GrowBits(Sequence** bits, int64_t count) {
    if (count > kMaxRows) {
        Fail("bit vector of %lld bits is too large", static_cast<long long>(count));
        return false;
    }
    if (!*bits) {
        *bits = KeepSeq(NewBitVec(static_cast<int>(count)));  // the variable's reference
        return true;
    }
    Sequence* vec = *bits;
    if (count <= vec->count) return true;
    if (count > vec->data[1].i * 8) {
        // Grow by half the byte capacity, or more when the bits lie further out.
        int64_t m = vec->data[1].i * 12;
        if (m < count) m = count;
        if (m > kMaxRows) m = kMaxRows;
        Sequence* grown = KeepSeq(NewBitVec(static_cast<int>(m)));
        std::memcpy(BitBytes(grown), BitBytes(vec), static_cast<size_t>(vec->data[1].i));
        LoseRef(vec);  // the variable's reference to the old vector, dropped later
        *bits = vec = grown;
    }
    vec->count = static_cast<int>(count);  // bits up to here are clear
    return true;
}

}  // namespace

// Sets one bit, creating or growing the vector in the variable as needed.
// Returns 0 when the bit was set already, else the capacity in bits after
// the call; -1 with a message when the bit lies past the row limit.  A
// replaced vector stays readable until the current entry ends.
int SetBit(Sequence** bits, int bit) {
    if (bit < 0) return 0;  // no such bit
    if (*bits && bit < (*bits)->count && BitIsSet(*bits, bit)) return 0;
    if (!GrowBits(bits, static_cast<int64_t>(bit) + 1)) return -1;
    Sequence* vec = *bits;
    BitBytes(vec)[static_cast<unsigned>(bit) >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    return BitCapacity(vec);
}

void ClearBit(Sequence* bits, int bit) {
    if (!bits || bit < 0 || bit >= bits->count) return;
    BitBytes(bits)[static_cast<unsigned>(bit) >> 3] &= static_cast<uint8_t>(~(1u << (bit & 7)));
}

// Finds the next run of set bits after the run {*pos, *len}; returns its
// length, 0 when there is none.
int NextBits(Sequence* bits, int* pos, int* len) {
    int count = bits ? bits->count : 0;
    int64_t i = static_cast<int64_t>(*pos) + *len;
    if (i < 0) i = 0;
    while (i < count && !BitIsSet(bits, static_cast<int>(i))) {
        if ((i & 7) == 0 && BitBytes(bits)[i >> 3] == 0) {
            i += 8;  // a whole clear byte
        } else {
            ++i;
        }
    }
    if (i >= count) {
        *pos = count;
        *len = 0;
        return 0;
    }
    *pos = static_cast<int>(i);
    int64_t j = i;
    while (j < count && BitIsSet(bits, static_cast<int>(j))) ++j;
    *len = static_cast<int>(j - i);
    return *len;
}

int CountBits(Sequence* bits) {
    if (!bits) return 0;
    int total = 0;
    int pos = 0, len = 0;
    while (NextBits(bits, &pos, &len) > 0) total += len;
    return total;
}

void SetBitRange(Sequence** bits, int start, int n) {
    for (int k = 0; k < n; ++k) SetBit(bits, start + k);
}

// Makes the vector's count at least n, the new bits clear; none, with a
// message, when n passes the row limit.
Sequence* MinBitCount(Sequence** bits, int n) {
    if (n < 0) n = 0;
    return GrowBits(bits, n) ? *bits : nullptr;
}

// ---------------------------------------------------------------------------
// String and bytes vectors.

Sequence* NewStrVec(int isString) {
    auto* builder = static_cast<StrVecBuilder*>(AllocBlock(sizeof(StrVecBuilder)));
    InitBuffer(&builder->bytes);
    InitBuffer(&builder->lengths);
    Sequence* vec = NewSequence(0, isString ? &ST_String : &ST_Bytes, 0);
    vec->data[0].p = builder;
    vec->data[1].i = kBuilding;
    return vec;
}

// Appends one item of len bytes; len < 0 takes a NUL-terminated string with
// its NUL.
void AppendToStrVec(const void* bytes, int64_t len, Sequence* vec) {
    if (len < 0) len = static_cast<int64_t>(std::strlen(static_cast<const char*>(bytes))) + 1;
    if (len > INT32_MAX) Tcl_Panic("AppendToStrVec: item of %lld bytes is too large",
                                   static_cast<long long>(len));
    if (vec->count >= kMaxRows) Tcl_Panic("AppendToStrVec: too many items");
    if (vec->data[1].i != kBuilding) Tcl_Panic("AppendToStrVec: the vector is finished");
    auto* builder = static_cast<StrVecBuilder*>(vec->data[0].p);
    AddToBuffer(&builder->bytes, bytes, len);
    AddIntToBuffer(&builder->lengths, static_cast<int32_t>(len));
    ++vec->count;
}

// Lays the items out in one block: count+1 pointers, then the bytes.
Sequence* FinishStrVec(Sequence* vec) {
    if (vec->data[1].i != kBuilding) return vec;  // finished already
    auto* builder = static_cast<StrVecBuilder*>(vec->data[0].p);
    size_t n = static_cast<size_t>(vec->count);
    size_t head = (n + 1) * sizeof(uint8_t*);
    auto total = static_cast<size_t>(BufferSize(&builder->bytes));
    auto* block = static_cast<uint8_t*>(AllocBlock(head + total));
    auto** ptrs = reinterpret_cast<uint8_t**>(block);
    uint8_t* at = block + head;

    size_t r = 0;
    uint8_t* piece = nullptr;
    int len = 0;
    while (NextBuffer(&builder->lengths, &piece, &len) > 0) {
        for (int off = 0; off + 4 <= len && r < n; off += 4) {
            int32_t itemLen;
            std::memcpy(&itemLen, piece + off, sizeof itemLen);
            ptrs[r++] = at;
            at += itemLen;
        }
    }
    ptrs[n] = at;

    uint8_t* to = block + head;
    piece = nullptr;
    while (NextBuffer(&builder->bytes, &piece, &len) > 0) {
        std::memcpy(to, piece, static_cast<size_t>(len));
        to += len;
    }
    ReleaseBuffer(&builder->bytes, 0);
    ReleaseBuffer(&builder->lengths, 0);
    FreeBlock(builder);
    vec->data[0].p = block;
    vec->data[1].i = 0;
    return vec;
}

// Returns a column of the same strings as {seq, pos}: the column itself when
// it is none or already a string vector, else a new string vector.  A row
// that yields no S item becomes the empty string.
Column ForceStringColumn(Sequence* seq, int pos) {
    if (!seq || IsStringVector(seq)) return Column{seq, pos};
    Sequence* vec = NewStrVec(1);
    for (int row = 0; row < seq->count; ++row) {
        Item item;
        item.c = Column{seq, pos};
        ItemType type = GetItem(row, &item);
        AppendToStrVec(type == IT_String && item.s ? item.s : "", -1, vec);
    }
    return SeqAsCol(FinishStrVec(vec));
}

// ---------------------------------------------------------------------------
// Iota columns and sequence vectors.

Column NewIotaColumn(int n) { return SeqAsCol(NewSequence(RowCount(n), &ST_Iota, 0)); }

Sequence* NewSeqVec(int kind, Sequence* const* elems, int n) {
    n = RowCount(n);
    Sequence* vec = NewSequence(n, &ST_Sequence, static_cast<size_t>(n) * sizeof(Sequence*));
    vec->data[0].p = SeqExtra(vec);  // the elements
    vec->data[1].i = kind;
    if (elems) {
        for (int k = 0; k < n; ++k) SetSeqVecElem(vec, k, elems[k]);
    }
    return vec;
}

void SetSeqVecElem(Sequence* vec, int k, Sequence* elem) {
    auto** elems = static_cast<Sequence**>(vec->data[0].p);
    Sequence* old = elems[k];
    elems[k] = KeepSeq(elem);
    DropSeq(old);
    if (elem && elem->depth + 1 > vec->depth) vec->depth = elem->depth + 1;
}

// ---------------------------------------------------------------------------
// Resizing.

// Inserts delta zero items at pos (delta > 0) or removes -delta items from
// pos on (delta <= 0).  Works in place while the capacity fits (and, when
// shrinking, at least half of it stays in use) and nobody but the caller
// holds the sequence; otherwise returns a new sequence that carries one
// reference for the caller, who drops its reference to the old one.  An old
// record that only the caller held keeps no type, so that releasing it frees
// only the record; a shared one is left as it was for its other holders.
// Returns none, changing nothing, when pos or delta lie outside the sequence
// or the new count would pass the row limit.
Sequence* ResizeSeq(Sequence* seq, int pos, int delta, int width) {
    if (!seq || width <= 0) return nullptr;
    // The new record would share whatever the old one's slots own.
    if (seq->type && (seq->type->cleanups != kNoRelease || seq->type->cleaner)) {
        Tcl_Panic("ResizeSeq: a \"%s\" sequence owns its data slots", seq->type->name);
    }
    int64_t count = seq->count;
    int64_t newCount = count + delta;
    if (pos < 0 || pos > count || newCount < pos || newCount > kMaxRows) return nullptr;

    auto w = static_cast<size_t>(width);
    int64_t cap = seq->data[1].i / width;
    int64_t newCap = 0;  // 0: in place
    if (delta > 0) {
        if (newCount > cap) {
            newCap = cap / 2 * 3 + 4;
            if (newCap < newCount) newCap = newCount + 4;
        }
    } else if (newCount < cap / 2) {
        newCap = newCount + 2;
    }
    bool shared = seq->refs > 1;  // others read it: never change it under them
    if (shared && newCap == 0) newCap = cap > newCount ? cap : newCount;

    // Items pos .. count-1 move to pos+delta (when inserting) or items
    // pos-delta .. count-1 move to pos (when deleting).
    auto from = static_cast<size_t>(delta > 0 ? pos : pos - delta);
    auto to = static_cast<size_t>(delta > 0 ? pos + delta : pos);
    size_t tail = static_cast<size_t>(count) - from;

    Sequence* result = seq;
    auto* src = static_cast<uint8_t*>(seq->data[0].p);
    uint8_t* dst = src;
    if (newCap > 0) {
        result = KeepSeq(NewSequence(seq->count, seq->type, static_cast<size_t>(newCap) * w));
        result->getter = seq->getter;
        dst = static_cast<uint8_t*>(result->data[0].p);
        std::memcpy(dst, src, static_cast<size_t>(pos) * w);
        std::memcpy(dst + to * w, src + from * w, tail * w);  // the rest is zero already
        if (!shared) seq->type = nullptr;
    } else {
        std::memmove(dst + to * w, src + from * w, tail * w);
        if (delta > 0) {
            std::memset(dst + static_cast<size_t>(pos) * w, 0, static_cast<size_t>(delta) * w);
        } else {
            // Keep the area past the items zero, as a new vector has it.
            std::memset(dst + static_cast<size_t>(newCount) * w, 0,
                        static_cast<size_t>(-static_cast<int64_t>(delta)) * w);
        }
    }
    result->count = static_cast<int32_t>(newCount);
    return result;
}

// quelm resizecol intcolumn position delta
//
// A new int column: the column with delta zero items inserted at position
// (delta > 0) or with -delta items removed from position on (delta < 0).
ItemType ResizeColCmd_iII(Item args[]) {
    Column col = args[0].c;
    int pos = args[1].i;
    int delta = args[2].i;
    int n = col.seq ? col.seq->count : 0;
    int64_t newCount = static_cast<int64_t>(n) + delta;
    if (pos < 0 || pos > n || newCount < pos || newCount > kMaxRows) {
        return ErrorItem(&args[0], EC_RowIndex);
    }
    int32_t* values;
    Sequence* vec = NewIntVec(n, &values);
    std::span<const int32_t> run;
    RunFailure failure;
    if (!ReadRun<int32_t>(col, 0, n, values, &run, &failure)) return RunFailureResult(failure, IT_Int, &args[0]);
    if (!run.empty() && run.data() != values) std::memcpy(values, run.data(), run.size_bytes());
    Sequence* resized = ResizeSeq(vec, pos, delta, sizeof(int32_t));
    if (resized != vec) LoseRef(resized);  // our reference goes to the pool
    args[0].c = SeqAsCol(resized);
    return IT_Column;
}
