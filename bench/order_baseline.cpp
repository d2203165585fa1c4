// order_baseline.cpp - the sorts of bench/order.tcl done in C++ on raw
// arrays, the physical limit the engine's sort is measured against: a
// std::stable_sort of an index vector by an int key, a string key (strcmp)
// and the two keys together.  Reads the data file that order.tcl writes
// (baseline_data.h) and prints, for the sort it is asked for, the best of
// three runs in milliseconds and the peak memory the sort added, in KiB.
//
//   order_baseline FILE int|string|double|two
#include <algorithm>
#include <numeric>

#include "baseline_data.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: order_baseline FILE int|string|double|two\n");
        return 2;
    }
    BenchData data = ReadBenchData(argv[1]);
    const std::vector<int32_t>& ints = data.ints;
    const std::vector<double>& doubles = data.doubles;
    const std::vector<const char*>& strings = data.strings;
    std::string which = argv[2];
    auto byInt = [&](int32_t a, int32_t b) { return ints[a] < ints[b]; };
    auto byString = [&](int32_t a, int32_t b) { return std::strcmp(strings[a], strings[b]) < 0; };
    auto byDouble = [&](int32_t a, int32_t b) { return doubles[a] < doubles[b]; };
    auto byTwo = [&](int32_t a, int32_t b) {
        if (ints[a] != ints[b]) return ints[a] < ints[b];
        return std::strcmp(strings[a], strings[b]) < 0;
    };
    MeasureAndPrint([&]() -> int64_t {
        std::vector<int32_t> rows(static_cast<size_t>(data.n));
        std::iota(rows.begin(), rows.end(), 0);
        if (which == "int") {
            std::stable_sort(rows.begin(), rows.end(), byInt);
        } else if (which == "string") {
            std::stable_sort(rows.begin(), rows.end(), byString);
        } else if (which == "double") {
            std::stable_sort(rows.begin(), rows.end(), byDouble);
        } else {
            std::stable_sort(rows.begin(), rows.end(), byTwo);
        }
        return rows[static_cast<size_t>(data.n) / 2];
    });
    return 0;
}
