// liststring.cpp - the string form of a Tcl list written straight into one
// block: elements quoted by Tcl's own element scanner and converter, ints
// and doubles formatted here as Tcl formats them.
//
// Invariant: the block always has room for the bytes written plus a NUL,
// and never grows past what a Tcl value can hold (INT_MAX bytes; beyond,
// Tcl_Panic, as Tcl itself does for a list string that long).
#include "liststring.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

void TooLong() { Tcl_Panic("max size for a Tcl value (%d bytes) exceeded", INT_MAX); }

// True while tcl_precision is 0, told by what Tcl_PrintDouble makes of two
// values whose shortest forms need 16 and 17 digits: every other precision
// writes one of them differently.
bool PrecisionIsShortest() {
    char third[TCL_DOUBLE_SPACE], sum[TCL_DOUBLE_SPACE];
    volatile double a = 0.1, b = 0.2;  // computed at run time, as the probe means
    Tcl_PrintDouble(nullptr, 1.0 / 3.0, third);
    Tcl_PrintDouble(nullptr, a + b, sum);
    return std::strcmp(third, "0.3333333333333333") == 0 && std::strcmp(sum, "0.30000000000000004") == 0;
}

}  // namespace

namespace {

// Bytes that never make Tcl quote a list element, wherever they stand in it:
// all but white space, the NUL, and " # $ ; [ \ ] { }.
constexpr bool IsPlainByte(unsigned char c) {
    switch (c) {
        case 0: case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case '"': case '#': case '$': case ';': case '[': case '\\': case ']': case '{': case '}':
            return false;
        default:
            return true;
    }
}
constexpr auto kPlainBytes = [] {
    struct Table {
        bool plain[256];
    } table{};
    for (int c = 0; c < 256; ++c) table.plain[c] = IsPlainByte(static_cast<unsigned char>(c));
    return table;
}();

// An element that Tcl writes as it is: not empty, every byte plain.
bool NeedsNoQuoting(const char* text, int64_t length) {
    if (length == 0) return false;
    for (int64_t k = 0; k < length; ++k) {
        if (!kPlainBytes.plain[static_cast<unsigned char>(text[k])]) return false;
    }
    return true;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// Decimals of at most this many digits read back as distinct doubles.
constexpr double kUniqueDigitsBound = 1e15;

// The shortest digits of a non-negative finite double and the decimal
// exponent of the first one.  A value that is m / 10^d for an integer m of
// at most 15 digits and d < 10, exactly as a double division gives it,
// reads back from those digits; since decimals of at most 15 digits read
// back as distinct doubles, they are the shortest ones (once trailing zeros
// go).  Any other value takes the general shortest conversion.
int ShortestDigits(double magnitude, char* digits, int* exponent) {
    // Such a value times 10^9, when that is below 10^15, lies within a few
    // units of its last place of an integer; most others do not, and skip
    // the search.
    double scaled9 = magnitude * kPowersOfTen[9];
    bool search = scaled9 >= kUniqueDigitsBound ||
                  std::fabs(scaled9 - static_cast<double>(static_cast<int64_t>(scaled9 + 0.5))) <=
                      scaled9 * 0x1p-50 + 0x1p-50;
    for (int d = 0; d < 10 && search; ++d) {
        double scaled = magnitude * kPowersOfTen[d];
        if (scaled >= kUniqueDigitsBound) break;
        if (scaled != static_cast<double>(static_cast<int64_t>(scaled)) || scaled / kPowersOfTen[d] != magnitude) {
            continue;
        }
        int n = static_cast<int>(std::to_chars(digits, digits + 20, static_cast<int64_t>(scaled)).ptr - digits);
        *exponent = n - 1 - d;
        while (n > 1 && digits[n - 1] == '0') --n;
        return n;
    }
    // "d.ddde+XX" (or "de+XX"): its digits, and the exponent, which has two
    // or three digits.
    char sci[32];
    char* end = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific).ptr;
    const char* e = end[-4] == 'e' ? end - 4 : end - 5;
    int n = 1;
    digits[0] = sci[0];
    if (e > sci + 1) {
        n += static_cast<int>(e - sci - 2);
        std::memcpy(digits + 1, sci + 2, static_cast<size_t>(n - 1));
    }
    int value = 0;
    for (const char* p = e + 2; p < end; ++p) value = value * 10 + (*p - '0');
    *exponent = e[1] == '-' ? -value : value;
    return n;
}

}  // namespace

int FormatShortestDouble(double value, char* dst) {
    char* out = dst;
    if (std::signbit(value)) *out++ = '-';
    char digits[24];
    int exponent;
    int ndigits = ShortestDigits(std::fabs(value), digits, &exponent);

    if (exponent < -4 || exponent > 16) {
        // d.ddde+X, the exponent without leading zeros.
        *out++ = digits[0];
        if (ndigits > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<size_t>(ndigits - 1));
            out += ndigits - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        out = std::to_chars(out, out + 4, exponent < 0 ? -exponent : exponent).ptr;
        return static_cast<int>(out - dst);
    }
    if (exponent < 0) {
        // 0.000ddd
        *out++ = '0';
        *out++ = '.';
        for (int k = -1; k > exponent; --k) *out++ = '0';
        std::memcpy(out, digits, static_cast<size_t>(ndigits));
        out += ndigits;
        return static_cast<int>(out - dst);
    }
    // ddd.ddd, with zeros up to the point and ".0" when nothing follows it.
    int whole = exponent + 1;
    for (int k = 0; k < whole; ++k) *out++ = k < ndigits ? digits[k] : '0';
    *out++ = '.';
    if (ndigits > whole) {
        std::memcpy(out, digits + whole, static_cast<size_t>(ndigits - whole));
        out += ndigits - whole;
    } else {
        *out++ = '0';
    }
    return static_cast<int>(out - dst);
}

