// cmdwords.h - the word array of one command that the engine builds to run:
// up to nine words on the stack, more from the heap.  The caller holds
// every word for as long as the array is used.
#pragma once

#include <tcl.h>

#include "alloc.h"

class CommandWords {
  public:
    // n words, the first given, the rest to be set with at().
    explicit CommandWords(int n)
        : words_(n <= kInline ? inline_ : static_cast<Tcl_Obj**>(AllocBlock(n * sizeof(Tcl_Obj*)))) {}
    // first, then the n given words.
    CommandWords(Tcl_Obj* first, int n, Tcl_Obj* const* rest) : CommandWords(n + 1) {
        words_[0] = first;
        for (int k = 0; k < n; ++k) words_[k + 1] = rest[k];
    }
    ~CommandWords() {
        if (words_ != inline_) FreeBlock(words_);
    }
    CommandWords(const CommandWords&) = delete;
    CommandWords& operator=(const CommandWords&) = delete;
    Tcl_Obj*& at(int k) { return words_[k]; }
    Tcl_Obj** get() { return words_; }

  private:
    static constexpr int kInline = 9;
    Tcl_Obj* inline_[kInline];
    Tcl_Obj** words_;
};
