// alloc.cpp - checked allocation through the system allocator.  A zero-byte
// request still returns a distinct block.
#include "alloc.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The message is built on the stack, since the heap has just refused a request.
[[noreturn]] void OutOfMemory(size_t size) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "out of memory (%zu bytes)", size);
    Tcl_Panic("%s", msg);
}

}  // namespace

void* AllocBlock(size_t size) {
    // malloc(0) may return null, which the next line would take for exhaustion.
    void* p = std::malloc(size ? size : 1);
    if (!p) OutOfMemory(size);
    return p;
}

void* AllocZeroed(size_t size) {
    void* p = std::calloc(size ? size : 1, 1);
    if (!p) OutOfMemory(size);
    return p;
}

void* ReallocBlock(void* p, size_t size) {
    // A null p makes this a plain allocation; size 0 becomes 1 because realloc(p, 0) may free p
    // and return null.
    void* q = std::realloc(p, size ? size : 1);
    if (!q) OutOfMemory(size);
    return q;
}

void FreeBlock(void* p) { std::free(p); }

void* TryAllocBlock(size_t size) { return std::malloc(size ? size : 1); }

void* TryAllocZeroed(size_t size) { return std::calloc(size ? size : 1, 1); }
