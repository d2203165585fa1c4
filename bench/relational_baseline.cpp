// relational_baseline.cpp - the relational operations of
// bench/relational.tcl done in C++ on raw arrays with the standard hash
// containers, the reference the engine's operators are measured against:
// the first row of every distinct int or string, the groups of the int
// column with their row counts (and the sums of the double column), and
// the join of the 1M rows with a table of 100,000 distinct keys (a hash map
// of the small table's keys, probed by every row, making the list of
// matching row pairs).  Reads the data file that relational.tcl writes
// (baseline_data.h) and prints, for the operation it is asked for, the
// best of three runs in milliseconds and the peak memory it added, in KiB.
//
//   relational_baseline FILE unique-int|unique-string|group|group-sum|join
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "baseline_data.h"

namespace {

// The keys of the 100,000-row table: a permutation of 0 .. 99999, as
// relational.tcl makes it.
constexpr int32_t kRightRows = 100000;
inline int32_t RightKey(int32_t r) { return static_cast<int32_t>(int64_t{r} * 7919 % kRightRows); }

template <typename Key>
int64_t FirstRows(const std::vector<Key>& keys) {
    std::unordered_set<Key> seen;
    std::vector<int32_t> first;
    for (size_t r = 0; r < keys.size(); ++r) {
        if (seen.insert(keys[r]).second) first.push_back(static_cast<int32_t>(r));
    }
    return static_cast<int64_t>(first.size());
}

// Groups numbered in the order of their first row, with counts and, when
// asked, sums.
int64_t Groups(const BenchData& data, bool sums) {
    std::unordered_map<int32_t, int32_t> groupOf;
    std::vector<int32_t> counts;
    std::vector<double> totals;
    for (int32_t r = 0; r < data.n; ++r) {
        auto [at, added] = groupOf.try_emplace(data.ints[r], static_cast<int32_t>(counts.size()));
        if (added) {
            counts.push_back(0);
            if (sums) totals.push_back(0.0);
        }
        ++counts[at->second];
        if (sums) totals[at->second] += data.doubles[r];
    }
    return static_cast<int64_t>(counts.size()) + (sums ? static_cast<int64_t>(totals[0] > 0.5) : 0);
}

int64_t Join(const BenchData& data) {
    std::unordered_map<int32_t, int32_t> rowOf;
    for (int32_t r = 0; r < kRightRows; ++r) rowOf.emplace(RightKey(r), r);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t r = 0; r < data.n; ++r) {
        auto at = rowOf.find(data.ints[r]);
        if (at != rowOf.end()) pairs.emplace_back(r, at->second);
    }
    return static_cast<int64_t>(pairs.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: relational_baseline FILE unique-int|unique-string|group|group-sum|join\n");
        return 2;
    }
    BenchData data = ReadBenchData(argv[1]);
    std::vector<std::string_view> strings(data.strings.begin(), data.strings.end());
    std::string which = argv[2];
    MeasureAndPrint([&]() -> int64_t {
        if (which == "unique-int") return FirstRows(data.ints);
        if (which == "unique-string") return FirstRows(strings);
        if (which == "group") return Groups(data, false);
        if (which == "group-sum") return Groups(data, true);
        return Join(data);
    });
    return 0;
}
