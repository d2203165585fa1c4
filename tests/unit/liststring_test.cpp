// liststring_test.cpp - the list string written in one block is byte for
// byte the one Tcl writes for a list of the same element values: doubles as
// Tcl_PrintDouble prints them, strings and byte arrays quoted as Tcl quotes
// list elements.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "liststring.h"

namespace {

// Tcl's own string of a list of the given element values (consumed).
std::string TclListString(const std::vector<Tcl_Obj*>& elems) {
    // The list takes the only reference to each new element, so releasing it at the end frees the
    // elements too; the text is copied out before that.
    Tcl_Obj* list = Tcl_NewListObj(static_cast<int>(elems.size()), elems.data());
    Tcl_IncrRefCount(list);
    int len;
    const char* text = Tcl_GetStringFromObj(list, &len);
    std::string s(text, static_cast<size_t>(len));
    Tcl_DecrRefCount(list);
    return s;
}

// The writer's string, through a Tcl value as a column value gets it.
std::string Written(ListStringWriter* out) {
    Tcl_Obj* obj = Tcl_NewObj();
    Tcl_IncrRefCount(obj);
    // A new object starts with a valid empty string. Dropping it gives GiveTo a value without a
    // string, and bytes and length are then read directly to see exactly what it stored.
    Tcl_InvalidateStringRep(obj);
    out->GiveTo(obj);
    std::string s(obj->bytes, static_cast<size_t>(obj->length));
    Tcl_DecrRefCount(obj);
    return s;
}

// With no interpreter passed, Tcl_PrintDouble still follows the current tcl_precision, which the
// last test in this file depends on.
std::string Printed(double v) {
    char text[TCL_DOUBLE_SPACE];
    Tcl_PrintDouble(nullptr, v, text);
    return text;
}

// The text is built from the returned length, so nothing here depends on the formatter writing a
// terminating zero.
std::string Shortest(double v) {
    char text[TCL_DOUBLE_SPACE];
    int n = FormatShortestDouble(v, text);
    return std::string(text, static_cast<size_t>(n));
}

TEST(ListStringTest, DoublesAsTclPrintsThem) {
    // 9007199254740993 is 2^53 + 1, which no double holds: the literal rounds to 9007199254740992,
    // so both must print alike. 5e-324 is the smallest subnormal and 2.2250738585072014e-308 the
    // smallest normal double.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.2 + 0.1, 1.0 / 3, 2.0 / 3, 0.7, 1.5, 123456.25,
                                  5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(), 9007199254740992.0, 9007199254740993.0,
                                  123456789012345678.0, 1e21, 1e22, 1e23, 999999999999999.9, 0.30000000000000004};
    // Around the switch between fixed and exponent forms.
    for (int e = -8; e <= 20; ++e) {
        // The two nextafter calls give the doubles directly below and above the power of ten,
        // where the digit count and the exponent are easiest to get wrong.
        double p = std::pow(10.0, e);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 1.5 * p, 9.999999 * p}) {
            values.push_back(v);
        }
    }
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(17);
    for (int k = 0; k < 200000; ++k) {
        // Any finite bit pattern, and short decimals of every scale.
        uint64_t bits = random();
        // Patterns that turn out to be infinities or NaN are skipped here;
        // NumbersAndBytesAsTheirTclValues covers those.
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        // The random modulus varies the number of digits and the divisor, 10^-5 to 10^19, varies
        // the scale. A shift of 10 leaves at most 1023, which over 10^3 gives a decimal such as
        // 0.517.
        int64_t m = static_cast<int64_t>(random() % 100000000000000000);
        values.push_back(static_cast<double>(m % (int64_t{1} << (random() % 60))) /
                         std::pow(10.0, static_cast<int>(random() % 25) - 5));
        values.push_back(static_cast<double>(random() % 100000) / 100.0);
        // Widening shows the float's rounding error as extra digits: 10 / 100.0f becomes
        // 0.10000000149011612, not 0.1.
        values.push_back(static_cast<float>(random() % 100000) / 100.0f);  // a float, widened
    }
    int shown = 0;
    for (double v : values) {
        // The counter goes up on every mismatch but only the first ten are reported, so the final
        // check still shows the full number of mismatches.
        if (Shortest(v) != Printed(v) && shown++ < 10) {
            ADD_FAILURE() << "value " << Printed(v) << " written as " << Shortest(v);
        }
    }
    EXPECT_EQ(shown, 0);
}

