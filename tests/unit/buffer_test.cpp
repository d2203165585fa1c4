// buffer_test.cpp - the Buffer's inline area, its chunks and the ways of
// reading it back.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstring>
#include <vector>

#include "buffer.h"
#include "sequence.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>(k * 7 + k / 251);
    return bytes;
}

// Appends the bytes in steps of `step` (0: all at once).
void Fill(Buffer* buf, const std::vector<uint8_t>& bytes, size_t step) {
    if (step == 0) step = bytes.size() ? bytes.size() : 1;
    for (size_t at = 0; at < bytes.size(); at += step) {
        AddToBuffer(buf, bytes.data() + at, static_cast<int64_t>(std::min(step, bytes.size() - at)));
    }
}

// The piece lengths NextBuffer hands out, and the bytes they hold.
std::vector<int> Pieces(Buffer* buf, std::vector<uint8_t>* content) {
    std::vector<int> lengths;
    uint8_t* piece = nullptr;
    int len = 0;
    while (NextBuffer(buf, &piece, &len) > 0) {
        lengths.push_back(len);
        content->insert(content->end(), piece, piece + len);
    }
    return lengths;
}

// 128 bytes stay inline; the 129th moves them into a chunk; a chunk holds
// 32 moves; then a second chunk starts.
TEST(BufferTest, PiecesByTotalSize) {
    struct Case {
        size_t total;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {128, {128}},
        {129, {128, 1}},
        {256, {128, 128}},
        {4096, {3968, 128}},
        {4097, {4096, 1}},
        {4096 + 128, {4096, 128}},
        {4096 + 129, {4096, 128, 1}},
        {3 * 4096 + 5, {4096, 4096, 4096, 5}},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t{0}, size_t{1}, size_t{100}}) {
            Buffer buf;
            InitBuffer(&buf);
            std::vector<uint8_t> bytes = Pattern(c.total);
            Fill(&buf, bytes, step);
            EXPECT_EQ(BufferSize(&buf), static_cast<int64_t>(c.total));
            std::vector<uint8_t> content;
            EXPECT_EQ(Pieces(&buf, &content), c.pieces) << c.total << " step " << step;
            EXPECT_EQ(content, bytes) << c.total << " step " << step;
            EXPECT_EQ(buf.chunks, nullptr);  // freed as the iteration passed them
            ReleaseBuffer(&buf, 0);
        }
    }
}

TEST(BufferTest, NonPositiveCountsAppendNothing) {
    Buffer buf;
    InitBuffer(&buf);
    AddToBuffer(&buf, "abc", 0);
    AddToBuffer(&buf, "abc", -5);
    EXPECT_EQ(BufferSize(&buf), 0);
}

TEST(BufferTest, InlineContentIsReturnedInPlace) {
    Buffer buf;
    InitBuffer(&buf);
    std::vector<uint8_t> bytes = Pattern(128);
    Fill(&buf, bytes, 0);
    EXPECT_EQ(BufferAsPtr(&buf, 1), buf.area);
    EXPECT_EQ(std::memcmp(buf.area, bytes.data(), 128), 0);
    ReleaseBuffer(&buf, 0);

    // Without allowInline a copy is made, even of nothing.
    Buffer empty;
    InitBuffer(&empty);
    EXPECT_EQ(BufferAsPtr(&empty, 1), empty.area);
    uint8_t* flat = BufferAsPtr(&empty, 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_NE(flat, empty.area);
    EXPECT_EQ(BufferAsPtr(&empty, 0), flat);  // made once
    ReleaseBuffer(&empty, 0);
    EXPECT_EQ(empty.flat, nullptr);
}

TEST(BufferTest, FlatCopyOfChunkedContent) {
    for (size_t total : {size_t{50}, size_t{129}, size_t{10000}}) {
        Buffer buf;
        InitBuffer(&buf);
        std::vector<uint8_t> bytes = Pattern(total);
        Fill(&buf, bytes, 33);
        uint8_t* flat = BufferAsPtr(&buf, 1);
        if (total > 128) {
            EXPECT_NE(flat, buf.area);
        }
        EXPECT_EQ(std::memcmp(flat, bytes.data(), total), 0) << total;
        ReleaseBuffer(&buf, 1);  // the caller takes the flat copy
        if (flat != buf.area) FreeBlock(flat);
    }
}

TEST(BufferTest, ReleaseAfterPartialRead) {
    Buffer buf;
    InitBuffer(&buf);
    Fill(&buf, Pattern(20000), 0);
    uint8_t* piece = nullptr;
    int len = 0;
    EXPECT_EQ(NextBuffer(&buf, &piece, &len), 4096);
    EXPECT_EQ(NextBuffer(&buf, &piece, &len), 4096);
    ReleaseBuffer(&buf, 0);  // the sanitizer build checks that no chunk leaks
    ReleaseBuffer(&buf, 0);  // and that a second release is harmless
    EXPECT_EQ(buf.chunks, nullptr);
}

TEST(BufferTest, InlineAppendHelpers) {
    Buffer buf;
    InitBuffer(&buf);
    for (int32_t k = 0; k < 1000; ++k) AddIntToBuffer(&buf, k);
    std::vector<uint8_t> content;
    std::vector<int> pieces = Pieces(&buf, &content);
    ASSERT_EQ(content.size(), 4000u);
    for (int32_t k = 0; k < 1000; ++k) {
        int32_t v;
        std::memcpy(&v, content.data() + 4 * k, 4);
        ASSERT_EQ(v, k);
    }
    for (int len : pieces) EXPECT_EQ(len % 4, 0);  // no int straddles a piece
    ReleaseBuffer(&buf, 0);
}

}  // namespace
