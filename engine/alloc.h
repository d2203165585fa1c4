// alloc.h - the engine's checked allocation.
//
// Every block the engine owns comes from the system allocator through these
// functions, so that the sanitizers see each one and a failure is handled in
// one place: a request that cannot be satisfied ends the process through
// Tcl_Panic rather than returning a pointer nobody tests.  Sizes are size_t
// and callers compute them wide.  Where a size comes from outside input, the
// caller bounds it first (see bounds.h).  The Try forms return none
// instead, for callers that turn the failure into an error of their own
// ("not enough memory ...") where a request grows with outside input.
#pragma once

#include <cstddef>

void* AllocBlock(size_t size);
void* AllocZeroed(size_t size);
void* ReallocBlock(void* p, size_t size);
void FreeBlock(void* p);
void* TryAllocBlock(size_t size);
void* TryAllocZeroed(size_t size);
