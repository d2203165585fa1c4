// best_time.h - the timing of the C++ benchmarks: the fastest of a few runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

// The fastest of `repeats` runs of body, in nanoseconds per row of `rows`;
// body returns a sum, which is added to *sink so the work cannot be dropped.
template <typename Body>
double BestNsPerRow(int repeats, int64_t rows, Body body, int64_t* sink) {
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        auto start = std::chrono::steady_clock::now();
        *sink += body();
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / static_cast<double>(rows));
    }
    return best;
}
