// mutable.cpp - mutable views: the mutable sequence and its segment list,
// reading it by cell and by runs, `ViewReplace` with the subcommands
// `replace`, `insert`, `append` and `delete`, the walk that keeps a mutable
// view from holding itself, and the list of Tcl values whose string forms
// an in-place change makes stale.
//
// A mutable sequence holds its base view (or the overlay laid over it) in
// data[0] and its segment list in data[1]; its count is the mutable view's
// row count.  The segment list is a row-ordered array of chunks of entries
// {first row within the chunk, offset, source}; a chunk records its rows,
// and the list the first row of every chunk, so a row is found by two
// binary searches, and a replacement rewrites one or two chunks and the
// chunk starts after them, never the whole list.  Invariants:
//  1. Every entry covers at least one row (its first rows within a chunk
//     strictly increase from 0, below the chunk's rows); no chunk is empty;
//     the chunks' rows add up to the sequence's count, and starts[i] is the
//     sum of the rows of the chunks before chunk i.
//  2. Entries without a source read the base view, with offsets that grow
//     from entry to entry (deleted base rows are the gaps between them).
//  3. Neighbouring entries are never merged; an entry with a source holds
//     one reference to it.
//  4. No entry's source reaches the mutable sequence itself (SequenceReaches
//     is asked before anything is inserted), so reads never recurse into
//     their own view and no reference cycle forms.
// Readers check every source row against its source column, once per run.
#include "mutable.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "bounds.h"
#include "changes.h"
#include "derived.h"
#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "values.h"
#include "vector.h"
#include "viewvalue.h"

namespace {

constexpr int kChunkEntries = 256;

struct SegEntry {
    int32_t at;      // its first row, counted from the chunk's first row
    int32_t offset;  // the source row that row reads
    View* source;    // none: the view in data[0]
};

struct SegChunk {
    int32_t n;     // entries in use
    int32_t rows;  // rows they cover
    SegEntry e[kChunkEntries];
};

inline int32_t EntryLen(const SegChunk* chunk, int ei) {
    return (ei + 1 < chunk->n ? chunk->e[ei + 1].at : chunk->rows) - chunk->e[ei].at;
}

struct SegList {
    int32_t chunks;
    int32_t room;
    int32_t* starts;
    SegChunk** list;
    // The entry found last, for reads that go through the rows in order.
    int32_t hintChunk, hintEntry, hintStart;  // hintStart < 0: none
};

// Where an entry stands: its chunk, its place in the chunk and its first row.
struct SegPos {
    int ci, ei;
    int32_t start;
};

thread_local int64_t t_liveMutables = 0;  // mutable sequences alive in the thread

ItemType MutableGetter(int row, Item* cell);
void MutableCleaner(Sequence* seq);
const void* MutableSpan(Column col, int start, int count, ItemType want);
bool MutableRun(Column col, int start, int count, RunIo* io);
bool MutableGather(Column col, int32_t* rows, int count, RunIo* io);
ItemType MutableItems(Column col);

}  // namespace

// The base view's reference goes by the release code; the segment list and
// its sources by the cleaner.  data[2] names, without a reference, the Tcl
// value made last for the mutable view (MutableViewValue).
const SeqType ST_Mutable = {"mutable", MutableGetter, ReleaseCodes(kDropRef), MutableCleaner, IT_Nil,
                            MutableSpan, MutableRun, MutableGather, MutableItems};

