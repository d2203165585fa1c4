// view_test.cpp - the bounds of the structure description parser and the
// meta-view shape test, which Tcl cannot reach exactly: Tcl strings always
// end in a NUL, so an over-read there goes unnoticed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "strhash.h"
#include "vector.h"
#include "view.h"

namespace {

// Parses text from a heap block of exactly its length (no NUL after it), so
// the sanitizer build catches any read past the end.
View* ParseExact(const std::string& text, size_t* read) {
    std::unique_ptr<char[]> block(new char[text.size() ? text.size() : 1]);
    std::memcpy(block.get(), text.data(), text.size());
    const char* pos = block.get();
    View* meta = DescAsMeta(&pos, block.get() + text.size());
    *read = static_cast<size_t>(pos - block.get());
    return meta;
}

std::string Desc(View* meta) {
    Buffer buf;
    InitBuffer(&buf);
    MetaAsDesc(meta, &buf);
    std::string text(reinterpret_cast<char*>(BufferAsPtr(&buf, 1)), BufferSize(&buf));
    ReleaseBuffer(&buf, 0);
    return text;
}

TEST(DescAsMeta, NeverReadsPastTheEnd) {
    KeepPoolScope pool;
    const struct {
        const char* text;
        size_t read;       // bytes read; ignored when refused
        const char* desc;  // nullptr: refused
    } cases[] = {
        {"", 0, ""},
        {"a", 1, "a:S"},
        {"a,", 2, "a:S"},
        {"a[b:I", 5, "a[b:I]"},
        {"x[", 2, "x:V"},
        {"a:I]", 3, "a:I"},
        {"a:IX", 3, "a:I"},
        {"a[b:IX,c:S", 10, "a[b:I],c:S"},
        {"a:", 0, nullptr},
        {"a,b:", 0, nullptr},
        {"a[b:", 0, nullptr},
    };
    for (const auto& c : cases) {
        size_t read = 0;
        View* meta = ParseExact(c.text, &read);
        if (!c.desc) {
            EXPECT_EQ(meta, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(meta, nullptr) << c.text;
        EXPECT_EQ(read, c.read) << c.text;
        EXPECT_EQ(Desc(meta), c.desc) << c.text;
    }
}

TEST(DescAsMeta, StopsAtANulInsideTheText) {
    KeepPoolScope pool;
    size_t read = 0;
    View* meta = ParseExact(std::string("a:I\0b:S", 7), &read);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(Desc(meta), "a:I");
}

TEST(DescAsMeta, RefusesNestingTooDeep) {
    KeepPoolScope pool;
    size_t read = 0;
    EXPECT_NE(ParseExact(std::string(999, '['), &read), nullptr);  // 1000 levels
    EXPECT_EQ(ParseExact(std::string(1000, '['), &read), nullptr);
}

TEST(NewView, RefusesViewsOfAnotherShape) {
    KeepPoolScope pool;
    EXPECT_EQ(NewView(nullptr), nullptr);
    EXPECT_EQ(NewView(NoColumnView(5)), nullptr);
    View* meta = DescToMeta("name:S,type:S,subv:V");
    ASSERT_NE(meta, nullptr);
    // A view of the meta shape serves as a meta view; one typed otherwise
    // does not.
    View* rows = NewView(meta);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(IsMetaShaped(rows));
    EXPECT_FALSE(IsMetaShaped(NewView(DescToMeta("name:S,type:I,subv:V"))));
    EXPECT_FALSE(IsMetaShaped(NewView(DescToMeta("name:S,type:S,subv:V,x:S"))));
    EXPECT_FALSE(IsMetaShaped(NewView(DescToMeta("name:S,type:S"))));

    // Columns of unequal length: refused, not read.
    const char* names[] = {"a", "b"};
    Sequence* nameVec = NewStrVec(1);
    for (const char* s : names) AppendToStrVec(s, -1, nameVec);
    SetViewSeq(rows, 0, FinishStrVec(nameVec));
    Sequence* typeVec = NewStrVec(1);
    AppendToStrVec("I", -1, typeVec);
    SetViewSeq(rows, 1, FinishStrVec(typeVec));
    Sequence* empty = EmptyMetaView();
    SetViewSeq(rows, 2, NewSeqVec(kSeqOfViews, &empty, 1));
    EXPECT_FALSE(IsMetaShaped(rows));
    EXPECT_EQ(MetaRows(rows), 0);
    EXPECT_EQ(NewView(rows), nullptr);
}

// S items served by a getter of its own: a names column that is no string
// vector, as a mapped file's is.
const char* const kServedNames[] = {"p", "q"};
ItemType ServedNameGetter(int row, Item* cell) {
    cell->s = kServedNames[row];
    return IT_String;
}
const SeqType kServedNames_ = {"served", ServedNameGetter, 0, nullptr, IT_Nil};

TEST(NewView, DescribesByACopyWhoseNamesAreAStringVector) {
    KeepPoolScope pool;
    View* meta = NewView(MetaMetaView());
    SetViewSeq(meta, 0, NewSequence(2, &kServedNames_, 0));
    View* two = DescToMeta("a:I,b:S");
    SetViewCol(meta, 1, ViewCols(two)[1]);
    SetViewCol(meta, 2, ViewCols(two)[2]);

    View* view = NewView(meta);
    ASSERT_NE(view, nullptr);
    View* copy = ViewMeta(view);
    EXPECT_NE(copy, meta);
    EXPECT_EQ(ViewCols(copy)[0].seq->getter, StringGetter);
    EXPECT_EQ(ViewCols(copy)[1].seq, ViewCols(meta)[1].seq);  // shared, not copied
    EXPECT_EQ(ViewCols(copy)[2].seq, ViewCols(meta)[2].seq);
    EXPECT_EQ(Desc(copy), "p:I,q:S");
    EXPECT_EQ(ViewTypes(view)[0], IT_Int);
    EXPECT_EQ(ViewTypes(view)[1], IT_String);
    EXPECT_EQ(StringLookup("q", ViewCols(copy)[0].seq, ViewCols(copy)[0].pos), 1);
}

TEST(EmptyMetaView, DescribesItselfAndViewsWithoutColumns) {
    KeepPoolScope pool;
    View* empty = EmptyMetaView();
    View* mm = MetaMetaView();
    EXPECT_EQ(EmptyMetaView(), empty);
    EXPECT_EQ(ViewMeta(mm), mm);
    EXPECT_TRUE(IsMetaShaped(mm));
    EXPECT_TRUE(IsMetaShaped(empty));
    EXPECT_EQ(MetaRows(empty), 0);
    EXPECT_EQ(Desc(mm), "name:S,type:S,subv:V");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MetaSubview(mm, i), empty);
}

}  // namespace