ListStringWriter::ListStringWriter(int64_t sizeHint) {
    capacity_ = sizeHint < 64 ? 64 : sizeHint;
    if (capacity_ > INT_MAX) capacity_ = INT_MAX;
    block_ = Tcl_Alloc(static_cast<unsigned>(capacity_));
}

ListStringWriter::~ListStringWriter() {
    if (block_) Tcl_Free(block_);
    if (scratch_) Tcl_Free(scratch_);
    if (bytes_) Tcl_Free(bytes_);
}

char* ListStringWriter::Room(int64_t n) {
    int64_t separator = first_ ? 0 : 1;
    int64_t needed = length_ + separator + n + 1;  // and the NUL
    if (needed > INT_MAX) TooLong();
    if (needed > capacity_) {
        int64_t grown = capacity_ * 2;
        if (grown < needed) grown = needed;
        if (grown > INT_MAX) grown = INT_MAX;
        block_ = Tcl_Realloc(block_, static_cast<unsigned>(grown));
        capacity_ = grown;
    }
    if (!first_) block_[length_++] = ' ';
    first_ = false;
    return block_ + length_;
}

void ListStringWriter::AddElement(const char* text, int64_t length) {
    if (length > INT_MAX) TooLong();
    if (NeedsNoQuoting(text, length)) {
        std::memcpy(Room(length), text, static_cast<size_t>(length));
        length_ += length;
        return;
    }
    // A "#" leads an element that needs quoting only at the list's start.
    // Tcl's scanner takes every leading "#" for one that does, so past the
    // start it scans the element with a plain byte in its place.
    int hash = first_ ? 0 : TCL_DONT_QUOTE_HASH;
    int flags = 0;
    int need;
    if (hash && length > 0 && text[0] == '#') {
        char* copy = Scratch(length);
        std::memcpy(copy, text, static_cast<size_t>(length));
        copy[0] = 'a';
        need = Tcl_ScanCountedElement(copy, static_cast<int>(length), &flags);
    } else {
        need = Tcl_ScanCountedElement(text, static_cast<int>(length), &flags);
    }
    char* at = Room(need);
    length_ += Tcl_ConvertCountedElement(text, static_cast<int>(length), at, flags | hash);
}

char* ListStringWriter::Scratch(int64_t size) {
    if (size > scratchSize_) {
        scratch_ = Tcl_Realloc(scratch_, static_cast<unsigned>(size));
        scratchSize_ = size;
    }
    return scratch_;
}

void ListStringWriter::AddString(const char* text) {
    // One pass finds the end and whether any byte needs quoting.
    const char* p = text;
    while (kPlainBytes.plain[static_cast<unsigned char>(*p)]) ++p;  // the NUL is not plain
    if (*p == '\0' && p > text) {
        int64_t length = p - text;
        if (length > INT_MAX) TooLong();
        std::memcpy(Room(length), text, static_cast<size_t>(length));
        length_ += length;
        return;
    }
    AddElement(text, static_cast<int64_t>(p - text) + static_cast<int64_t>(std::strlen(p)));
}

void ListStringWriter::AddInt(int64_t value) {
    char* at = Room(20);  // digits and sign never need quoting
    length_ += std::to_chars(at, at + 20, value).ptr - at;
}

void ListStringWriter::AddDouble(double value) {
    if (precision_ < 0) precision_ = PrecisionIsShortest();
    if (precision_ && std::isfinite(value)) {
        length_ += FormatShortestDouble(value, Room(TCL_DOUBLE_SPACE));  // never quoted
        return;
    }
    char text[TCL_DOUBLE_SPACE];
    Tcl_PrintDouble(nullptr, value, text);
    AddElement(text, static_cast<int64_t>(std::strlen(text)));
}

void ListStringWriter::AddBytes(const uint8_t* bytes, int64_t length) {
    if (length > INT_MAX / 2) TooLong();
    // The string goes to the element bytes, not the scratch AddElement uses.
    int64_t size = 2 * length + 1;
    if (size > bytesSize_) {
        bytes_ = Tcl_Realloc(bytes_, static_cast<unsigned>(size));
        bytesSize_ = size;
    }
    char* out = bytes_;
    for (int64_t k = 0; k < length; ++k) {
        uint8_t b = bytes[k];
        if (b != 0 && b < 0x80) {
            *out++ = static_cast<char>(b);
        } else {
            *out++ = static_cast<char>(0xC0 | (b >> 6));
            *out++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    AddElement(bytes_, out - bytes_);
}

void ListStringWriter::GiveTo(Tcl_Obj* obj) {
    // A block much larger than its string is made to fit.
    if (capacity_ - length_ > 4096 && capacity_ > 2 * (length_ + 1)) {
        block_ = Tcl_Realloc(block_, static_cast<unsigned>(length_ + 1));
    }
    block_[length_] = '\0';
    obj->bytes = block_;
    obj->length = static_cast<int>(length_);
    block_ = nullptr;
    length_ = capacity_ = 0;
    first_ = true;
}