namespace {

inline SegList* Segments(const Sequence* seq) { return static_cast<SegList*>(seq->data[1].p); }

SegList* NewSegList() {
    auto* list = static_cast<SegList*>(AllocZeroed(sizeof(SegList)));
    list->hintStart = -1;
    return list;
}

void FreeSegList(SegList* list) {
    if (!list) return;
    for (int i = 0; i < list->chunks; ++i) FreeBlock(list->list[i]);
    FreeBlock(list->list);
    FreeBlock(list->starts);
    FreeBlock(list);
}

// Recomputes the chunk starts from chunk `from` on.
void Restart(SegList* list, int from) {
    int32_t at = from > 0 ? list->starts[from - 1] + list->list[from - 1]->rows : 0;
    for (int i = from; i < list->chunks; ++i) {
        list->starts[i] = at;
        at += list->list[i]->rows;
    }
    list->hintStart = -1;
}

// Makes room for one more chunk at index i (an empty one, the caller's to fill).
SegChunk* InsertChunk(SegList* list, int i) {
    if (list->chunks == list->room) {
        int room = list->room < 4 ? 4 : list->room / 2 * 3;
        list->list = static_cast<SegChunk**>(ReallocBlock(list->list, static_cast<size_t>(room) * sizeof(SegChunk*)));
        list->starts = static_cast<int32_t*>(ReallocBlock(list->starts, static_cast<size_t>(room) * sizeof(int32_t)));
        list->room = room;
    }
    std::memmove(list->list + i + 1, list->list + i, static_cast<size_t>(list->chunks - i) * sizeof(SegChunk*));
    std::memmove(list->starts + i + 1, list->starts + i, static_cast<size_t>(list->chunks - i) * sizeof(int32_t));
    auto* chunk = static_cast<SegChunk*>(AllocBlock(sizeof(SegChunk)));
    chunk->n = 0;
    chunk->rows = 0;
    list->list[i] = chunk;
    ++list->chunks;
    return chunk;
}

void RemoveChunk(SegList* list, int i) {
    FreeBlock(list->list[i]);
    std::memmove(list->list + i, list->list + i + 1, static_cast<size_t>(list->chunks - i - 1) * sizeof(SegChunk*));
    std::memmove(list->starts + i, list->starts + i + 1, static_cast<size_t>(list->chunks - i - 1) * sizeof(int32_t));
    --list->chunks;
}

// Splits a full chunk into two halves.
void SplitChunk(SegList* list, int ci) {
    InsertChunk(list, ci + 1);
    SegChunk* full = list->list[ci];
    SegChunk* half = list->list[ci + 1];
    int keep = full->n / 2;
    int32_t from = full->e[keep].at;
    half->n = full->n - keep;
    for (int k = 0; k < half->n; ++k) {
        half->e[k] = full->e[keep + k];
        half->e[k].at -= from;
    }
    half->rows = full->rows - from;
    full->n = keep;
    full->rows = from;
    Restart(list, ci);
}

// The entry that covers row (0 <= row < the rows of the list).
SegPos Locate(SegList* list, int32_t row) {
    if (list->hintStart >= 0 && row >= list->hintStart) {
        int ci = list->hintChunk, ei = list->hintEntry;
        int32_t start = list->hintStart;
        // The entry found last, or one of the next few: reads in row order.
        for (int step = 0; step < 3 && ci < list->chunks; ++step) {
            int32_t len = EntryLen(list->list[ci], ei);
            if (row < start + len) {
                list->hintChunk = ci;
                list->hintEntry = ei;
                list->hintStart = start;
                return SegPos{ci, ei, start};
            }
            start += len;
            if (++ei == list->list[ci]->n) {
                ei = 0;
                ++ci;
            }
        }
    }
    int ci = static_cast<int>(std::upper_bound(list->starts, list->starts + list->chunks, row) - list->starts) - 1;
    const SegChunk* chunk = list->list[ci];
    int32_t within = row - list->starts[ci];
    // The last entry whose first row is at or before the row.
    int lo = 0, hi = chunk->n;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (chunk->e[mid].at <= within) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    int32_t start = list->starts[ci] + chunk->e[lo].at;
    list->hintChunk = ci;
    list->hintEntry = lo;
    list->hintStart = start;
    return SegPos{ci, lo, start};
}

// The position of the entry that starts at row, splitting the entry that
// covers it when row lies inside one; the end (ci = chunks) for row = total.
SegPos SplitAt(SegList* list, int32_t row, int32_t total) {
    if (row >= total) return SegPos{list->chunks, 0, total};
    SegPos p = Locate(list, row);
    if (p.start == row) return p;
    if (list->list[p.ci]->n == kChunkEntries) {
        SplitChunk(list, p.ci);
        p = Locate(list, row);
    }
    SegChunk* chunk = list->list[p.ci];
    SegEntry& e = chunk->e[p.ei];
    int32_t head = row - p.start;
    SegEntry tail{e.at + head, e.offset + head, AsView(KeepSeq(e.source))};
    std::memmove(chunk->e + p.ei + 2, chunk->e + p.ei + 1, static_cast<size_t>(chunk->n - p.ei - 1) * sizeof(SegEntry));
    chunk->e[p.ei + 1] = tail;
    ++chunk->n;
    list->hintChunk = p.ci;
    list->hintEntry = p.ei + 1;
    list->hintStart = row;
    return SegPos{p.ci, p.ei + 1, row};
}

// Removes the entries that cover `count` rows from the entry at p on; they
// give up their sources through the keep pool.  Returns where the entries
// after them now stand (the end when none follow).
SegPos RemoveEntries(SegList* list, SegPos p, int32_t count) {
    int ci = p.ci, ei = p.ei;
    while (count > 0) {
        SegChunk* chunk = list->list[ci];
        int from = ei;
        int32_t removed = 0;
        while (ei < chunk->n && count > removed) {
            removed += EntryLen(chunk, ei);
            if (chunk->e[ei].source) LoseRef(chunk->e[ei].source);
            ++ei;
        }
        count -= removed;
        std::memmove(chunk->e + from, chunk->e + ei, static_cast<size_t>(chunk->n - ei) * sizeof(SegEntry));
        chunk->n -= ei - from;
        chunk->rows -= removed;
        for (int k = from; k < chunk->n; ++k) chunk->e[k].at -= removed;
        if (chunk->n == 0) {
            RemoveChunk(list, ci);
        } else {
            ++ci;
        }
        ei = 0;
    }
    Restart(list, p.ci < list->chunks ? p.ci : list->chunks);
    if (p.ci < list->chunks && list->list[p.ci]->n > p.ei) return SegPos{p.ci, p.ei, p.start};
    if (p.ci + 1 < list->chunks && list->list[p.ci]->n == p.ei) return SegPos{p.ci + 1, 0, p.start};
    if (p.ci < list->chunks && p.ei == 0) return SegPos{p.ci, 0, p.start};
    return SegPos{list->chunks, 0, p.start};
}

// Inserts an entry of `len` rows at position p (an entry boundary, or the end).
void InsertEntry(SegList* list, SegPos p, int32_t len, int32_t offset, View* source) {
    if (list->chunks == 0) InsertChunk(list, 0);
    if (p.ci == list->chunks) {  // the end: after the last entry of the last chunk
        p.ci = list->chunks - 1;
        p.ei = list->list[p.ci]->n;
    }
    if (list->list[p.ci]->n == kChunkEntries) {
        SplitChunk(list, p.ci);
        SegChunk* first = list->list[p.ci];
        if (p.ei > first->n) {
            p.ei -= first->n;
            ++p.ci;
        }
    }
    SegChunk* chunk = list->list[p.ci];
    int32_t at = p.ei < chunk->n ? chunk->e[p.ei].at : chunk->rows;
    std::memmove(chunk->e + p.ei + 1, chunk->e + p.ei, static_cast<size_t>(chunk->n - p.ei) * sizeof(SegEntry));
    chunk->e[p.ei] = SegEntry{at, offset, source};
    ++chunk->n;
    for (int k = p.ei + 1; k < chunk->n; ++k) chunk->e[k].at += len;
    chunk->rows += len;
    Restart(list, p.ci);
}

// Column k of a segment's source; none when the source has no such column.
inline Column SourceColumn(View* source, int k) {
    if (k < 0 || k >= ViewWidth(source)) return Column{nullptr, -1};
    return ViewCols(source)[k];
}

inline View* EntrySource(Sequence* seq, const SegEntry& e) { return e.source ? e.source : MutableBase(seq); }

ItemType MutableGetter(int row, Item* cell) {
    Sequence* seq = cell->c.seq;
    SegList* list = Segments(seq);
    SegPos p = Locate(list, row);
    const SegEntry& e = list->list[p.ci]->e[p.ei];
    Column col = SourceColumn(EntrySource(seq, e), cell->c.pos);
    if (!col.seq) return ErrorItem(cell, EC_RowIndex);
    cell->c = col;
    return GetItem(row - p.start + e.offset, cell);  // checked against the source column
}

void MutableCleaner(Sequence* seq) {
    SegList* list = Segments(seq);
    if (list) {
        for (int i = 0; i < list->chunks; ++i) {
            for (int k = 0; k < list->list[i]->n; ++k) DropSeq(list->list[i]->e[k].source);
        }
        FreeSegList(list);
        seq->data[1].p = nullptr;
    }
    --t_liveMutables;
}

const void* MutableSpan(Column col, int start, int count, ItemType want) {
    SegList* list = Segments(col.seq);
    if (count <= 0) return nullptr;
    SegPos p = Locate(list, start);
    const SegEntry& e = list->list[p.ci]->e[p.ei];
    if (start + count > p.start + EntryLen(list->list[p.ci], p.ei)) return nullptr;  // more than one segment
    Column src = SourceColumn(EntrySource(col.seq, e), col.pos);
    int64_t r = static_cast<int64_t>(start) - p.start + e.offset;
    if (!src.seq || r + count > src.seq->count) return nullptr;
    return SpanOfRows(src, static_cast<int>(r), count, want);
}

// Reads `len` rows of a source column from row r on into the request.
bool ReadSourceRows(Column src, int64_t r, int len, RunIo* io) {
    int64_t rows = src.seq ? src.seq->count : 0;
    if (r + len > rows) return RunFail(io, static_cast<int>(std::max<int64_t>(0, rows - r)), IT_Error, EC_RowIndex);
    if (const void* held = SpanOfRows(src, static_cast<int>(r), len, io->want)) {
        std::memcpy(io->out, held, static_cast<size_t>(len) * RunValueSize(io->want));
        return true;
    }
    return ReadRows(src, static_cast<int>(r), len, io);
}

bool MutableRun(Column col, int start, int count, RunIo* io) {
    Sequence* seq = col.seq;
    SegList* list = Segments(seq);
    SegPos p = Locate(list, start);
    int ci = p.ci, ei = p.ei;
    int32_t entryStart = p.start;
    for (int done = 0; done < count;) {
        const SegEntry& e = list->list[ci]->e[ei];
        int32_t entryLen = EntryLen(list->list[ci], ei);
        int32_t within = start + done - entryStart;
        int len = std::min(count - done, entryLen - within);
        RunIo piece = RunPiece(io, done);
        if (!ReadSourceRows(SourceColumn(EntrySource(seq, e), col.pos), static_cast<int64_t>(e.offset) + within, len,
                            &piece)) {
            return PieceFailed(io, done);
        }
        done += len;
        entryStart += entryLen;
        if (++ei == list->list[ci]->n) {
            ei = 0;
            ++ci;
        }
    }
    return true;
}

// Rows picked by number: each becomes its source's row in place, and the
// rows that read one source one after another are gathered from it at once.
bool MutableGather(Column col, int32_t* rows, int count, RunIo* io) {
    Sequence* seq = col.seq;
    SegList* list = Segments(seq);
    int k = 0;
    while (k < count) {
        SegPos p = Locate(list, rows[k]);
        View* source = EntrySource(seq, list->list[p.ci]->e[p.ei]);
        Column src = SourceColumn(source, col.pos);
        int64_t have = src.seq ? src.seq->count : 0;
        int first = k;
        for (; k < count; ++k) {
            SegPos q = Locate(list, rows[k]);
            const SegEntry& e = list->list[q.ci]->e[q.ei];
            if (EntrySource(seq, e) != source) break;
            int64_t r = static_cast<int64_t>(rows[k]) - q.start + e.offset;
            if (r >= have) return RunFail(io, k, IT_Error, EC_RowIndex);
            rows[k] = static_cast<int32_t>(r);
        }
        RunIo piece = RunPiece(io, first);
        if (!GatherRows(src, rows + first, k - first, &piece)) return PieceFailed(io, first);
    }
    return true;
}

// The item type of column k of every source, when they agree.
ItemType MutableItems(Column col) {
    Sequence* seq = col.seq;
    ItemType type = ColumnItemType(SourceColumn(MutableBase(seq), col.pos));
    SegList* list = Segments(seq);
    for (int i = 0; i < list->chunks && type != IT_Nil; ++i) {
        for (int k = 0; k < list->list[i]->n; ++k) {
            View* source = list->list[i]->e[k].source;
            if (source && ColumnItemType(SourceColumn(source, col.pos)) != type) return IT_Nil;
        }
    }
    return type;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mutable views.

View* MutableView(View* view) {
    if (!view) return nullptr;
    int depth = view->depth + 1;
    if (!CheckNesting(depth)) return nullptr;
    int rows = ViewSize(view);
    Sequence* seq = NewSequence(rows, &ST_Mutable, 0);
    ++t_liveMutables;  // the cleaner counts it out
    seq->data[0].q = KeepSeq(view);
    SegList* list = NewSegList();
    seq->data[1].p = list;
    seq->depth = depth;
    if (rows > 0) InsertEntry(list, SegPos{0, 0, 0}, rows, 0, nullptr);
    return IndirectView(ViewMeta(view), seq);
}

Sequence* MutableSeq(View* view) { return IsMutableView(view) ? ViewCols(view)[0].seq : nullptr; }

// Exactly the view that MutableView made: every column entry is {the
// mutable sequence, k}, under the meta view of the view its rows read.  A
// view that only shares the sequence (a column map, a renamed view) has
// other entries or another meta.
bool IsMutableView(View* view) {
    if (!view) return false;
    Column* cols = ViewCols(view);
    Sequence* seq = cols[0].seq;
    if (!seq || seq->type != &ST_Mutable || cols[0].pos != 0) return false;
    if (ViewMeta(view) != ViewMeta(MutableBase(seq))) return false;
    for (int k = 1; k < ViewWidth(view); ++k) {
        if (cols[k].seq != seq || cols[k].pos != k) return false;
    }
    return true;
}

void SetMutableBase(Sequence* seq, View* view) {
    Sequence* old = seq->data[0].q;
    seq->data[0].q = KeepSeq(view);
    LoseRef(old);
}

int ChooseMutView(Sequence* seq, int row, View*** place) {
    SegList* list = Segments(seq);
    SegPos p = Locate(list, row);
    SegEntry& e = list->list[p.ci]->e[p.ei];
    *place = e.source ? &e.source : nullptr;
    return row - p.start + e.offset;
}

int MutableSegmentCount(Sequence* seq) {
    SegList* list = Segments(seq);
    int n = 0;
    for (int i = 0; i < list->chunks; ++i) n += list->list[i]->n;
    return n;
}

bool VisitSegments(Sequence* seq, bool (*body)(const MutSegment&, void*), void* context) {
    SegList* list = Segments(seq);
    int32_t start = 0;
    for (int i = 0; i < list->chunks; ++i) {
        for (int k = 0; k < list->list[i]->n; ++k) {
            const SegEntry& e = list->list[i]->e[k];
            int32_t len = EntryLen(list->list[i], k);
            if (!body(MutSegment{start, len, e.offset, e.source}, context)) return false;
            start += len;
        }
    }
    return true;
}

bool HoldDepth(View* view, int depth) {
    Sequence* seq = ViewCols(view)[0].seq;
    int need = depth + 1;
    if (need <= seq->depth) return true;
    if (!CheckNesting(need)) return false;
    seq->depth = need;
    if (view->depth < need) view->depth = need;
    return true;
}

View* ViewReplace(View* view, int offset, int count, View* rows, Item* error) {
    int n = rows ? ViewSize(rows) : 0;
    if (n > 0 && !MetaIsCompatible(ViewMeta(view), ViewMeta(rows))) return nullptr;
    int size = ViewSize(view);
    if (offset < 0 || offset > size || count < 0 || count > size - offset) {
        if (error) ErrorItem(error, EC_RowIndex);
        return nullptr;
    }
    if (count == 0 && n == 0) return view;  // nothing changes, and nothing is wrapped
    int total;
    if (!RowCountFits(static_cast<int64_t>(size) - count + n, &total)) return nullptr;
    bool wasMutable = IsMutableView(view);
    if (wasMutable && n > 0 && SequenceReaches(rows, ViewCols(view)[0].seq)) {
        Fail("a mutable view cannot hold itself");
        return nullptr;
    }
    if (!wasMutable && !(view = MutableView(view))) return nullptr;
    if (n > 0 && !HoldDepth(view, rows->depth)) return nullptr;

    Sequence* seq = ViewCols(view)[0].seq;
    SegList* list = Segments(seq);
    int end = offset + count;
    if (count > 0) SplitAt(list, end, size);
    SegPos at = SplitAt(list, offset, size);
    if (count > 0) at = RemoveEntries(list, at, count);  // the rows after the range now start here
    seq->count = total;
    if (n > 0) InsertEntry(list, at, n, 0, AsView(KeepSeq(rows)));
    if (wasMutable) MutableViewsChanged();
    return view;
}

// ---------------------------------------------------------------------------
// What a sequence holds.

namespace {

// A set of sequences, for walks that must not visit one twice.
class SeenSet {
  public:
    SeenSet() = default;
    ~SeenSet() {
        if (slots_ != inline_) FreeBlock(slots_);
    }
    SeenSet(const SeenSet&) = delete;
    SeenSet& operator=(const SeenSet&) = delete;

    // True when seq was not in the set (and is now).
    bool Add(const Sequence* seq) {
        if ((count_ + 1) * 2 > room_) Grow();
        size_t i = Hash(seq) & (room_ - 1);
        while (slots_[i]) {
            if (slots_[i] == seq) return false;
            i = (i + 1) & (room_ - 1);
        }
        slots_[i] = seq;
        ++count_;
        return true;
    }

  private:
    static size_t Hash(const Sequence* seq) {
        auto v = reinterpret_cast<uintptr_t>(seq);
        return static_cast<size_t>((v >> 4) * 0x9E3779B97F4A7C15ull >> 20);
    }
    void Grow() {
        size_t room = room_ * 4;
        auto* slots = static_cast<const Sequence**>(AllocZeroed(room * sizeof(Sequence*)));
        for (size_t k = 0; k < room_; ++k) {
            if (!slots_[k]) continue;
            size_t i = Hash(slots_[k]) & (room - 1);
            while (slots[i]) i = (i + 1) & (room - 1);
            slots[i] = slots_[k];
        }
        if (slots_ != inline_) FreeBlock(slots_);
        slots_ = slots;
        room_ = room;
    }

    static constexpr size_t kInline = 32;
    const Sequence* inline_[kInline] = {};
    const Sequence** slots_ = inline_;
    size_t room_ = kInline;
    size_t count_ = 0;
};

// A stack of pointers (sequences still to visit, values still to drop the
// string forms of): walks go in a loop, never on the C stack.
template <typename T>
class PtrStack {
  public:
    PtrStack() = default;
    ~PtrStack() {
        if (items_ != inline_) FreeBlock(items_);
    }
    PtrStack(const PtrStack&) = delete;
    PtrStack& operator=(const PtrStack&) = delete;
    void Push(T* p) {
        if (!p) return;
        if (count_ == room_) {
            auto* grown = static_cast<T**>(AllocBlock(room_ * 2 * sizeof(T*)));
            std::memcpy(grown, items_, count_ * sizeof(T*));
            if (items_ != inline_) FreeBlock(items_);
            items_ = grown;
            room_ *= 2;
        }
        items_[count_++] = p;
    }
    T* Pop() { return count_ > 0 ? items_[--count_] : nullptr; }

  private:
    static constexpr size_t kInline = 32;
    T* inline_[kInline];
    T** items_ = inline_;
    size_t count_ = 0, room_ = kInline;
};
using WalkStack = PtrStack<Sequence>;

// Pushes everything that seq holds a reference to.
void PushHeld(Sequence* seq, WalkStack* stack) {
    const SeqType* type = seq->type;
    if (!type) return;
    if (type == &ST_View) {
        View* view = AsView(seq);
        Column* cols = ViewCols(view);
        Sequence* last = nullptr;
        for (int k = 0; k <= ViewWidth(view); ++k) {
            if (cols[k].seq != last) stack->Push(last = cols[k].seq);
        }
    } else if (type == &ST_Sequence) {
        Sequence* const* elems = SeqVecElems(seq);
        for (int k = 0; k < seq->count; ++k) stack->Push(elems[k]);
    } else if (type == &ST_Mutable) {
        ForEachSegment(seq, [stack](const MutSegment& s) { stack->Push(s.source); });
    } else {
        OverlayHeld(seq, [](Sequence* held, void* s) { static_cast<WalkStack*>(s)->Push(held); }, stack);
    }
    int codes = type->cleanups;
    for (int k = 0; codes > 0 && k < 4; ++k, codes >>= 3) {
        if (codes & kDropRef) stack->Push(seq->data[k].q);
    }
}

}  // namespace

bool SequenceReaches(Sequence* from, Sequence* target) {
    if (!from || !target) return false;
    SeenSet seen;
    WalkStack stack;
    stack.Push(from);
    // The thread's empty meta view and the meta-meta view hold each other
    // and nothing else: every view's meta leads there.
    View* emptyMeta = EmptyMetaView();
    View* metaMeta = MetaMetaView();
    while (Sequence* seq = stack.Pop()) {
        if (seq == target) return true;
        if (seq == emptyMeta || seq == metaMeta || seq->count < 0 || !seen.Add(seq)) continue;
        PushHeld(seq, &stack);
    }
    return false;
}

namespace {

// True when a walk from seq may reach a mutable sequence: looked for among
// the first few sequences it holds; past them it is taken as reaching one.
bool MayReachMutable(Sequence* seq) {
    constexpr int kBudget = 48;
    SeenSet seen;
    WalkStack stack;
    stack.Push(seq);
    int visited = 0;
    while (Sequence* s = stack.Pop()) {
        if (s->type == &ST_Mutable) return true;
        if (!seen.Add(s)) continue;
        if (++visited > kBudget) return true;
        // A meta view describes: the rows of views are not in it.
        if (s->type == &ST_View) {
            View* view = AsView(s);
            Column* cols = ViewCols(view);
            Sequence* last = nullptr;
            for (int k = 0; k <= ViewWidth(view); ++k) {
                if (cols[k].seq != last) stack.Push(last = cols[k].seq);
            }
            continue;
        }
        if (s->type == &ST_Sequence && s->count > kBudget) return true;
        PushHeld(s, &stack);
    }
    return false;
}

// The Tcl values listed by NoteLiveValue: an open-addressed set.
struct LiveValues {
    Tcl_Obj** slots = nullptr;
    size_t room = 0;  // a power of two, or 0
    size_t count = 0;
};
thread_local LiveValues t_live;

size_t ObjHash(const Tcl_Obj* obj, size_t room) {
    auto v = reinterpret_cast<uintptr_t>(obj);
    return static_cast<size_t>((v >> 4) * 0x9E3779B97F4A7C15ull >> 16) & (room - 1);
}

void LiveInsert(Tcl_Obj* obj) {
    LiveValues& live = t_live;
    if ((live.count + 1) * 2 > live.room) {
        size_t room = live.room ? live.room * 2 : 16;
        auto* slots = static_cast<Tcl_Obj**>(AllocZeroed(room * sizeof(Tcl_Obj*)));
        for (size_t k = 0; k < live.room; ++k) {
            if (!live.slots[k]) continue;
            size_t i = ObjHash(live.slots[k], room);
            while (slots[i]) i = (i + 1) & (room - 1);
            slots[i] = live.slots[k];
        }
        FreeBlock(live.slots);
        live.slots = slots;
        live.room = room;
    }
    size_t i = ObjHash(obj, live.room);
    while (live.slots[i]) {
        if (live.slots[i] == obj) return;
        i = (i + 1) & (live.room - 1);
    }
    live.slots[i] = obj;
    ++live.count;
}

void LiveErase(Tcl_Obj* obj) {
    LiveValues& live = t_live;
    size_t mask = live.room - 1;
    size_t i = ObjHash(obj, live.room);
    while (live.slots[i] != obj) {
        if (!live.slots[i]) return;
        i = (i + 1) & mask;
    }
    // Backward-shift deletion: the entries after it that probed past it move up.
    for (size_t j = (i + 1) & mask; live.slots[j]; j = (j + 1) & mask) {
        size_t home = ObjHash(live.slots[j], live.room);
        if (((j - home) & mask) >= ((j - i) & mask)) {
            live.slots[i] = live.slots[j];
            i = j;
        }
    }
    live.slots[i] = nullptr;
    if (--live.count == 0) {
        FreeBlock(live.slots);
        live = LiveValues{};
    }
}

// Drops the string form of obj and of every value defined on it whose form
// was made from it, without recursing.
void DropStringForms(Tcl_Obj* obj, PtrStack<Tcl_Obj>* stack) {
    stack->Push(obj);
    while (Tcl_Obj* top = stack->Pop()) {
        if (!top->bytes) continue;  // no string: nothing was made from it either
        Tcl_InvalidateStringRep(top);
        int dependents = top->typePtr == &f_viewObjType ? DependentCount(top) : 0;
        for (int k = 0; k < dependents; ++k) stack->Push(DependentAt(top, k));
    }
}

}  // namespace

void NoteLiveValue(Tcl_Obj* obj, Sequence* seq) {
    if (t_liveMutables <= 0 || !seq) return;  // nothing can read a mutable view
    if (!MayReachMutable(seq)) return;
    LiveInsert(obj);
    if (seq->type == &ST_View && IsMutableView(AsView(seq))) ViewCols(AsView(seq))[0].seq->data[2].p = obj;
}

void ForgetLiveValue(Tcl_Obj* obj) {
    if (t_live.count == 0) return;
    LiveErase(obj);
    if (obj->typePtr != &f_viewObjType) return;
    View* view = ViewObjView(obj);
    if (IsMutableView(view) && ViewCols(view)[0].seq->data[2].p == obj) ViewCols(view)[0].seq->data[2].p = nullptr;
}

Tcl_Obj* MutableViewValue(View* view) {
    if (!IsMutableView(view)) return nullptr;
    auto* obj = static_cast<Tcl_Obj*>(ViewCols(view)[0].seq->data[2].p);
    return obj && obj->typePtr == &f_viewObjType && ViewObjView(obj) == view ? obj : nullptr;
}

void MutableViewsChanged() {
    LiveValues& live = t_live;
    if (live.count == 0) return;
    // Taken first: dropping string forms runs no procedure of ours, but the
    // list is read as it stood.
    PtrStack<Tcl_Obj> objs;
    for (size_t k = 0; k < live.room; ++k) objs.Push(live.slots[k]);
    PtrStack<Tcl_Obj> stack;
    while (Tcl_Obj* obj = objs.Pop()) DropStringForms(obj, &stack);
}

// ---------------------------------------------------------------------------
// Subcommands.

namespace {

// The view a change gives back: none with a message or an error item is a
// failure of its own, none without either the dispatcher's "invalid view".
ItemType ChangedResult(Item* result, View* view, const Item& error, bool failed) {
    if (failed) return ErrorItem(result, static_cast<ErrorCode>(error.i));
    if (!view && !ResultIsEmpty()) return IT_Nil;
    if (Tcl_Obj* held = view ? MutableViewValue(view) : nullptr) {
        result->o = held;  // changed in place: a value that holds it already
        return IT_Object;
    }
    result->v = view;
    return IT_View;
}

ItemType Replace(Item* args, View* view, int offset, int count, View* rows) {
    Item error{};
    error.i = -1;
    View* result = ViewReplace(view, offset, count, rows, &error);
    return ChangedResult(args, result, error, !result && error.i == EC_RowIndex);
}

}  // namespace

extern "C" {

// quelm replace view offset count newview
ItemType ReplaceCmd_VIIV(Item args[]) { return Replace(args, args[0].v, args[1].i, args[2].i, args[3].v); }

// quelm insert view offset newview
ItemType InsertCmd_VIV(Item args[]) { return Replace(args, args[0].v, args[1].i, 0, args[2].v); }

// quelm append view newview
ItemType AppendCmd_VV(Item args[]) { return Replace(args, args[0].v, ViewSize(args[0].v), 0, args[1].v); }

// quelm delete view offset count
ItemType DeleteCmd_VII(Item args[]) { return Replace(args, args[0].v, args[1].i, args[2].i, NoColumnView(0)); }

}  // extern "C"
