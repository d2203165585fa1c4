// vector_test.cpp - packed vectors: getters, bit vectors, string vectors,
// sequence vectors and resizing.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstring>
#include <string>
#include <vector>

#include "vector.h"
#include "view.h"

namespace {

// A packed sequence of the given type over a copy of bytes.
Sequence* Packed(const SeqType* type, int count, const std::vector<uint8_t>& bytes) {
    // The count is not checked against the bytes, so a caller must read just the rows that the
    // bytes really hold.
    Sequence* seq = NewSequence(count, type, bytes.size());
    std::memcpy(seq->data[0].p, bytes.data(), bytes.size());
    return seq;
}

// Bytes 4 to 7 are the float 1.875 when read big-endian, and bytes 8 to 15 are the double 1.0 when
// read little-endian.
const std::vector<uint8_t> kBytes = {0x81, 0x7f, 0x00, 0x80, 0x3f, 0xf0, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f};

TEST(VectorTest, FixedWidthGetters) {
    struct Case {
        const SeqType* type;
        int row;
        ItemType expect;
        int64_t value;  // I and L items
        double real;    // F and D items
    };
    // Items narrower than a byte are taken from the low bits up. For two-bit items, row 3 is 0x81
    // >> 6 = 2 and row 4 starts the next byte, 0x7f, with its low bits 11 = 3.
    const Case cases[] = {
        {&ST_Get_i0, 5, IT_Int, 0, 0},
        {&ST_Get_i1, 0, IT_Int, 1, 0},    // 0x81 = 1000 0001
        {&ST_Get_i1, 1, IT_Int, 0, 0},
        {&ST_Get_i1, 7, IT_Int, 1, 0},
        {&ST_Get_i1, 8, IT_Int, 1, 0},    // 0x7f
        {&ST_Get_i1, 15, IT_Int, 0, 0},
        {&ST_Get_i2, 0, IT_Int, 1, 0},    // 0x81: 01, 00, 00, 10
        {&ST_Get_i2, 3, IT_Int, 2, 0},
        {&ST_Get_i2, 4, IT_Int, 3, 0},    // 0x7f: 11, 11, 11, 01
        {&ST_Get_i2, 7, IT_Int, 1, 0},
        {&ST_Get_i4, 0, IT_Int, 1, 0},    // low half first
        {&ST_Get_i4, 1, IT_Int, 8, 0},
        {&ST_Get_i4, 3, IT_Int, 7, 0},
        {&ST_Get_i8, 0, IT_Int, -127, 0},  // sign-extended
        {&ST_Get_i8, 1, IT_Int, 127, 0},
        {&ST_Get_i16, 0, IT_Int, 0x7f81, 0},
        {&ST_Get_i16, 1, IT_Int, -32768, 0},   // 00 80
        {&ST_Get_i16r, 0, IT_Int, -32385, 0},  // 0x81 * 256 + 0x7f, first byte signed
        {&ST_Get_i16r, 1, IT_Int, 128, 0},
        {&ST_Get_i32, 0, IT_Int, int32_t(0x80007f81u), 0},
        {&ST_Get_i32r, 0, IT_Int, int32_t(0x817f0080u), 0},
        {&ST_Get_i64, 1, IT_Wide, int64_t(0x3ff0000000000000), 0},
        {&ST_Get_i64r, 1, IT_Wide, int64_t(0xf03f), 0},
        {&ST_Get_f32, 1, IT_Float, 0, 0.0},  // 3f f0 00 00 read little-endian: 0x0000f03f
        {&ST_Get_f32r, 1, IT_Float, 0, 1.875},  // 0x3ff00000
        {&ST_Get_f64, 1, IT_Double, 0, 1.0},
    };
    KeepPoolScope scope;
    for (const Case& c : cases) {
        // Sixteen is the row count for every width, though 16 bytes hold just two 64-bit items.
        // The rows in the table stay within the data.
        Sequence* seq = Packed(c.type, 16, kBytes);
        Item cell;
        cell.c = Column{seq, 3};  // the position is ignored
        // GetItem reads the column from the cell and then overwrites the cell with the item, so
        // the column has to be set again before another call. The returned type says which member
        // is valid.
        ItemType got = GetItem(c.row, &cell);
        ASSERT_EQ(got, c.expect) << c.type->name << " row " << c.row;
        switch (got) {
            case IT_Int: EXPECT_EQ(cell.i, c.value) << c.type->name << " row " << c.row; break;
            case IT_Wide: EXPECT_EQ(cell.w, c.value) << c.type->name << " row " << c.row; break;
            case IT_Float:
                // An expected value of 0 means that the float itself is not compared: the
                // little-endian case reads the bits 0x0000f03f, a tiny denormal and not zero.
                if (c.real != 0) {
                    EXPECT_EQ(cell.f, static_cast<float>(c.real)) << c.type->name;
                }
                break;
            case IT_Double: EXPECT_EQ(cell.d, c.real) << c.type->name; break;
            default: break;
        }
    }
}

TEST(VectorTest, GettersReadUnalignedData) {
    KeepPoolScope scope;
    std::vector<uint8_t> bytes = {0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    Sequence* seq = Packed(&ST_Get_i64, 1, bytes);
    // Bytes 1 to 8 now form the item, which reads as 1. A getter that rounded the address down
    // would take in the leading zero byte and give 256.
    seq->data[0].p = static_cast<uint8_t*>(seq->data[0].p) + 1;  // as in a mapped file
    EXPECT_EQ(GetSeqItem(0, seq).w, 1);
    Sequence* ints = Packed(&ST_Get_i32, 2, bytes);
    ints->data[0].p = static_cast<uint8_t*>(ints->data[0].p) + 1;
    EXPECT_EQ(GetSeqItem(0, ints).i, 1);
}

TEST(VectorTest, IntPtrAndIotaVectors) {
    KeepPoolScope scope;
    int32_t* ints;
    Sequence* iv = NewIntVec(4, &ints);
    EXPECT_EQ(iv->type, &ST_Get_i32);
    // The second data slot holds the capacity in bytes: 4 items of 4 bytes.
    EXPECT_EQ(iv->data[1].i, 16);
    ints[2] = -9;
    EXPECT_EQ(GetSeqItem(2, iv).i, -9);
    // This row was not written, so it relies on the new vector being zero-filled.
    EXPECT_EQ(GetSeqItem(3, iv).i, 0);

    int64_t* ptrs;
    Sequence* pv = NewPtrVec(2, &ptrs);
    // The smallest 64-bit value shows that the item keeps its full width and sign on the way
    // through the cell.
    ptrs[1] = INT64_MIN;
    Item cell;
    cell.c = SeqAsCol(pv);
    EXPECT_EQ(GetItem(1, &cell), IT_Wide);
    EXPECT_EQ(cell.w, INT64_MIN);

    Column iota = NewIotaColumn(5);
    EXPECT_EQ(iota.pos, -1);
    EXPECT_EQ(iota.seq->count, 5);
    EXPECT_EQ(GetSeqItem(4, iota.seq).i, 4);
}

TEST(VectorTest, BufferAsIntVec) {
    KeepPoolScope scope;
    Buffer buf;
    InitBuffer(&buf);
    // The 3000 values take 12000 bytes. Each is three times its index, so a lost, repeated or
    // misplaced item shows up at its own row.
    for (int32_t k = 0; k < 3000; ++k) AddIntToBuffer(&buf, k * 3);
    Sequence* vec = BufferAsIntVec(&buf);
    ASSERT_EQ(vec->count, 3000);
    for (int k = 0; k < 3000; ++k) ASSERT_EQ(GetSeqItem(k, vec).i, k * 3);
}

// ---------------------------------------------------------------------------
// Bit vectors.

std::string Bits(Sequence* bits) {
    std::string s;
    // Bit 0 is the leftmost character. A null vector gives the empty string.
    for (int k = 0; bits && k < bits->count; ++k) s += TestBit(bits, k) ? '1' : '0';
    return s;
}

TEST(BitVectorTest, SetBitOnNoneCreatesTheVector) {
    KeepPoolScope scope;
    Sequence* bits = nullptr;
    // On a change SetBit returns the capacity in bits, here one byte; it returns 0 when the bit
    // was set already.
    EXPECT_EQ(SetBit(&bits, 0), 8);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->count, 1);
    EXPECT_EQ(bits->data[1].i, 1);
    EXPECT_EQ(SetBit(&bits, 0), 0);  // already set: nothing changes
    EXPECT_EQ(bits->count, 1);
    DropSeq(bits);  // the variable's reference
}

TEST(BitVectorTest, SetBitGrowth) {
    KeepPoolScope scope;
    struct Case {
        int initial;    // NewBitVec count
        int bit;
        int result;
        int count;
        int64_t bytes;  // capacity after
        bool replaced;
    };
    // Bit 100 needs 101 bits, which is 13 bytes or 104 bits. In the third case bit 104 needs just
    // 14 bytes, but growing 13 bytes by half gives 19.5, rounded up to 20 bytes or 160 bits.
    const Case cases[] = {
        {1, 100, 104, 101, 13, true},   // grows to room for bit 100
        {3, 5, 8, 6, 1, false},         // within capacity, beyond count
        {104, 104, 160, 105, 20, true}, // 12 * 13 bits: 1.5 times the bytes
        {16, 3, 16, 16, 2, false},      // below count
    };
    for (const Case& c : cases) {
        // The variable holds a reference of its own besides the pool's. SetBit may replace the
        // vector and give up that reference, while the pool keeps the old record readable until
        // the scope ends.
        Sequence* bits = KeepSeq(NewBitVec(c.initial));
        Sequence* old = bits;
        // Bit 0 fits in every initial size, so this call cannot replace the vector. It leaves a
        // mark that the growth below has to carry over.
        SetBit(&bits, 0);
        EXPECT_EQ(SetBit(&bits, c.bit), c.result) << c.initial << "/" << c.bit;
        EXPECT_EQ(bits->count, c.count);
        EXPECT_EQ(bits->data[1].i, c.bytes);
        EXPECT_EQ(bits != old, c.replaced);
        EXPECT_EQ(TestBit(bits, 0), 1);
        EXPECT_EQ(TestBit(bits, c.bit), 1);
        EXPECT_EQ(CountBits(bits), 2);
        if (c.replaced) {
            EXPECT_EQ(TestBit(old, 0), 1);  // readable until the entry ends
        }
        DropSeq(bits);
    }
}

TEST(BitVectorTest, TestAndClearOutsideTheVector) {
    KeepPoolScope scope;
    EXPECT_EQ(TestBit(nullptr, 0), 0);
    EXPECT_EQ(CountBits(nullptr), 0);
    ClearBit(nullptr, 3);
    Sequence* bits = NewBitVec(4);
    // Bit 4 lies inside the allocated byte but beyond the count of 4. The count is the limit, not
    // the capacity.
    EXPECT_EQ(TestBit(bits, 4), 0);
    EXPECT_EQ(TestBit(bits, -1), 0);
    ClearBit(bits, 100);  // beyond count: nothing
    // SetBit needs the address of a variable. Bit 2 is within the count, so the vector is not
    // replaced, and bits and var still name the same record.
    Sequence* var = bits;
    SetBit(&var, 2);
    ClearBit(bits, 2);
    EXPECT_EQ(Bits(bits), "0000");
    EXPECT_EQ(bits->count, 4);
}

TEST(BitVectorTest, MinBitCount) {
    KeepPoolScope scope;
    Sequence* bits = nullptr;
    // A null variable is filled in with a new vector, which is also the return value.
    Sequence* made = MinBitCount(&bits, 5);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(made, bits);
    EXPECT_EQ(Bits(bits), "00000");

    // Nine bits take two bytes, so there is room for 16. Asking for 40 below therefore needs a new
    // vector, and bit 8 must survive the copy.
    Sequence* nine = NewBitVec(9);
    Sequence* var = KeepSeq(nine);  // the variable's reference
    SetBit(&var, 8);
    EXPECT_EQ(MinBitCount(&var, 5), nine);  // count 9 is enough
    EXPECT_EQ(var->count, 9);

    // Growing past the capacity keeps the new bits clear.
    EXPECT_EQ(MinBitCount(&var, 40)->count, 40);
    EXPECT_EQ(Bits(var), "0000000010000000000000000000000000000000");
    DropSeq(bits);
    DropSeq(var);  // the reference to nine went to the pool when var grew
}

TEST(BitVectorTest, NextBitsVisitsEveryRun) {
    KeepPoolScope scope;
    struct Case {
        std::string bits;
        std::vector<std::pair<int, int>> runs;
    };
    // For "0110011" the first call finds the run at 1 of length 2, the second resumes after it and
    // finds 5 with length 2, and the third ends the walk. The last case puts single bits at the
    // start of bytes 2 and 5, with empty bytes between them.
    const Case cases[] = {
        {"0110011", {{1, 2}, {5, 2}}},
        {"", {}},
        {"0000000000000000000", {}},
        {"1", {{0, 1}}},
        {"11111111111111111", {{0, 17}}},
        {"00000000000000001000000000000000000000001", {{16, 1}, {40, 1}}},
    };
    for (const Case& c : cases) {
        Sequence* bits = nullptr;
        // The size is set first so that trailing zeros count too; SetBit alone would end the
        // vector at its last set bit.
        MinBitCount(&bits, static_cast<int>(c.bits.size()));
        for (size_t k = 0; k < c.bits.size(); ++k) {
            if (c.bits[k] == '1') SetBit(&bits, static_cast<int>(k));
        }
        std::vector<std::pair<int, int>> runs;
        // Position and length carry the state of the walk from call to call. Both start at 0, and
        // a length of 0 marks the end.
        int pos = 0, len = 0;
        while (NextBits(bits, &pos, &len) > 0) runs.emplace_back(pos, len);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(runs, c.runs) << c.bits;
        int total = 0;
        for (auto& run : c.runs) total += run.second;
        EXPECT_EQ(CountBits(bits), total) << c.bits;
        DropSeq(bits);
    }
}

TEST(BitVectorTest, SetBitRange) {
    KeepPoolScope scope;
    Sequence* bits = nullptr;
    // The arguments are a start and a length: bits 3 to 6 are set, the vector is created on the
    // way with a count of 7, and bits 0 to 2 stay clear.
    SetBitRange(&bits, 3, 4);
    EXPECT_EQ(Bits(bits), "0001111");
    DropSeq(bits);
}

// ---------------------------------------------------------------------------
// String and bytes vectors.

TEST(StringVectorTest, Layout) {
    KeepPoolScope scope;
    Sequence* strs = NewStrVec(1);
    // A length of -1 measures the string up to its NUL and stores the NUL as well. An explicit
    // length stores exactly that many bytes.
    AppendToStrVec("ab", -1, strs);
    AppendToStrVec("", -1, strs);
    EXPECT_EQ(strs->count, 2);
    FinishStrVec(strs);
    // The finished block starts with one pointer per item plus one that marks the end, followed by
    // the bytes. Two items give three pointers, and the distance from first to last is 3 + 1 = 4
    // bytes.
    auto** ptrs = static_cast<const char**>(strs->data[0].p);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(ptrs[0]),
              reinterpret_cast<const uint8_t*>(ptrs) + 3 * sizeof(char*));
    EXPECT_EQ(std::memcmp(ptrs[0], "ab\0\0", 4), 0);
    EXPECT_EQ(ptrs[2] - ptrs[0], 4);
    Item cell;
    cell.c = SeqAsCol(strs);
    EXPECT_EQ(GetItem(1, &cell), IT_String);
    EXPECT_STREQ(cell.s, "");

