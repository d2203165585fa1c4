// relational.cpp - the relational operators: `unique`, `group`, the set
// operators `intersect`, `except` and `union` with their map forms, the
// joins `join` and `ijoin`, `omitmap`, and `getinfo`, which hands out the
// tables they build.
//
// Invariants:
//  1. Each operator hashes each input once and compares rows only where
//     the stored hashes match (HashFind); only the filling of a table enters
//     rows, so probing never grows it.
//  2. Group and join tables come from linking the rows of each group into a
//     chain in one pass and unrolling the chains once (ChaseLinks) into
//     storage the row table no longer needs: group ends into the table's
//     slots (or the first rows'), grouped rows into the row hashes (or the
//     left table's slots).  The chains hold only rows of their view and the
//     ends count only rows linked, so the unrolling writes inside those
//     vectors, which are always long enough.
//  3. Results are row maps (ascending rows) and derived views over the
//     inputs, never copies of values; a result that would equal its input
//     is that input.
#include "relational.h"

#include <cstring>

#include "bounds.h"
#include "combine.h"
#include "derived.h"
#include "handlers.h"
#include "report.h"
#include "vector.h"

namespace {

const Column kNoColumn{nullptr, -1};

// A new int vector of n zeros as a column, or none with the message when
// the memory cannot be had.
Column NewInts(int n, int32_t** values) {
    if (!CheckRows(n, sizeof(int32_t), false)) return kNoColumn;
    return SeqAsCol(NewIntVec(n, values));
}

// The first `count` entries of an int vector: the vector itself, cut to
// them, unless a copy of that size frees more than half its storage.
Column FirstInts(Sequence* vec, int count) {
    if (count >= vec->count / 2) {
        vec->count = count;
        return SeqAsCol(vec);
    }
    int32_t* to;
    Sequence* copy = NewIntVec(count, &to);
    if (count > 0) std::memcpy(to, vec->data[0].p, static_cast<size_t>(count) * sizeof(int32_t));
    return SeqAsCol(copy);
}

// Unrolls `groups` chains into group ends and grouped rows: heads[g] - 1 is
// the last row linked into group g (-1: none), links[r] the row linked
// before r (-1 after the first).  Filling from position `total` down keeps
// the groups in order and each group's rows ascending.
void ChaseLinks(int groups, int total, const int32_t* heads, const int32_t* links, int32_t* ends, int32_t* rows) {
    int at = total;
    for (int g = groups - 1; g >= 0; --g) {
        ends[g] = at;
        for (int32_t r = heads[g] - 1; r >= 0; r = links[r]) rows[--at] = r;
    }
}

// The probe side of a lookup: a view's columns read once and its row
// hashes, or those of a table whose base is that very view.
class Probe {
  public:
    bool Read(View* view, const HashInfo* table) {
        if (view == table->base) {
            keys_ = &table->keys;
            hashes_ = table->hashes.values;
            return true;
        }
        Column hashes = HashValues(view);
        if (!hashes.seq || !own_.Read(view)) return false;
        keys_ = &own_;
        hashes_ = static_cast<const int32_t*>(hashes.seq->data[0].p);
        return true;
    }
    int Rows() const { return keys_->Rows(); }
    // The group of the table that each row equals, or -1, into groupOf.
    void FindAll(HashInfo* table, int32_t* groupOf) const { FindRows(table, *keys_, hashes_, groupOf); }

