// engine_test.h - what the unit tests of the operators share: a fixture
// whose tests run inside one entry into the engine (the interpreter current,
// a keep pool holding what they make), and views made of hand-built
// columns.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "interp_test.h"
#include "vector.h"
#include "view.h"

// A test that runs as one entry into the engine.
class EngineTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        scope_ = new InterpScope(interp_);
        pool_ = new KeepPoolScope;
    }
    void TearDown() override {
        delete pool_;
        delete scope_;
        InterpTest::TearDown();
    }

    InterpScope* scope_ = nullptr;
    KeepPoolScope* pool_ = nullptr;
};

// A vector of fixed-width values under the given record.
template <typename T>
Sequence* FixedVec(const SeqType* type, const std::vector<T>& values) {
    int n = static_cast<int>(values.size());
    Sequence* seq = NewSequence(n, type, values.size() * sizeof(T));
    if (n > 0) std::memcpy(seq->data[0].p, values.data(), values.size() * sizeof(T));
    return seq;
}

inline Sequence* StringVec(const std::vector<std::string>& values) {
    Sequence* vec = NewStrVec(1);
    for (const std::string& s : values) AppendToStrVec(s.c_str(), -1, vec);
    return FinishStrVec(vec);
}

// A view of the described columns over the given sequences.
inline View* ViewOf(const char* desc, std::initializer_list<Sequence*> columns) {
    View* view = NewView(DescToMeta(desc));
    int k = 0;
    for (Sequence* seq : columns) SetViewSeq(view, k++, seq);
    return view;
}

// The entries of an int column.
inline std::vector<int32_t> MapValues(Column map) {
    std::vector<int32_t> rows;
    for (int r = 0; map.seq && r < map.seq->count; ++r) rows.push_back(GetColItem(r, map.seq, map.pos).i);
    return rows;
}
