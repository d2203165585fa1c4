// runs_bench.cpp - reading 10 million ints of a column as runs, whatever
// the column is: a vector, every packing a file can hold, an iota column,
// and derived views (slices, steps, reversals, remaps and stacks of them),
// beside the same work done in C++ on plain arrays in the same run, the
// physical limit.  Each case sums its rows through ReadRun, a chunk at a
// time, as operators read columns.  Prints nanoseconds per row and two
// ratios: to a plain loop over an array of the same values, and to a C++
// loop with the case's own access pattern (a gather for a remap); asserts
// nothing.
//
// Aims: any plain column within 2x of the array, slices and steps within
// 2x, a filter-shaped remap within 3x, the reverse of a slice of a remap
// within 5x.
#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "best_time.h"
#include "derived.h"
#include "quelm.h"
#include "runs.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

constexpr int kRows = 10'000'000;
constexpr int kRepeats = 7;

template <typename Body>
double BestNs(Body body, int64_t rows, int64_t* sink) {
    return BestNsPerRow(kRepeats, rows, body, sink);
}

// The sum of every row of a column, read through runs.
int64_t SumRuns(Column col) {
    static int32_t scratch[kRunRows];
    int64_t sum = 0;
    int rows = col.seq->count;
    ForEachChunk(rows, [&](int start, int count) {
        std::span<const int32_t> run;
        if (!ReadRun<int32_t>(col, start, count, scratch, &run)) return false;
        for (int32_t v : run) sum += v;
        return true;
    });
    return sum;
}

// A column of the given type record over raw bytes, in a view.
View* PackedView(View* meta, const SeqType* type, const void* bytes, size_t size, int rows) {
    Sequence* seq = NewSequence(rows, type, size);
    std::memcpy(seq->data[0].p, bytes, size);
    View* view = NewView(meta);
    SetViewSeq(view, 0, seq);
    return view;
}

}  // namespace

