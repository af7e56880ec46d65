#pragma once
// A spatial index of boxes that change: boxes come, go and are replaced one
// at a time, and any box finds the boxes whose cells it meets. Linking
// crossings uses it for the few pieces of a cut that leave the region their
// partners were found for.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/repair/box_index.h"
#include "core/repair/grid.h"

namespace corvane {

// Boxes, grown by t on every side, are listed in the cells of one level of a
// hierarchy of uniform grids: the cell of level e is base·2^e. A box goes on
// the level given when it is placed (normally the finest where it covers at
// most two cells per axis, or, for a long thin box, a few cells along its
// length), or a coarser one where its cell indices stay within ±2^50.
//
// Every cell that holds boxes has its ancestors on each coarser level up to
// the coarsest in use marked as holding finer boxes. A box looks for its
// neighbours on its own and coarser levels in the cells it covers there,
// and on finer levels by going down from its own cells into the marked
// children that it covers: so a long box meets the short ones beside it
// without looking into the empty cells along it, and any two boxes that
// pass the extent test (`extents_near` with t) share a cell on the finer
// one's level and are met.
//
// Boxes that are not finite, or whose indices cannot fit on any level, are
// wide: they are met by every box and meet every box.
class BoxGrid {
 public:
  static constexpr int kWide = std::numeric_limits<int>::min();

  // `base`: the cell of level 0, finite and above 0; t ≥ 0.
  BoxGrid(double t, double base);
  ~BoxGrid();
  BoxGrid(const BoxGrid&) = delete;
  BoxGrid& operator=(const BoxGrid&) = delete;

  // The finest level where the grown box covers at most two cells per axis,
  // and its indices fit; kWide when there is none.
  int natural_level(const Box& b) const;
  // The level for a box placed in place of one on level `near` (a piece of
  // it, or the same segment moved by at most a few tolerances): its
  // natural level or `near`, whichever is finer, unless it covers more than
  // kMostCells cells there; then coarser until it does not (and its
  // indices fit).
  int level_near(const Box& b, int near) const;

  // Lists `item` (items are numbered from 0) with box b on `level` (kWide
  // for a wide box), in place of where it was listed before. Returns the
  // work done, the cells it listed it in and marked above them.
  std::size_t place(std::uint32_t item, const Box& b, int level);
  // Takes `item` out.
  void remove(std::uint32_t item);

  // Calls visit(item) once for each listed item, other than `item` itself,
  // whose box passes the extent test with its box (`item` must be listed).
  // Returns the work done on the way, in the units of BoxIndex::work(): the
  // cells looked up on every level (sixteen each: few of them are at hand)
  // and the entries walked in them (those of boxes that moved or left
  // included), or every item for a wide box.
  template <class Visit>
  std::size_t near(std::uint32_t item, Visit&& visit);

  // Entries held in the cells (some may be stale), for the tests of its size.
  std::size_t entries() const { return entries_; }

  // A thin box placed near another may cover up to this many cells: a
  // long line in a crowd meets fewer neighbours in finer cells, while every
  // box listed pays for its cells, and most boxes are never looked for.
  static constexpr std::size_t kMostCells = 8;

  // A cell looked up or listed, in sixteenths of BoxIndex's units of work:
  // sixteen units (a line over a huge range, met by boxes of every scale,
  // looks through many levels of sparse cells: some 18 ns a unit at twelve
  // units a cell, against some 13 for the rest of the linking).
  static constexpr std::size_t kCellWork16 = 16 * BoxIndex::kUnitWork16;

 private:
  static constexpr double kIndexBound = 0x1p50;  // as in BoxIndex
  static constexpr int kLevels = 2200;          // |level| bound: finite doubles keep levels within it
  using Range = std::pair<CellKey, CellKey>;

  struct Entry {
    std::uint32_t item, stamp;  // stale when the item's stamp has moved on
    Box box;
  };
  struct Cell {
    std::vector<Entry> entries;  // the boxes listed here
    bool finer = false;          // some finer level holds a cell inside it
  };
  struct Level {
    CellIndex index;
    std::vector<Cell> cells;
    bool own = false;  // boxes are listed on it (not only marks)
  };
  struct Item {
    int level = kWide;
    bool listed = false;
    Box box;
    Range range;
  };

  double per_mm(int level) const;
  // ⌊(lo − t)·k⌋ … ⌊(hi + t)·k⌋ per axis; false when not within ±kIndexBound.
  bool cell_range(const Box& b, int level, Range& r) const;
  // The same, clamped to ±(kIndexBound + 1): cells beyond hold nothing.
  Range clamped_range(const Box& b, int level) const;
  // Cells of the range, saturating at the largest std::size_t.
  static std::size_t cell_count(const Range& r);
  Level* level_at(int level) const;
  Level& make_level(int level);
  // Marks the ancestors of cell `key` of `level` up to the top level;
  // returns the work done (in sixteenths), the cells marked or met marked.
  std::size_t mark_ancestors(int level, CellKey key);
  std::size_t raise_top(int level);