    // An argument of 0 makes a bytes vector, whose items carry lengths. "ab" and "" count their
    // NUL and give 3 and 1, while "xyz" cut to 2 has no NUL and gives 2.
    Sequence* bytes = NewStrVec(0);
    AppendToStrVec("ab", -1, bytes);
    AppendToStrVec("", -1, bytes);
    AppendToStrVec("xyz", 2, bytes);
    FinishStrVec(bytes);
    std::vector<int64_t> lengths;
    for (int r = 0; r < bytes->count; ++r) {
        cell.c = SeqAsCol(bytes);
        EXPECT_EQ(GetItem(r, &cell), IT_Bytes);
        lengths.push_back(cell.b.len);
    }
    EXPECT_EQ(lengths, (std::vector<int64_t>{3, 1, 2}));

    Sequence* empty = FinishStrVec(NewStrVec(1));
    EXPECT_EQ(empty->count, 0);
    auto** one = static_cast<const uint8_t**>(empty->data[0].p);
    EXPECT_EQ(one[0], reinterpret_cast<const uint8_t*>(one + 1));  // one pointer, no bytes
}

TEST(StringVectorTest, ManyItemsSpanChunks) {
    KeepPoolScope scope;
    Sequence* strs = NewStrVec(1);
    std::vector<std::string> items;
    // Lengths run from 1 to 20 characters, so item boundaries do not line up with any fixed block
    // size. The number at the end makes each item distinct.
    for (int k = 0; k < 3000; ++k) items.push_back(std::string(k % 17, 'a' + k % 26) + std::to_string(k));
    for (const std::string& s : items) AppendToStrVec(s.c_str(), -1, strs);
    FinishStrVec(strs);
    ASSERT_EQ(strs->count, 3000);
    for (int k = 0; k < 3000; ++k) ASSERT_STREQ(GetSeqItem(k, strs).s, items[k].c_str()) << k;
}

