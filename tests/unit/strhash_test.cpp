// strhash_test.cpp - the string hash, hash table sizing, the probe sequence
// and the lookup table that a string vector caches.
//
// Expected hash values and probe sequences were worked out by hand from the
// hash and probe rules, not by running this code.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "strhash.h"
#include "vector.h"

namespace {

Sequence* StrVec(const std::vector<std::string>& items) {
    Sequence* vec = NewStrVec(1);
    for (const std::string& s : items) AppendToStrVec(s.c_str(), -1, vec);
    return FinishStrVec(vec);
}

std::vector<int> Probes(int32_t hash, int size, int n) {
    HashProbe probe(hash, size, HashPoly(size));
    std::vector<int> slots;
    for (int i = 0; i < n; ++i) slots.push_back(probe.Next());
    return slots;
}

TEST(StringHash, KnownValues) {
    EXPECT_EQ(StringHash("", -1), 0);
    EXPECT_EQ(StringHash("xyz", 0), 0);
    EXPECT_EQ(StringHash("a", -1), 698601184);
    EXPECT_EQ(StringHash("abc", -1), -307079773);
    EXPECT_EQ(StringHash("abc", 3), -307079773);
    EXPECT_EQ(StringHash("ab", -1), 1080305283);
    // An explicit length hashes only that many bytes, NUL bytes included.
    EXPECT_EQ(StringHash("abc", 2), StringHash("ab", -1));
    EXPECT_NE(StringHash("a\0", 2), StringHash("a", 1));
}

TEST(StringHash, HighBytesAreSigned) {
    // 0xC3 enters as -61: x = -61 * 32640, then (x * 1000003) ^ -61, then ^ 1.
    EXPECT_EQ(StringHash("\xC3", -1), -1818852286);
    const unsigned char high[] = {0xC3};
    EXPECT_EQ(StringHash(high, 1), -1818852286);
}

TEST(HashVector, Sizes) {
    KeepPoolScope pool;
    const int cases[][2] = {{0, 4},  {1, 4},   {3, 4},   {4, 8},   {6, 8},  {7, 16},
                            {12, 16}, {13, 32}, {24, 32}, {25, 64}, {-5, 4}, {3000, 4096}};
    for (const auto& c : cases) {
        Sequence* table = HashVector(c[0]);
        EXPECT_EQ(table->count, c[1]) << "entries " << c[0];
        const int32_t* slots = static_cast<const int32_t*>(table->data[0].p);
        for (int i = 0; i < table->count; ++i) ASSERT_EQ(slots[i], 0);
    }
}

TEST(HashPoly, PolynomialBySize) {
    EXPECT_EQ(HashPoly(4), 7);      // x^2 + x + 1
    EXPECT_EQ(HashPoly(8), 11);
    EXPECT_EQ(HashPoly(256), 285);  // x^8 + x^4 + x^3 + x^2 + 1
    EXPECT_EQ(HashPoly(4096), 4096 + 83);
    EXPECT_EQ(HashPoly(1 << 30), (1 << 30) + 83);
}

TEST(HashProbe, ExactSequences) {
    // h = 0: start at NOT 0 & 3 = 3, step 0 becomes the mask 3.
    EXPECT_EQ(Probes(0, 4, 8), (std::vector<int>{2, 3, 1, 0, 1, 3, 2, 3}));
    // h = -1: start 0, step (-1 ^ -1) = 0 becomes 7.
    EXPECT_EQ(Probes(-1, 8, 8), (std::vector<int>{7, 4, 5, 7, 3, 6, 4, 3}));
    EXPECT_EQ(Probes(698601184, 16, 8), (std::vector<int>{11, 6, 11, 5, 12, 10, 9, 6}));
    // A negative hash: the shift right propagates the sign.
    EXPECT_EQ(Probes(-307079773, 256, 8), (std::vector<int>{115, 161, 253, 181, 34, 252, 165, 244}));
    EXPECT_EQ(Probes(12345, 1024, 8), (std::vector<int>{516, 633, 867, 311, 223, 56, 755, 114}));
}

// Every lookup ends because a probe visits more slots before it repeats than
// a table at three quarters load can hold full.
TEST(HashProbe, VisitsMoreSlotsThanATableHoldsEntries) {
    for (int size = 4; size <= 1024; size *= 2) {
        for (int32_t h = -8 * size; h < 8 * size; ++h) {
            HashProbe probe(h, size, HashPoly(size));
            std::vector<bool> seen(size);
            int distinct = 0;
            for (int i = 0; i < 2 * (size - 1); ++i) {
                int slot = probe.Next();
                ASSERT_GE(slot, 0);
                ASSERT_LT(slot, size);
                if (!seen[slot]) {
                    seen[slot] = true;
                    ++distinct;
                }
            }
            ASSERT_GT(distinct, size * 3 / 4) << "size " << size << " hash " << h;
        }
    }
}

// Two strings whose first probe lands on the same slot of a 4-slot table.
std::pair<std::string, std::string> CollidingPair() {
    const int32_t poly = HashPoly(4);
    std::vector<std::string> seen[4];
    for (int i = 0;; ++i) {
        std::string s = std::to_string(i);
        s.insert(s.begin(), 'k');  // GCC 12 warns falsely on "k" + string at -O3
        int slot = HashProbe(StringHash(s.c_str(), -1), 4, poly).Next();
        if (!seen[slot].empty()) return {seen[slot][0], s};
        seen[slot].push_back(s);
    }
}

TEST(StringLookup, CollidingStringsAndRepeats) {
    KeepPoolScope pool;
    auto [first, second] = CollidingPair();
    ASSERT_EQ(HashProbe(StringHash(first.c_str(), -1), 4, 7).Next(),
              HashProbe(StringHash(second.c_str(), -1), 4, 7).Next());

    // Three entries fill a 4-slot table to three quarters.
    Sequence* names = StrVec({first, second, first});
    EXPECT_EQ(StringLookup(first.c_str(), names, -1), 0);  // the first of two equal strings
    EXPECT_EQ(StringLookup(second.c_str(), names, -1), 1);
    EXPECT_EQ(StringLookup("absent", names, -1), -1);

    // The table is cached in the vector, sized by HashVector, and carries its
    // polynomial; a second lookup reuses it.
    Sequence* table = names->data[2].q;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 4);
    EXPECT_EQ(table->data[2].i, 7);
    const int32_t* slots = static_cast<const int32_t*>(table->data[0].p);
    std::multiset<int32_t> entries(slots, slots + 4);
    EXPECT_EQ(entries, (std::multiset<int32_t>{0, 0, 1, 2}));  // rows 0 and 1 as 1 and 2
    EXPECT_EQ(StringLookup(second.c_str(), names, -1), 1);
    EXPECT_EQ(names->data[2].q, table);

    // A key that is absent ends at an empty slot, given as its complement.
    int k = StringHashFind("absent", table, 7, names, -1);
    ASSERT_LT(k, 0);
    EXPECT_EQ(slots[~k], 0);
}

TEST(StringLookup, EmptyAndMissingColumns) {
    KeepPoolScope pool;
    EXPECT_EQ(StringLookup("a", nullptr, -1), -1);
    EXPECT_EQ(StringLookup("a", StrVec({}), -1), -1);
    EXPECT_EQ(StringLookup("", StrVec({"x", ""}), -1), 1);
}

TEST(StringLookup, ColumnThatIsNoStringVector) {
    KeepPoolScope pool;
    // An int column has no strings: nothing matches, nothing is cached.
    int32_t* values;
    Sequence* ints = NewIntVec(3, &values);
    values[1] = 5;
    EXPECT_EQ(StringLookup("5", ints, -1), -1);
    EXPECT_EQ(ints->data[2].i, 0);
}

}  // namespace
