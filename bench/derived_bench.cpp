// derived_bench.cpp - reading 10 million ints through derived views (step,
// slice, reverse, remap), each built and then read end to end cell by cell,
// beside the same read of the plain int column and a plain loop over a C++
// array, the physical limit.  Prints nanoseconds per row and ratios; asserts
// nothing.
#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "best_time.h"
#include "derived.h"
#include "quelm.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

constexpr int kRows = 10'000'000;
constexpr int kRepeats = 7;

// The fastest of kRepeats runs over kRows rows, in nanoseconds per row.
template <typename Body>
double BestNsPerRow(Body body, int64_t* sink) {
    return BestNsPerRow(kRepeats, kRows, body, sink);
}

// Column 0 of a view, every row through its getter.
int64_t SumColumn(View* view) {
    Column col = ViewCols(view)[0];
    int rows = ViewSize(view);
    int64_t sum = 0;
    for (int row = 0; row < rows; ++row) sum += GetColItem(row, col.seq, col.pos).i;
    return sum;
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

    int32_t* values;
    Sequence* ints = NewIntVec(kRows, &values);
    std::vector<int32_t> array(kRows);
    for (int k = 0; k < kRows; ++k) values[k] = array[k] = k % 1000;
    View* plain = NewView(meta);
    SetViewSeq(plain, 0, ints);

    // A map of every row in a scattered order, the way a sort would give it.
    int32_t* order;
    Sequence* map = NewIntVec(kRows, &order);
    for (int k = 0; k < kRows; ++k) order[k] = static_cast<int32_t>((static_cast<int64_t>(k) * 7919) % kRows);
    int32_t* ascending;
    Sequence* identity = NewIntVec(kRows, &ascending);
    for (int k = 0; k < kRows; ++k) ascending[k] = k;

    int64_t sink = 0;
    double raw = BestNsPerRow([&] {
        int64_t sum = 0;
        for (int32_t v : array) sum += v;
        return sum;
    }, &sink);
    double column = BestNsPerRow([&] { return SumColumn(plain); }, &sink);
    struct {
        const char* what;
        double ns;
    } rows[] = {
        {"step (every row twice, rate 2)",
         BestNsPerRow([&] { return SumColumn(StepView(plain, kRows / 2, 0, 2, 1)); }, &sink)},
        {"slice (start 1, step 1)",
         BestNsPerRow([&] { return SumColumn(StepView(plain, kRows, 1, 1, 1)); }, &sink)},
        {"slice (every 3rd row, wrapping)",
         BestNsPerRow([&] { return SumColumn(StepView(plain, kRows, 0, 1, 3)); }, &sink)},
        {"reverse", BestNsPerRow([&] { return SumColumn(StepView(plain, kRows, -1, 1, -1)); }, &sink)},
        {"remap (ascending map)",
         BestNsPerRow([&] { return SumColumn(RemapSubview(plain, SeqAsCol(identity), 0, -1)); }, &sink)},
        {"remap (scattered map)",
         BestNsPerRow([&] { return SumColumn(RemapSubview(plain, SeqAsCol(map), 0, -1)); }, &sink)},
        {"reverse of a slice of a remap", BestNsPerRow([&] {
             View* r = RemapSubview(plain, SeqAsCol(identity), 0, -1);
             return SumColumn(StepView(StepView(r, kRows, 1, 1, 1), kRows, -1, 1, -1));
         }, &sink)},
    };
    std::printf("reading %d ints of a derived view, built and read (best of %d runs):\n", kRows, kRepeats);
    std::printf("  %-34s %9s   ratio to the column  ratio to the array\n", "", "");
    std::printf("  %-34s %6.3f ns        %5.2fx               1.00x\n", "C++ array loop", raw, raw / column);
    std::printf("  %-34s %6.3f ns        1.00x              %5.2fx\n", "plain int column (getter)", column,
                column / raw);
    for (const auto& r : rows) {
        std::printf("  %-34s %6.3f ns        %5.2fx              %5.2fx\n", r.what, r.ns, r.ns / column, r.ns / raw);
    }
    std::printf("  (checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