TEST(StringVectorTest, AbandonedBuildLeaksNothing) {
    KeepPoolScope scope;
    Sequence* strs = NewStrVec(1);
    // The 500 items of 22 bytes, NUL included, come to 11000 bytes held by the builder when the
    // scope closes.
    for (int k = 0; k < 500; ++k) AppendToStrVec("some longer item text", -1, strs);
    // never finished: the sanitizer build checks the builder is freed
}

// The words are static, so the pointers stay valid after the call. There is no range check: rows 0
// to 2 are the valid ones.
ItemType ConstStringGetter(int row, Item* cell) {
    static const char* const kWords[] = {"x", "", "yz"};
    cell->s = kWords[row];
    return IT_String;
}
ItemType IntGetter(int row, Item* cell) {
    cell->i = row;
    return IT_Int;
}
const SeqType kWordColumn = {"words", ConstStringGetter, 0, nullptr, IT_Nil};
const SeqType kIntColumn = {"ints", IntGetter, 0, nullptr, IT_Nil};

TEST(StringVectorTest, ForceStringColumn) {
    KeepPoolScope scope;
    // A null sequence passes through with its position unchanged.
    Column none = ForceStringColumn(nullptr, 2);
    EXPECT_EQ(none.seq, nullptr);
    EXPECT_EQ(none.pos, 2);

    Sequence* strs = FinishStrVec(NewStrVec(1));
    // A sequence that is a string vector already is returned as it is, without a copy.
    Column same = ForceStringColumn(strs, -1);
    EXPECT_EQ(same.seq, strs);

    Sequence* words = NewSequence(3, &kWordColumn, 0);
    // This column yields strings but is not a string vector, so its items are copied into a new
    // one. The result stands for a whole sequence, so its position is -1 and not the 0 passed in.
    Column forced = ForceStringColumn(words, 0);
    ASSERT_NE(forced.seq, words);
    EXPECT_EQ(forced.pos, -1);
    EXPECT_EQ(forced.seq->getter, StringGetter);
    for (int r = 0; r < 3; ++r) {
        Item cell;
        cell.c = SeqAsCol(words);
        GetItem(r, &cell);
        EXPECT_STREQ(GetSeqItem(r, forced.seq).s, cell.s) << r;
    }

    // A column without S items gives empty strings, never a bad pointer.
    Column ints = ForceStringColumn(NewSequence(2, &kIntColumn, 0), -1);
    EXPECT_STREQ(GetSeqItem(1, ints.seq).s, "");
}