  private:
    RowKeys own_;
    const RowKeys* keys_ = nullptr;
    const int32_t* hashes_ = nullptr;
};

// The rows of a that equal some row of b (wanted true) or none (false), in
// order; none without a message when the structures are not compatible.
Column MatchRows(View* a, View* b, bool wanted) {
    if (!MetaIsCompatible(ViewMeta(a), ViewMeta(b))) return kNoColumn;
    HashInfo table;
    Probe probe;
    if (!FillHashInfo(&table, b) || !probe.Read(a, &table)) return kNoColumn;
    int rows = probe.Rows();
    int32_t* out;
    Column map = NewInts(rows, &out);
    if (!map.seq) return kNoColumn;
    probe.FindAll(&table, out);  // each row's group first, then the rows kept in its place
    int kept = 0;
    for (int r = 0; r < rows; ++r) {
        if ((out[r] >= 0) == wanted) out[kept++] = r;
    }
    return FirstInts(map.seq, kept);
}

Column ExceptMap(View* a, View* b) { return MatchRows(a, b, false); }

// The tables of a join: the group of every left row, the group ends and
// the matched right rows of every group.
struct JoinTables {
    Column rowGroups = kNoColumn;
    Column ends = kNoColumn;
    Column rows = kNoColumn;
};

// Turns the group of every row (-1 for none) into chains: links[r] the
// row linked before r in its group (-1 after the first), heads[g] - 1 the
// last row linked into group g.  groupOf becomes the links, in place; the
// number of rows linked comes back.
int LinkRows(int rows, int32_t* groupOf, int32_t* heads) {
    int linked = 0;
    for (int r = 0; r < rows; ++r) {
        int32_t g = groupOf[r];
        if (g < 0) continue;
        groupOf[r] = heads[g] - 1;
        heads[g] = r + 1;
        ++linked;
    }
    return linked;
}

// Fills a row table over left, numbering its rows' groups, and links every
// right row that equals a group into that group's chain.
bool FillJoinInfo(HashInfo* info, View* left, View* right, JoinTables* tables) {
    if (!SetUpHashInfo(info, left)) return false;
    int32_t* groupOf;
    Column rowGroups = NewInts(info->keys.Rows(), &groupOf);
    if (!rowGroups.seq) return false;
    EnterRows(info, groupOf);
    int groups = info->groups;
    info->rowMap.col.seq->count = groups;

    Probe probe;
    if (!probe.Read(right, info)) return false;
    int m = probe.Rows();
    int32_t *links, *heads;
    Column linkCol = NewInts(m, &links);
    Column headCol = linkCol.seq ? NewInts(groups, &heads) : kNoColumn;
    if (!headCol.seq) return false;
    probe.FindAll(info, links);
    int matched = LinkRows(m, links, heads);
    // Probing is over: the table's slots take the grouped rows when there
    // are enough of them, the first rows' storage takes the ends.
    Column rows = info->table.col;
    int32_t* rowValues = info->table.values;
    if (rows.seq->count >= matched) {
        rows.seq->count = matched;
    } else {
        rows = NewInts(matched, &rowValues);
        if (!rows.seq) return false;
    }
    ChaseLinks(groups, matched, heads, links, info->rowMap.values, rowValues);
    *tables = JoinTables{rowGroups, info->rowMap.col, rows};
    return true;
}

// The columns of left whose description (name, type, structure) some
// column of right has, and for each the first such column of right.
bool CommonColumns(View* left, View* right, Sequence** leftKeys, Sequence** rightKeys) {
    HashInfo columns;
    Probe probe;
    if (!FillHashInfo(&columns, ViewMeta(right)) || !probe.Read(ViewMeta(left), &columns)) return false;
    int width = probe.Rows();
    int32_t *l, *r;
    *leftKeys = NewIntVec(width, &l);
    *rightKeys = NewIntVec(width, &r);
    probe.FindAll(&columns, r);
    int common = 0;
    for (int c = 0; c < width; ++c) {
        int32_t g = r[c];
        if (g < 0) continue;
        l[common] = c;
        r[common++] = columns.rowMap.values[g];
    }
    (*leftKeys)->count = common;
    (*rightKeys)->count = common;
    return true;
}

// The rows of a view that an ascending row map lists: the view itself when
// the map lists every row.  None when the map is none.
View* RowsOf(View* view, Column map) {
    if (!map.seq) return nullptr;
    if (map.seq->count == ViewSize(view)) return view;
    return RemapSubview(view, map, 0, -1);
}

// The result of a handler that gives a row map: none without a message
// means views whose structures are not compatible.
ItemType MapResult(Item* result, Column map) {
    if (!map.seq && ResultIsEmpty()) return Fail("invalid view");
    return ColumnResult(result, map);
}

}  // namespace

// ---------------------------------------------------------------------------
// Maps, groups and joins.

extern "C" Column IntersectMap(View* a, View* b) { return MatchRows(a, b, true); }

