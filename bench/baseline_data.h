// baseline_data.h - what the C++ references of the Tcl benchmarks share
// (order_baseline.cpp, relational_baseline.cpp): the data file that
// bench/lib/columns.tcl writes (the row count, the int column, the double
// column, the strings each NUL-terminated), read into raw arrays, and the
// measurement of one case: the best of three runs and the peak memory the
// first added, printed as "ms KiB" the way the Tcl cases print theirs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t len = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, len, field) == 0) return std::stol(line.substr(len + 1));
    }
    return 0;
}

// Makes the peak resident size start again from the current one.
inline void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct BenchData {
    int32_t n = 0;
    std::vector<char> bytes;  // the file; the strings point into it
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<const char*> strings;
};

inline BenchData ReadBenchData(const char* path) {
    BenchData data;
    std::ifstream file(path, std::ios::binary);
    data.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::memcpy(&data.n, data.bytes.data(), 4);
    auto n = static_cast<size_t>(data.n);
    data.ints.resize(n);
    data.doubles.resize(n);
    data.strings.resize(n);
    std::memcpy(data.ints.data(), data.bytes.data() + 4, n * 4);
    std::memcpy(data.doubles.data(), data.bytes.data() + 4 + n * 4, n * 8);
    const char* p = data.bytes.data() + 4 + n * 12;
    for (size_t r = 0; r < n; ++r) {
        data.strings[r] = p;
        p += std::strlen(p) + 1;
    }
    return data;
}

// Runs body three times and prints the fastest in milliseconds, the peak
// memory the first run added in KiB, and a figure of the results (body
// returns one) so that the work cannot be dropped.
template <typename Body>
void MeasureAndPrint(Body body) {
    double best = 1e300;
    long extraKb = 0;
    int64_t sink = 0;
    for (int run = 0; run < 3; ++run) {
        ResetPeak();
        long before = StatusKb("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        sink += body();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        if (run == 0) extraKb = StatusKb("VmHWM:") - before;
    }
    std::printf("%.2f %ld %lld\n", best, extraKb, static_cast<long long>(sink % 2));
}