// ---------------------------------------------------------------------------
// Sequence vectors.

TEST(SeqVectorTest, ElementsAndReferences) {
    KeepPoolScope scope;
    Sequence* a = NewIntVec(1);
    Sequence* elems[] = {a, nullptr};
    Sequence* vec = NewSeqVec(kSeqOfColumns, elems, 2);
    // One reference belongs to the pool and one to the vector. The null element is allowed and
    // takes none.
    EXPECT_EQ(a->refs, 2);
    EXPECT_EQ(vec->data[1].i, kSeqOfColumns);
    Item cell;
    cell.c = SeqAsCol(vec);
    EXPECT_EQ(GetItem(0, &cell), IT_Column);
    EXPECT_EQ(cell.c.seq, a);
    EXPECT_EQ(cell.c.pos, -1);

    View* view = NoColumnView(1);
    Sequence* viewElems[] = {view, nullptr};
    Sequence* views = NewSeqVec(kSeqOfViews, viewElems, 2);
    cell.c = SeqAsCol(views);
    EXPECT_EQ(GetItem(0, &cell), IT_View);
    EXPECT_EQ(cell.v, view);

    // Without an element array the three slots start out null. Elements of this kind read as Nil
    // items.
    Sequence* unread = NewSeqVec(kSeqUnread, nullptr, 3);
    cell.c = SeqAsCol(unread);
    EXPECT_EQ(GetItem(0, &cell), IT_Nil);
    EXPECT_EQ(SeqVecElems(unread)[2], nullptr);

    // Taking and dropping a reference must leave the vector alive. If its cleaner ran here, the
    // count of a would fall to 1.
    DropSeq(KeepSeq(vec));  // vec's own pool reference still holds it
    EXPECT_EQ(a->refs, 2);
}

