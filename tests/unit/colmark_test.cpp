// colmark_test.cpp - the Colmark header and tail for sizes that the Tcl
// tests cannot reach: what the writer puts in the tail locates the same
// database and table of contents for the reader, on both sides of 2 GiB.
#include <gtest/gtest.h>

#include "colmark.h"

namespace {

struct Layout {
    int64_t total;
    int64_t toc;
};

TEST(ColmarkTail, WriterAndReaderAgreeOnSizeAndToc) {
    const Layout cases[] = {
        {27, 8},
        {46, 13},
        {(int64_t{1} << 31) - 16, 100},
        {(int64_t{1} << 31) + 16, 0x7FFFFFF0},          // TOC below the last 2^31 boundary
        {(int64_t{1} << 31) + 4096, (int64_t{1} << 31) + 16},
        {(int64_t{5} << 30) + 32, (int64_t{1} << 32) - 48},  // TOC straddles 2^32
        {(int64_t{5} << 30) + 32, (int64_t{5} << 30) - 64},
        {(int64_t{1} << 40) + 64, (int64_t{1} << 40) - 0x7FFFFF00},
    };
    for (const Layout& c : cases) {
        ColmarkTail t = MakeTail(c.total, c.toc, false);
        int64_t size, toc;
        LocateByTail(t, &size, &toc);
        EXPECT_EQ(size, c.total) << c.total;
        EXPECT_EQ(toc, c.toc) << c.total;
        EXPECT_EQ(t.w0 >> 24, kTailMarker);
    }
}

TEST(ColmarkTail, LargeFormHeader) {
    uint8_t header[kHeaderSize] = {'J', 'L', 0x1A, 0, 0, 0, 0, 0};
    PutHeaderLength(header, 46);
    EXPECT_EQ(header[3], 0);
    EXPECT_EQ(header[7], 46);
    int64_t total = (int64_t{1} << 37) + 0x1230;
    PutHeaderLength(header, total);
    EXPECT_EQ(header[3], 0x80 | 2);
    uint32_t stored = (uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) | (uint32_t{header[6]} << 8) | header[7];
    EXPECT_EQ(stored, static_cast<uint32_t>(total >> 4));
}

TEST(ColmarkTail, PlainAndChangeSetFlags) {
    EXPECT_EQ(MakeTail(46, 13, false).w2, 0x80000000u + 17);
    EXPECT_EQ(MakeTail(46, 13, true).w2, 0x90000000u + 17);
    EXPECT_EQ(MakeTail(int64_t{1} << 31, 16, false).w3, 0x80000010u);
}

}  // namespace
