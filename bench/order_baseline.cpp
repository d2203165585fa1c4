// order_baseline.cpp - the sorts of bench/order.tcl done in C++ on raw
// arrays, the physical limit the engine's sort is measured against: a
// std::stable_sort of an index vector by an int key, a string key (strcmp)
// and the two keys together.  Reads the data file that order.tcl writes
// (the row count, the int column, the double column, the strings each
// NUL-terminated) and prints, for the sort it is asked for, the best of
// three runs in milliseconds and the peak memory the sort added, in KiB.
//
//   order_baseline FILE int|string|double|two
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

namespace {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t len = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, len, field) == 0) return std::stol(line.substr(len + 1));
    }
    return 0;
}

// Makes the peak resident size start again from the current one.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: order_baseline FILE int|string|double|two\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int32_t n;
    std::memcpy(&n, bytes.data(), 4);
    std::vector<int32_t> ints(static_cast<size_t>(n));
    std::vector<double> doubles(static_cast<size_t>(n));
    std::memcpy(ints.data(), bytes.data() + 4, static_cast<size_t>(n) * 4);
    std::memcpy(doubles.data(), bytes.data() + 4 + static_cast<size_t>(n) * 4, static_cast<size_t>(n) * 8);
    std::vector<const char*> strings(static_cast<size_t>(n));
    const char* p = bytes.data() + 4 + static_cast<size_t>(n) * 12;
    for (int32_t r = 0; r < n; ++r) {
        strings[r] = p;
        p += std::strlen(p) + 1;
    }
    std::string which = argv[2];
    auto byInt = [&](int32_t a, int32_t b) { return ints[a] < ints[b]; };
    auto byString = [&](int32_t a, int32_t b) { return std::strcmp(strings[a], strings[b]) < 0; };
    auto byDouble = [&](int32_t a, int32_t b) { return doubles[a] < doubles[b]; };
    auto byTwo = [&](int32_t a, int32_t b) {
        if (ints[a] != ints[b]) return ints[a] < ints[b];
        return std::strcmp(strings[a], strings[b]) < 0;
    };
    double best = 1e300;
    long extraKb = 0;
    int64_t sink = 0;
    for (int run = 0; run < 3; ++run) {
        ResetPeak();
        long before = StatusKb("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        std::vector<int32_t> rows(static_cast<size_t>(n));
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
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        if (run == 0) extraKb = StatusKb("VmHWM:") - before;
        sink += rows[static_cast<size_t>(n) / 2];
    }
    std::printf("%.2f %ld %lld\n", best, extraKb, static_cast<long long>(sink % 2));
    return 0;
}