TEST(SeqVectorTest, CleanerDropsEveryElement) {
    Sequence* a;
    {
        KeepPoolScope scope;
        // This reference outlives the scope. Inside it a has four: the pool's, this one and one
        // for each of its two places in the vector. Closing the scope drops the pool's and the
        // vector's two, which leaves 1; the null slot is skipped.
        a = KeepSeq(NewIntVec(1));
        Sequence* elems[] = {a, a, nullptr};
        NewSeqVec(kSeqOfViews, elems, 3);
    }
    EXPECT_EQ(a->refs, 1);
    DropSeq(a);
}

// ---------------------------------------------------------------------------
// Resizing.

std::vector<int32_t> Ints(Sequence* vec) {
    std::vector<int32_t> out;
    for (int r = 0; r < vec->count; ++r) out.push_back(GetSeqItem(r, vec).i);
    return out;
}

TEST(ResizeTest, InPlaceOrNew) {
    struct Case {
        int count;     // values 1..count
        int capacity;  // in items
        int pos, delta;
        std::vector<int32_t> result;
        bool fresh;
        int64_t newCapacity;
    };
    // The 3/2 in the first case is integer division: 1 * 3 + 4 = 7. That rule gives 1 * 3 + 4 = 7
    // for the 20-row insert as well, too few for 22 rows, hence 26. Removing 7 of 10 rows at row 2
    // leaves 3, below half of 10, so the vector shrinks to 5 items. A delta of 0 can shrink too: 4
    // rows are below half of 20.
    const Case cases[] = {
        {3, 3, 1, 2, {1, 0, 0, 2, 3}, true, 7},        // 3/2*3+4
        {3, 3, 0, -2, {3}, false, 3},                  // 1 is half of 3 (halved down)
        {3, 3, 1, 0, {1, 2, 3}, false, 3},
        {3, 10, 3, 4, {1, 2, 3, 0, 0, 0, 0}, false, 10},
        {2, 2, 0, 20, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, true, 26},  // count + delta + 4
        {10, 10, 2, -7, {1, 2, 10}, true, 5},          // below half: shrink to count+2
        {4, 20, 0, 0, {1, 2, 3, 4}, true, 6},
        {0, 0, 0, 1, {0}, true, 4},
    };
    for (const Case& c : cases) {
        KeepPoolScope scope;
        int32_t* values;
        Sequence* vec = NewIntVec(c.capacity, &values);
        // The vector is made at full capacity and its count lowered afterwards, which gives a
        // vector with spare room.
        vec->count = c.count;
        for (int k = 0; k < c.count; ++k) values[k] = k + 1;
        // A marker in a slot that resizing does not use: it survives a change in place and reads 0
        // in a new record.
        vec->data[2].i = 77;

        Sequence* out = ResizeSeq(vec, c.pos, c.delta, 4);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out != vec, c.fresh) << c.count << " " << c.pos << " " << c.delta;
        EXPECT_EQ(Ints(out), c.result) << c.count << " " << c.pos << " " << c.delta;
        EXPECT_EQ(out->data[1].i / 4, c.newCapacity);
        // A new record shares nothing with the old one but the values.
        EXPECT_EQ(out->data[2].i, out == vec ? 77 : 0);
        if (out != vec) {
            EXPECT_EQ(out->type, &ST_Get_i32);
            // The old record can still be examined here because the pool holds it, but its cleared
            // type shows that its data has moved on to the new one.
            EXPECT_EQ(vec->type, nullptr);  // only the record is freed
            EXPECT_EQ(out->refs, 2);        // the pool's and the caller's
            // The caller receives an extra reference only with a new record, so there is nothing
            // to drop when the vector was changed in place.
            DropSeq(out);
        }
    }
}