extern "C" Column OmitColumn(Column map, int n) {
    if (!map.seq) return kNoColumn;
    if (n < 0) n = 0;  // no numbers from 0 to n-1
    int entries = map.seq->count;
    ColumnValues values;
    if (entries > 0 && !values.Read(map, entries, IT_Int)) return kNoColumn;
    int32_t* words;
    Column marks = NewInts(n / 32 + 1, &words);  // one bit per number
    if (!marks.seq) return kNoColumn;
    auto* bits = reinterpret_cast<uint32_t*>(words);
    const int32_t* listed = values.Values<int32_t>();
    int marked = 0;
    for (int k = 0; k < entries; ++k) {
        int32_t e = listed[k];
        if (e < 0 || e >= n) continue;
        uint32_t bit = uint32_t{1} << (e % 32);
        if (bits[e / 32] & bit) continue;
        bits[e / 32] |= bit;
        ++marked;
    }
    int32_t* out;
    Column result = NewInts(n - marked, &out);
    if (!result.seq) return kNoColumn;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        if (!(bits[i / 32] >> (i % 32) & 1)) out[at++] = i;
    }
    return result;
}

extern "C" Column UniqMap(View* view) {
    HashInfo info;
    if (!FillHashInfo(&info, view)) return kNoColumn;
    return info.rowMap.col;
}

bool FillGroupInfo(HashInfo* info, View* view) {
    if (!SetUpHashInfo(info, view)) return false;
    int rows = info->keys.Rows();
    int32_t *links, *heads;
    Column linkCol = NewInts(rows, &links);
    if (!linkCol.seq) return false;
    EnterRows(info, links);
    Column headCol = NewInts(info->groups, &heads);
    if (!headCol.seq) return false;
    LinkRows(rows, links, heads);
    // The table has more slots than there are groups, and the hashes one
    // entry per row: the ends and the grouped rows fit in their storage.
    int groups = info->groups;
    info->rowMap.col.seq->count = groups;
    info->table.col.seq->count = groups;
    ChaseLinks(groups, rows, heads, links, info->table.values, info->hashes.values);
    return true;
}

extern "C" View* GroupCol(View* view, Column keys, const char* name) {
    if (!view) return nullptr;
    Sequence* keyList = MapAsIntVec(keys);
    View* keyView = keyList ? ColMapView(view, keyList) : nullptr;
    View* restView = keyView ? ColOmitView(view, keyList) : nullptr;
    if (!restView) return nullptr;
    HashInfo info;
    if (!FillGroupInfo(&info, keyView)) return nullptr;
    View* grouped = GroupedView(restView, info.table.col, info.hashes.col, name);
    // Without key columns the first rows' view has none either, and the
    // pair is the grouped view itself.
    View* firsts = grouped ? RemapSubview(keyView, info.rowMap.col, 0, -1) : nullptr;
    return firsts ? PairView(firsts, grouped) : nullptr;
}

namespace {

// What both joins make of left and right: the join tables over their
// common columns and the view of right's other columns.
View* JoinTablesOf(View* left, View* right, HashInfo* info, JoinTables* tables) {
    if (!left || !right) return nullptr;
    Sequence *leftKeys, *rightKeys;
    if (!CommonColumns(left, right, &leftKeys, &rightKeys)) return nullptr;
    View* keysL = ColMapView(left, leftKeys);
    View* keysR = keysL ? ColMapView(right, rightKeys) : nullptr;
    View* restR = keysR ? ColOmitView(right, rightKeys) : nullptr;
    if (!restR || !FillJoinInfo(info, keysL, keysR, tables)) return nullptr;
    return restR;
}

}  // namespace

extern "C" View* JoinView(View* left, View* right, const char* name) {
    HashInfo info;
    JoinTables tables;
    View* restR = JoinTablesOf(left, right, &info, &tables);
    View* grouped = restR ? GroupedView(restR, tables.ends, tables.rows, name) : nullptr;
    View* perRow = grouped ? RemapSubview(grouped, tables.rowGroups, 0, -1) : nullptr;
    return perRow ? PairView(left, perRow) : nullptr;
}