TEST(ListStringTest, ElementsQuotedAsTclQuotesThem) {
    // Every byte that may be special, at the start, inside and alone; with
    // the first element and after it.
    std::vector<std::string> texts = {"", "a", "#", "#a", "a#", "{", "}", "{a}", "a{", "\"a", "a\"", "[x]", "$x",
                                      "a b", "a;b", "\\", "a\\", "\\n", "x\x01y", "caf\xc3\xa9", "\t", "a\nb",
                                      "{#}", "#{", "}{", "{{}", "a]", "\x7f", "\xc0\x80"};
    std::mt19937_64 random(3);
    const char pool[] = "ab #{}[]$;\\\"\t\n\r\x01\x7f\xc3\xa9x";
    for (int k = 0; k < 20000; ++k) {
        std::string t;
        // Lengths run from 0 to 5. The index leaves out the literal's terminating zero, and the
        // two bytes of the accented letter are drawn separately, so broken UTF-8 sequences occur
        // as well.
        size_t n = random() % 6;
        for (size_t j = 0; j < n; ++j) t += pool[random() % (sizeof pool - 1)];
        texts.push_back(t);
    }
    // Position matters because a leading # is quoted only in the first element. In groups of
    // three, "#" at index 2 is a third element and "#a" at index 3 a first one.
    for (size_t start = 0; start + 3 <= texts.size(); start += 3) {
        ListStringWriter out(0);
        std::vector<Tcl_Obj*> elems;
        for (size_t k = start; k < start + 3; ++k) {
            // Odd indexes go through AddString and the others through AddElement. As groups
            // advance by three, each call meets every position in the list. A text with a zero
            // byte would be cut short by c_str, so it would take the counted call.
            if (texts[k].find('\0') == std::string::npos && k % 2) {
                out.AddString(texts[k].c_str());
            } else {
                out.AddElement(texts[k].data(), static_cast<int64_t>(texts[k].size()));
            }
            elems.push_back(Tcl_NewStringObj(texts[k].data(), static_cast<int>(texts[k].size())));
        }
        ASSERT_EQ(Written(&out), TclListString(elems)) << "elements from " << start;
    }
}

TEST(ListStringTest, NumbersAndBytesAsTheirTclValues) {
    ListStringWriter out(0);
    std::vector<Tcl_Obj*> elems;
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{INT32_MAX}, int64_t{INT32_MIN}, INT64_MAX, INT64_MIN}) {
        out.AddInt(v);
        elems.push_back(Tcl_NewWideIntObj(v));
    }
    for (double v : {0.5, -2.0, 1e300, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), std::nan("")}) {
        out.AddDouble(v);
        elems.push_back(Tcl_NewDoubleObj(v));
    }
    // Tcl's string of a byte array has one character per byte, so zero and bytes from 0x80 up each
    // take two bytes of UTF-8: 0xff becomes C3 BF. The lengths cover an empty array, a lone zero
    // byte and the whole set.
    const unsigned char bytes[] = {0, 'a', ' ', '{', 0x80, 0xff, '#', '\\'};
    for (size_t n : {size_t{0}, size_t{1}, sizeof bytes}) {
        out.AddBytes(bytes, static_cast<int64_t>(n));
        elems.push_back(Tcl_NewByteArrayObj(bytes, static_cast<int>(n)));
    }
    out.AddBytes(bytes + 6, 2);  // "#\\" after the first element
    elems.push_back(Tcl_NewByteArrayObj(bytes + 6, 2));
    EXPECT_EQ(Written(&out), TclListString(elems));
}

TEST(ListStringTest, AnEmptyListAndAFirstHash) {
    ListStringWriter none(0);
    EXPECT_EQ(Written(&none), "");
    ListStringWriter hash(0);
    const unsigned char h[] = {'#'};
    hash.AddBytes(h, 1);
    hash.AddBytes(h, 1);
    // A list may be evaluated as a command, where a leading # would start a comment; hence the
    // braces on the first element and none on the second.
    EXPECT_EQ(Written(&hash), "{#} #");
}

TEST(ListStringTest, AnotherPrecisionIsTclsOwn) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    // Setting the variable in this interpreter also affects Tcl_PrintDouble calls made without
    // one, so the writer and Printed see the same precision.
    Tcl_Eval(interp, "set tcl_precision 12");
    ListStringWriter out(0);
    out.AddDouble(1.0 / 3);
    out.AddDouble(0.5);
    EXPECT_EQ(Written(&out), Printed(1.0 / 3) + " " + Printed(0.5));
    // Without this check the comparison above could pass with the precision unchanged on both
    // sides.
    EXPECT_EQ(Printed(1.0 / 3), "0.333333333333");
    // The setting outlives the interpreter, so it must go back to 0 before the deletion, or later
    // tests in the same thread would print 12 digits.
    Tcl_Eval(interp, "set tcl_precision 0");
    Tcl_DeleteInterp(interp);
}

}  // namespace
