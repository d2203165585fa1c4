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

// The probe sequence shared by every hash lookup of the engine.  Inline:
// the row tables run it once for every row they enter or look up.
class HashProbe {
  public:
    // The first slot looked at is already one step past NOT hash; the step
    // is the hash folded with itself shifted right (sign-propagating) by 3.
    HashProbe(int32_t hash, int size, int32_t poly)
        : index_(~static_cast<uint32_t>(hash) & (static_cast<uint32_t>(size) - 1)),
          step_(static_cast<uint32_t>(hash ^ (hash >> 3)) & (static_cast<uint32_t>(size) - 1)),
          mask_(static_cast<uint32_t>(size) - 1),
          poly_(static_cast<uint32_t>(poly)) {
        if (step_ == 0) step_ = mask_;
    }
    // The next slot to look at.
    int Next() {
        index_ = (index_ + step_) & mask_;
        step_ <<= 1;
        if (step_ > mask_) step_ ^= poly_;
        return static_cast<int>(index_);
    }

  private:
    uint32_t index_, step_, mask_, poly_;
};

int StringHashFind(const char* key, Sequence* table, int32_t poly, Sequence* strings, int pos);
extern "C" int StringLookup(const char* key, Sequence* strings, int pos);

