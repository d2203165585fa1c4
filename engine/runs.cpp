// runs.cpp - typed, checked runs of column rows: a span of a native vector,
// else a getter loop into scratch.  Instantiated for the item types that
// packed vectors hold.
#include "runs.h"

#include <cstdint>

#include "report.h"
#include "vector.h"

namespace {

// The item type, the getter of a native packed vector and the Item member
// for each value type.
template <typename T>
struct RunTraits;
template <>
struct RunTraits<int32_t> {
    static constexpr ItemType kType = IT_Int;
    static Getter Native() { return Getter_i32; }
    static int32_t Take(const Item& cell) { return cell.i; }
};
template <>
struct RunTraits<int64_t> {
    static constexpr ItemType kType = IT_Wide;
    static Getter Native() { return Getter_i64; }
    static int64_t Take(const Item& cell) { return cell.w; }
};
template <>
struct RunTraits<float> {
    static constexpr ItemType kType = IT_Float;
    static Getter Native() { return Getter_f32; }
    static float Take(const Item& cell) { return cell.f; }
};
template <>
struct RunTraits<double> {
    static constexpr ItemType kType = IT_Double;
    static Getter Native() { return Getter_f64; }
    static double Take(const Item& cell) { return cell.d; }
};
template <>
struct RunTraits<const char*> {
    static constexpr ItemType kType = IT_String;
    static Getter Native() { return StringGetter; }
    static const char* Take(const Item& cell) { return cell.s; }
};

bool Refuse(RunFailure* failure, int row, ItemType type, int code) {
    if (failure) *failure = RunFailure{row, type, code};
    return false;
}

}  // namespace

template <typename T>
bool ReadRun(Column col, int start, int count, T* scratch, std::span<const T>* run, RunFailure* failure) {
    using Traits = RunTraits<T>;
    Sequence* seq = col.seq;
    int rows = seq ? seq->count : 0;
    if (count < 0 || start < 0 || start > rows || count > rows - start) {
        return Refuse(failure, start < 0 || start >= rows ? start : rows, IT_Error, EC_RowIndex);
    }
    if (count == 0) {
        *run = std::span<const T>();
        return true;
    }
    // A native vector: its own storage, when it is aligned for T (a mapped
    // file's block may not be).  A string vector still being built has no
    // pointers yet and is read through its getter, which then fails.
    const void* base = seq->data[0].p;
    bool building = Traits::kType == IT_String && seq->data[1].i < 0;
    if (seq->getter == Traits::Native() && !building && reinterpret_cast<uintptr_t>(base) % alignof(T) == 0) {
        *run = std::span<const T>(static_cast<const T*>(base) + start, static_cast<size_t>(count));
        return true;
    }
    Getter getter = seq->getter;
    if (!getter) return Refuse(failure, start, IT_Nil, 0);
    for (int k = 0; k < count; ++k) {
        Item cell;
        cell.c = col;
        ItemType type = getter(start + k, &cell);  // the rows were checked above
        if (type != Traits::kType) return Refuse(failure, start + k, type, type == IT_Error ? cell.i : 0);
        scratch[k] = Traits::Take(cell);
    }
    *run = std::span<const T>(scratch, static_cast<size_t>(count));
    return true;
}

template bool ReadRun<int32_t>(Column, int, int, int32_t*, std::span<const int32_t>*, RunFailure*);
template bool ReadRun<int64_t>(Column, int, int, int64_t*, std::span<const int64_t>*, RunFailure*);
template bool ReadRun<float>(Column, int, int, float*, std::span<const float>*, RunFailure*);
template bool ReadRun<double>(Column, int, int, double*, std::span<const double>*, RunFailure*);
template bool ReadRun<const char*>(Column, int, int, const char**, std::span<const char* const>*, RunFailure*);

ItemType RunFailureResult(const RunFailure& failure, ItemType wanted, Item* result) {
    if (failure.type == IT_Error) return ErrorItem(result, static_cast<ErrorCode>(failure.code));
    static const char* const kTypeNames[] = {"", "int", "wide int", "float", "double", "string"};
    const char* name = wanted >= IT_Int && wanted <= IT_String ? kTypeNames[wanted] : "such";
    if (failure.type == IT_Nil && !ResultIsEmpty()) return IT_Nil;  // the getter's own message
    return Fail("row %d holds no %s value", failure.row, name);
}
