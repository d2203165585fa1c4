// runs_bench.cpp - reading 10 million ints of a column: as runs (a span of
// an int vector's own storage, or a getter loop into scratch for other
// columns) and cell by cell through GetItem and GetColItem, beside a plain
// loop over a C++ array, the physical limit.  Prints nanoseconds per row and
// the ratio to the array; asserts nothing.
#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "best_time.h"
#include "runs.h"
#include "vector.h"

namespace {

constexpr int kRows = 10'000'000;
constexpr int kRun = 4096;
constexpr int kRepeats = 7;

// The fastest of kRepeats runs over kRows rows, in nanoseconds per row.
template <typename Body>
double BestNsPerRow(Body body, int64_t* sink) {
    return BestNsPerRow(kRepeats, kRows, body, sink);
}

int64_t SumRuns(Column col) {
    static int32_t scratch[kRun];
    int64_t sum = 0;
    for (int start = 0; start < kRows; start += kRun) {
        std::span<const int32_t> run;
        if (!ReadRun<int32_t>(col, start, std::min(kRun, kRows - start), scratch, &run)) return -1;
        for (int32_t v : run) sum += v;
    }
    return sum;
}

int64_t SumItems(Column col) {
    int64_t sum = 0;
    for (int row = 0; row < kRows; ++row) {
        Item cell;
        cell.c = col;
        GetItem(row, &cell);
        sum += cell.i;
    }
    return sum;
}

int64_t SumColItems(Column col) {
    int64_t sum = 0;
    for (int row = 0; row < kRows; ++row) sum += GetColItem(row, col.seq, col.pos).i;
    return sum;
}

}  // namespace

int main() {
    Tcl_FindExecutable(nullptr);
    KeepPoolScope pool;
    int32_t* values;
    Sequence* ints = NewIntVec(kRows, &values);
    std::vector<int32_t> array(kRows);
    for (int k = 0; k < kRows; ++k) values[k] = array[k] = k % 1000;
    Sequence* reversed = NewSequence(kRows, &ST_Get_i32r, sizeof(int32_t) * kRows);
    auto* swapped = static_cast<int32_t*>(reversed->data[0].p);
    for (int k = 0; k < kRows; ++k) swapped[k] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(k % 1000)));

    int64_t sink = 0;
    double raw = BestNsPerRow([&] {
        int64_t sum = 0;
        for (int32_t v : array) sum += v;
        return sum;
    }, &sink);
    struct {
        const char* what;
        double ns;
    } rows[] = {
        {"runs of an int vector (span)", BestNsPerRow([&] { return SumRuns(SeqAsCol(ints)); }, &sink)},
        {"runs of a reversed-order column (getter)", BestNsPerRow([&] { return SumRuns(SeqAsCol(reversed)); }, &sink)},
        {"runs of an iota column (getter)", BestNsPerRow([&] { return SumRuns(NewIotaColumn(kRows)); }, &sink)},
        {"GetItem per cell, int vector", BestNsPerRow([&] { return SumItems(SeqAsCol(ints)); }, &sink)},
        {"GetColItem per cell, int vector", BestNsPerRow([&] { return SumColItems(SeqAsCol(ints)); }, &sink)},
    };
    std::printf("reading %d ints (best of %d runs), ns per row and ratio to a C++ array loop:\n", kRows, kRepeats);
    std::printf("  %-44s %6.3f ns   1.00x\n", "C++ array loop", raw);
    for (const auto& r : rows) std::printf("  %-44s %6.3f ns  %5.2fx\n", r.what, r.ns, r.ns / raw);
    std::printf("  (checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
