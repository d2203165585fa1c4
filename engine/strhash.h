// strhash.h - the engine's string hash, its open-addressing hash tables and
// the string lookup table that a string vector caches.
//
// A hash table is an int vector of 2^k slots (k >= 2); a slot holds 0 when
// empty, else an entry number plus 1.  Tables never grow: HashVector sizes
// them once for at most three quarters load.  The probe step is doubled
// modulo a primitive polynomial of degree k, so probing visits most slots
// before it repeats.
#pragma once

#include <cstdint>

#include "sequence.h"

// The hash of len bytes; len < 0 hashes a NUL-terminated string.
int32_t StringHash(const void* bytes, int64_t len);
Sequence* HashVector(int n);

// The step polynomial of a table of `size` slots.
int32_t HashPoly(int size);

// The probe sequence shared by every hash lookup of the engine.
class HashProbe {
  public:
    HashProbe(int32_t hash, int size, int32_t poly);
    // The next slot to look at.
    int Next();

  private:
    uint32_t index_, step_, mask_, poly_;
};

int StringHashFind(const char* key, Sequence* table, int32_t poly, Sequence* strings, int pos);
extern "C" int StringLookup(const char* key, Sequence* strings, int pos);