// The rows of the join's subview column laid out flat, as ungrouping it
// would: one row map into left and one into right's other columns, a pair
// of entries for every left row and every right row of its group.
extern "C" View* IjoinView(View* left, View* right) {
    HashInfo info;
    JoinTables tables;
    View* restR = JoinTablesOf(left, right, &info, &tables);
    if (!restR) return nullptr;
    const int32_t* groupOf = static_cast<const int32_t*>(tables.rowGroups.seq->data[0].p);
    const int32_t* ends = static_cast<const int32_t*>(tables.ends.seq->data[0].p);
    const int32_t* rightRows = static_cast<const int32_t*>(tables.rows.seq->data[0].p);
    auto startOf = [ends](int32_t g) { return g == 0 ? 0 : ends[g - 1]; };
    int n = tables.rowGroups.seq->count;
    int64_t total = 0;
    for (int r = 0; r < n; ++r) total += ends[groupOf[r]] - startOf(groupOf[r]);
    int pairs;
    if (!RowCountFits(total, &pairs)) return nullptr;
    int32_t *leftMap, *rightMap;
    Column leftCol = NewInts(pairs, &leftMap);
    Column rightCol = leftCol.seq ? NewInts(pairs, &rightMap) : kNoColumn;
    if (!rightCol.seq) return nullptr;
    int at = 0;
    for (int r = 0; r < n; ++r) {
        for (int32_t k = startOf(groupOf[r]); k < ends[groupOf[r]]; ++k) {
            leftMap[at] = r;
            rightMap[at++] = rightRows[k];
        }
    }
    View* leftPart = RemapSubview(left, leftCol, 0, -1);
    View* rightPart = leftPart ? RemapSubview(restR, rightCol, 0, -1) : nullptr;
    return rightPart ? PairView(leftPart, rightPart) : nullptr;
}

extern "C" Column GetHashInfo(View* a, View* b, int mode) {
    HashInfo info;
    Column parts[3];
    if (mode == 0 || mode == 1) {
        if (!(mode == 0 ? FillHashInfo(&info, a) : FillGroupInfo(&info, a))) return kNoColumn;
        parts[0] = info.rowMap.col;
        parts[1] = info.table.col;
        parts[2] = info.hashes.col;
    } else {
        // b's rows are read by a's columns: only a structure like a's fits.
        if (!MetaIsCompatible(ViewMeta(a), ViewMeta(b))) return kNoColumn;
        JoinTables tables;
        if (!FillJoinInfo(&info, a, b, &tables)) return kNoColumn;
        parts[0] = tables.rowGroups;
        parts[1] = tables.ends;
        parts[2] = tables.rows;
    }
    Sequence* elems[3] = {parts[0].seq, parts[1].seq, parts[2].seq};
    return SeqAsCol(NewSeqVec(kSeqOfColumns, elems, 3));
}

// ---------------------------------------------------------------------------
// Subcommands.

extern "C" {

// quelm unique view
ItemType UniqueCmd_V(Item args[]) { return ViewResult(args, RowsOf(args[0].v, UniqMap(args[0].v))); }

// quelm uniquemap view
ItemType UniqueMapCmd_V(Item args[]) { return MapResult(args, UniqMap(args[0].v)); }

// quelm group view keys name
ItemType GroupCmd_VnS(Item args[]) { return ViewResult(args, GroupCol(args[0].v, args[1].c, args[2].s)); }

// quelm intersect a b
ItemType IntersectCmd_VV(Item args[]) {
    return ViewResult(args, RowsOf(args[0].v, IntersectMap(args[0].v, args[1].v)));
}

// quelm isectmap a b
ItemType IsectMapCmd_VV(Item args[]) { return MapResult(args, IntersectMap(args[0].v, args[1].v)); }

// quelm except a b
ItemType ExceptCmd_VV(Item args[]) { return ViewResult(args, RowsOf(args[0].v, ExceptMap(args[0].v, args[1].v))); }

// quelm exceptmap a b
ItemType ExceptMapCmd_VV(Item args[]) { return MapResult(args, ExceptMap(args[0].v, args[1].v)); }

// quelm union a b: a, then the rows of b that a lacks
ItemType UnionCmd_VV(Item args[]) {
    View* a = args[0].v;
    View* b = args[1].v;
    View* added = RowsOf(b, ExceptMap(b, a));
    return ViewResult(args, added ? ConcatView(a, added) : nullptr);
}

// quelm unionmap a b: the rows of b that union appends
ItemType UnionMapCmd_VV(Item args[]) { return MapResult(args, ExceptMap(args[1].v, args[0].v)); }

// quelm join left right name
ItemType JoinCmd_VVS(Item args[]) { return ViewResult(args, JoinView(args[0].v, args[1].v, args[2].s)); }

// quelm ijoin left right
ItemType IjoinCmd_VV(Item args[]) { return ViewResult(args, IjoinView(args[0].v, args[1].v)); }

// quelm omitmap map n
ItemType OmitMapCmd_iI(Item args[]) { return MapResult(args, OmitColumn(args[0].c, args[1].i)); }

// quelm getinfo a b mode
ItemType GetInfoCmd_VVI(Item args[]) { return MapResult(args, GetHashInfo(args[0].v, args[1].v, args[2].i)); }

}  // extern "C"