int main() {
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (Quelm_Init(interp) != TCL_OK || Tcl_Eval(interp, "quelm mdesc a:I") != TCL_OK) return 1;
    InterpScope scope(interp);
    KeepPoolScope pool;
    View* meta = ObjAsView(Tcl_GetObjResult(interp));
    HoldForEntry(meta);

    // Values that fit every packing: 0..1 for one bit, and so on.
    std::vector<int32_t> array(kRows);
    for (int k = 0; k < kRows; ++k) array[k] = k % 1000;
    std::vector<int32_t> bits(kRows), nibbles(kRows);
    for (int k = 0; k < kRows; ++k) {
        bits[k] = k & 1;
        nibbles[k] = k % 16;
    }
    View* plain = PackedView(meta, &ST_Get_i32, array.data(), array.size() * 4, kRows);
    std::vector<int16_t> shorts(array.begin(), array.end());
    std::vector<int8_t> bytes(kRows);
    for (int k = 0; k < kRows; ++k) bytes[k] = static_cast<int8_t>(k % 100);
    std::vector<uint8_t> packed1((kRows + 7) / 8), packed4((kRows + 1) / 2);
    for (int k = 0; k < kRows; ++k) {
        packed1[k / 8] |= static_cast<uint8_t>(bits[k] << (k % 8));
        packed4[k / 2] |= static_cast<uint8_t>(nibbles[k] << (4 * (k % 2)));
    }
    std::vector<uint32_t> swapped(kRows);
    for (int k = 0; k < kRows; ++k) swapped[k] = __builtin_bswap32(static_cast<uint32_t>(array[k]));

    // Maps: one that keeps two rows of three in order (what a filter gives),
    // and the stack the aims name.
    std::vector<int32_t> kept;
    for (int k = 0; k < kRows; ++k) {
        if (k % 3 != 2) kept.push_back(k);
    }
    int32_t* keptEntries;
    Sequence* keptMap = NewIntVec(static_cast<int>(kept.size()), &keptEntries);
    std::copy(kept.begin(), kept.end(), keptEntries);
    int keptRows = static_cast<int>(kept.size());

    int64_t sink = 0;
    double raw = BestNs([&] {
        int64_t sum = 0;
        for (int32_t v : array) sum += v;
        return sum;
    }, kRows, &sink);

    struct Case {
        const char* what;
        View* view;
        double pattern;  // the same access in C++ on arrays, ns per row
    };
    auto same = [&](auto body, int64_t rows) { return BestNs(body, rows, &sink); };
    double sequential = raw;
    Case cases[] = {
        {"int vector (span)", plain, sequential},
        {"16-bit packing", PackedView(meta, &ST_Get_i16, shorts.data(), shorts.size() * 2, kRows),
         same([&] { int64_t s = 0; for (int16_t v : shorts) s += v; return s; }, kRows)},
        {"8-bit packing", PackedView(meta, &ST_Get_i8, bytes.data(), bytes.size(), kRows),
         same([&] { int64_t s = 0; for (int8_t v : bytes) s += v; return s; }, kRows)},
        {"4-bit packing", PackedView(meta, &ST_Get_i4, packed4.data(), packed4.size(), kRows),
         same([&] { int64_t s = 0; for (int k = 0; k < kRows; ++k) s += (packed4[k / 2] >> (4 * (k % 2))) & 15; return s; }, kRows)},
        {"1-bit packing", PackedView(meta, &ST_Get_i1, packed1.data(), packed1.size(), kRows),
         same([&] { int64_t s = 0; for (int k = 0; k < kRows; ++k) s += (packed1[k / 8] >> (k % 8)) & 1; return s; }, kRows)},
        {"bytes reversed", PackedView(meta, &ST_Get_i32r, swapped.data(), swapped.size() * 4, kRows),
         same([&] { int64_t s = 0; for (uint32_t v : swapped) s += static_cast<int32_t>(__builtin_bswap32(v)); return s; }, kRows)},
        {"iota", nullptr, sequential},
        {"slice (start 1, step 1)", StepView(plain, kRows - 1, 1, 1, 1), sequential},
        {"step (every 3rd row, wrapping)", StepView(plain, kRows, 0, 1, 3),
         same([&] { int64_t s = 0; int64_t r = 0; for (int k = 0; k < kRows; ++k) { s += array[r]; r += 3; if (r >= kRows) r -= kRows; } return s; }, kRows)},
        {"spread (every row twice)", StepView(plain, kRows / 2, 0, 2, 1),
         same([&] { int64_t s = 0; for (int k = 0; k < kRows; ++k) s += array[k / 2]; return s; }, kRows)},
        {"reverse", StepView(plain, kRows, -1, 1, -1),
         same([&] { int64_t s = 0; for (int k = kRows - 1; k >= 0; --k) s += array[k]; return s; }, kRows)},
        {"remap, filter-shaped map", RemapSubview(plain, SeqAsCol(keptMap), 0, -1),
         same([&] { int64_t s = 0; for (int32_t e : kept) s += array[e]; return s; }, keptRows)},
        {"reverse of slice of remap", StepView(StepView(RemapSubview(plain, SeqAsCol(keptMap), 0, -1), keptRows - 2, 1, 1, 1),
                                               keptRows - 2, -1, 1, -1),
         same([&] { int64_t s = 0; for (int k = keptRows - 2; k >= 1; --k) s += array[kept[k]]; return s; }, keptRows - 2)},
    };
    cases[6].view = NewView(meta);
    SetViewCol(cases[6].view, 0, NewIotaColumn(kRows));

    std::printf("summing the rows of a column through ReadRun (best of %d runs), ns per row:\n", kRepeats);
    std::printf("  %-32s %8s  %10s  %14s\n", "", "ns/row", "to array", "to same in C++");
    std::printf("  %-32s %8.3f  %9.2fx  %13.2fx\n", "C++ loop over an int array", raw, 1.0, 1.0);
    for (const Case& c : cases) {
        Column col = ViewCols(c.view)[0];
        int64_t rows = ViewSize(c.view);
        double ns = BestNs([&] { return SumRuns(col); }, rows, &sink);
        std::printf("  %-32s %8.3f  %9.2fx  %13.2fx\n", c.what, ns, ns / raw, ns / c.pattern);
    }
    std::printf("  (checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