  struct Query {
    const Box* box;
    std::uint32_t self;
    std::size_t work = 0;
  };
  template <class Visit>
  void visit_cell(Cell& cell, Query& q, Visit& visit);
  template <class Visit>
  void descend(int level, const CellKey& key, Query& q, Visit& visit);

  double t_;
  double per_mm0_;
  std::vector<std::unique_ptr<Level>> levels_;  // index level + kLevels
  std::vector<int> own_levels_;                 // levels with boxes, ascending
  int top_ = kWide;                             // coarsest level in use
  std::vector<Item> items_;
  std::vector<std::uint32_t> stamps_;  // of the items, apart for a quick look
  std::size_t entries_ = 0;
  std::vector<std::uint32_t> wide_;  // may hold items no longer wide: checked when read
  std::vector<std::uint32_t> seen_;
  std::uint32_t query_ = 0;
};

template <class Visit>
void BoxGrid::visit_cell(Cell& cell, Query& q, Visit& visit) {
  std::vector<Entry>& list = cell.entries;
  for (std::size_t i = 0; i < list.size();) {
    q.work += BoxIndex::kEntryWork16;
    const Entry& e = list[i];
    if (stamps_[e.item] != e.stamp) {
      // The box has moved or gone since: its entry is dropped as it is met.
      list[i] = list.back();
      list.pop_back();
      --entries_;
      continue;
    }
    ++i;
    if (e.item == q.self || seen_[e.item] == query_) continue;
    seen_[e.item] = query_;
    if (extents_near(*q.box, e.box, t_)) visit(e.item);
  }
}

template <class Visit>
void BoxGrid::descend(int level, const CellKey& key, Query& q, Visit& visit) {
  Level* finer = level_at(level - 1);
  if (!finer) return;
  const Range r = clamped_range(*q.box, level - 1);
  for (i64 x = std::max(2 * key[0], r.first[0]); x <= std::min(2 * key[0] + 1, r.second[0]); ++x)
    for (i64 y = std::max(2 * key[1], r.first[1]); y <= std::min(2 * key[1] + 1, r.second[1]); ++y)
      for (i64 z = std::max(2 * key[2], r.first[2]); z <= std::min(2 * key[2] + 1, r.second[2]); ++z) {
        const CellKey child{x, y, z};
        q.work += kCellWork16;
        const std::size_t c = finer->index.find(child);
        if (c == CellIndex::kNone) continue;
        visit_cell(finer->cells[c], q, visit);
        if (finer->cells[c].finer) descend(level - 1, child, q, visit);
      }
}

template <class Visit>
std::size_t BoxGrid::near(std::uint32_t self, Visit&& visit) {
  if (seen_.size() < items_.size()) seen_.resize(items_.size(), 0);
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  const Item& me = items_[self];
  Query q{&me.box, self};
  if (me.level == kWide) {
    for (std::uint32_t i = 0; i < items_.size(); ++i) {
      q.work += BoxIndex::kUnitWork16;
      if (i == self || !items_[i].listed) continue;
      if (extents_near(me.box, items_[i].box, t_)) visit(i);
    }
    return q.work / 16;
  }
  for (const std::uint32_t w : wide_) {
    q.work += BoxIndex::kUnitWork16;
    if (w == self || !items_[w].listed || items_[w].level != kWide || seen_[w] == query_) continue;
    seen_[w] = query_;
    if (extents_near(me.box, items_[w].box, t_)) visit(w);
  }
  // Its own and the coarser levels: the cells it covers there.
  Range r;
  for (auto it = std::lower_bound(own_levels_.begin(), own_levels_.end(), me.level); it != own_levels_.end(); ++it) {
    Level& level = *level_at(*it);
    q.work += BoxIndex::kUnitWork16;
    if (!cell_range(me.box, *it, r)) continue;  // not reached: coarser than its own, its indices fit
    for (i64 x = r.first[0]; x <= r.second[0]; ++x)
      for (i64 y = r.first[1]; y <= r.second[1]; ++y)
        for (i64 z = r.first[2]; z <= r.second[2]; ++z) {
          q.work += kCellWork16;
          const std::size_t c = level.index.find({x, y, z});
          if (c != CellIndex::kNone) visit_cell(level.cells[c], q, visit);
        }
  }
  // The finer levels, down from its own cells.
  Level* own = level_at(me.level);
  if (!own) return q.work / 16;
  for (i64 x = me.range.first[0]; x <= me.range.second[0]; ++x)
    for (i64 y = me.range.first[1]; y <= me.range.second[1]; ++y)
      for (i64 z = me.range.first[2]; z <= me.range.second[2]; ++z) {
        q.work += kCellWork16;
        const std::size_t c = own->index.find({x, y, z});
        if (c != CellIndex::kNone && own->cells[c].finer) descend(me.level, {x, y, z}, q, visit);
      }
  return q.work / 16;
}

}  // namespace corvane
