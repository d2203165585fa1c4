// liststring.h - the string form of a Tcl list written straight into one
// block, element by element, without a Tcl value per element.
//
// Invariant: the bytes written are exactly those Tcl writes for a list of
// the same elements (Tcl_NewListObj, then its string): each element quoted
// as a list element needs it, a leading "#" quoted only in the first one,
// one blank between elements; numbers in the form Tcl gives an int, a wide
// int, a double or a byte array.  Column values use it for their string
// form (values.cpp), the one Tcl makes a list from when a script walks them.
#pragma once

#include <tcl.h>

#include <cstdint>

class ListStringWriter {
  public:
    // sizeHint: the bytes expected, for the first allocation.
    explicit ListStringWriter(int64_t sizeHint);
    ~ListStringWriter();
    ListStringWriter(const ListStringWriter&) = delete;
    ListStringWriter& operator=(const ListStringWriter&) = delete;

    // One element given by its string.
    void AddElement(const char* text, int64_t length);
    // One element given by a NUL-terminated string.
    void AddString(const char* text);
    // One element of an int or wide int value.
    void AddInt(int64_t value);
    // One element of a double value (a float is written widened).
    void AddDouble(double value);
    // One element of a byte array value: its string is every byte as the
    // character of that code, in Tcl's UTF-8 (the NUL byte as C0 80).
    void AddBytes(const uint8_t* bytes, int64_t length);

    // Hands the string over as obj's string form; the writer is empty then.
    void GiveTo(Tcl_Obj* obj);

  private:
    // Room for n more bytes after the separator that the next element needs;
    // returns where the element starts.
    char* Room(int64_t n);

    char* block_ = nullptr;
    int64_t length_ = 0;    // bytes written
    int64_t capacity_ = 0;  // bytes allocated
    bool first_ = true;     // no element written yet
    int precision_ = -1;    // whether tcl_precision is 0: unknown (-1), 1 yes, 0 no
    // Room of at least `size` bytes in the scratch block.
    char* Scratch(int64_t size);

    char* scratch_ = nullptr;  // an element as the scanner is to see it
    int64_t scratchSize_ = 0;
    char* bytes_ = nullptr;    // a byte array's string
    int64_t bytesSize_ = 0;
};

// Writes what Tcl_PrintDouble writes for a finite double while tcl_precision
// is 0 (the shortest digits that read back as the value) into dst, which has
// room for TCL_DOUBLE_SPACE bytes; returns the length, without a NUL.
int FormatShortestDouble(double value, char* dst);