TEST(ResizeTest, RefusesSequencesThatOwnTheirSlots) {
    // A string vector's slots own its block and its cached lookup table; a
    // copy of the record would free them twice.
    EXPECT_DEATH(
        {
            KeepPoolScope scope;
            Sequence* vec = FinishStrVec(NewStrVec(1));
            ResizeSeq(vec, 0, 1, 8);
        },
        "owns its data slots");
}

TEST(ResizeTest, LimitsAreChecked) {
    KeepPoolScope scope;
    Sequence* vec = NewIntVec(3);
    struct Case {
        int pos, delta;
    } const cases[] = {{-1, 1}, {4, 1}, {2, -2}, {0, -4}, {0, INT32_MAX}, {3, INT32_MIN}};
    // Position 4 is past the end, and removing 2 rows at row 2 would run past the last one.
    // INT32_MAX overflows when added to the count of 3, and INT32_MIN has no positive counterpart
    // in 32 bits. A refusal returns null and leaves the count as it was.
    for (const Case& c : cases) {
        EXPECT_EQ(ResizeSeq(vec, c.pos, c.delta, 4), nullptr) << c.pos << " " << c.delta;
    }
    EXPECT_EQ(vec->count, 3);
    // Position 3 equals the count and is valid: it is where rows are appended.
    EXPECT_EQ(ResizeSeq(vec, 3, -0, 4), vec);
    // One row is left, which is not below 3 / 2 = 1, so the vector is kept in place.
    EXPECT_EQ(ResizeSeq(vec, 1, -2, 4), vec);
    EXPECT_EQ(vec->count, 1);
}

}  // namespace
