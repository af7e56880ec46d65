#pragma once
// Finding the pairs of axis-aligned boxes that come within a distance of each
// other on every axis, for segments of any mixture of lengths and spread.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/repair/grid.h"

namespace corvane {

struct Box {
  Vec3 lo{}, hi{};
};

// The box of the segment from p to q.
Box box_of(const Vec3& p, const Vec3& q);

// The extent test: on every axis the two extents lie within t of each other.
bool extents_near(const Box& s, const Box& w, double t);

// Narrows down the pairs of boxes to test: for box i, `after(i)` yields,
// ascending, a superset of the later boxes j that pass the extent test with i.
//
// The boxes, grown by t on every side, live in a hierarchy of uniform grids:
// a level's cell is the smallest grown box times a power of two. A box is
// listed in the cells of the level whose cell is one to four times its
// largest grown extent (levels four times apart), where it covers at most
// two cells per axis; a long thin box goes down, by halves, to cells of
// about its thickness (eight along it) or to the smallest box's cell,
// whichever comes first, so that its cells follow its length, and on down
// to at most 64 cells only when many other boxes share its cells there (so
// one short box in a drawing does not spread every member of a frame over
// many fine cells). Boxes of one level meet in their cells; a box
// meets the boxes of coarser levels by looking into its cells on each of
// those levels, once, when the index is made, and the pairs that pass the
// extent test are kept. So a few long segments never coarsen the cells of
// many short ones, and no box is compared with more than its neighbourhood
// at its own scale. Two boxes sharing many cells (long parallel bars closer
// than a cell) meet in one of them only: the first they share, where on
// each axis one of them begins; a cell lists its boxes by the axes on which
// they begin there, so the others are not walked.
//
// Far from the origin a cell may not be finer than a few units in the last
// place of the coordinates (nor its indices leave ±2^50): a box whose level
// would be finer is listed on the finest level where that holds, so every
// finite box is indexed, at any magnitude and tolerance. Boxes that are not
// finite, or whose grown extent overflows, are yielded to every other box.
//
// Boxes that crowd together (many long ones over one another) pair up as the
// square of their number, and the pairs across levels are kept: past
// `most_pairs` of them, or past `most_work` units of work, the index gives
// up and is crowded().
//
// Its work is counted in units of some 10 to 40 ns here (the time it takes
// follows them): a box placed, a level looked at, a pair kept across
// levels or a run of a long cell's list found by halving is one, an entry
// of a cell walked a quarter (its box, read from
// far away, compared with the one looked for), a cell looked up three, a
// cell listed (its hash table growing) twelve.
class BoxIndex {
 public:
  BoxIndex(const std::vector<Box>& boxes, double t, std::size_t most_pairs = SIZE_MAX,
           std::size_t most_work = SIZE_MAX);

  // Gave up over too many pairs, or too much work: after() must not be asked.
  bool crowded() const { return crowded_; }
  // The units of work done so far, in making the index and in after().
  std::size_t work() const { return work16_ / 16; }

  // Those units in sixteenths (BoxGrid counts in them too).
  static constexpr std::size_t kEntryWork16 = 4, kUnitWork16 = 16, kLookupWork16 = 48, kListWork16 = 192;
  // Pairs kept across levels.
  std::size_t cross_pairs() const { return cross_.size(); }

  const std::vector<std::size_t>& after(std::size_t i);

  // Entries of the cell lists and pairs kept across levels, for the tests
  // of the index's size.
  std::size_t listed() const;
  std::size_t levels() const { return levels_.size(); }

  // The cell of level 0 (the smallest grown box), and the level a box is
  // listed on: its cell is base_cell()·2^level. kNoLevel for a box compared
  // with every box (not finite, or its extent or bounds overflow).
  static constexpr int kNoLevel = std::numeric_limits<int>::min();
  double base_cell() const { return base_; }
  int level_of(std::size_t i) const { return level_of_[i] == kWide ? kNoLevel : levels_[level_of_[i]].exponent; }

 private:
  using Range = std::pair<CellKey, CellKey>;
  struct Lists {
    std::vector<std::size_t> start, members;  // members of cell c: start[c] … start[c + 1] − 1
    // For each member, the axes on which its cells begin at that cell (bit
    // a for axis a); a cell's members come by these, then ascending.
    std::vector<std::uint8_t> starts;
  };
  static constexpr i64 kNoIndex = std::int64_t{1} << 62;  // beyond any index
  struct Level {
    int exponent = 0;   // its cell is the base times 2^exponent
    double per_mm = 1;  // cells per millimetre: the inverse of the cell's side
    CellIndex cells;
    Lists own;  // boxes of this level
    // The cells its boxes cover lie within these.
    Range bounds{CellKey{kNoIndex, kNoIndex, kNoIndex}, CellKey{-kNoIndex, -kNoIndex, -kNoIndex}};
  };
  static constexpr std::uint32_t kWide = 0xFFFFFFFFu;

  // A box is thin when its largest grown extent is kThin times its second;
  // it then covers up to kThinCells cells of its level, other boxes eight.
  static constexpr double kThin = 8;
  static constexpr std::size_t kThinCells = 64;
  // Where a thin box stops going down unless other boxes crowd its cells.
  static constexpr std::size_t kFreeCells = 8;

  // Cell indices stay within ±kIndexBound, so that their arithmetic is
  // exact and no loop over them can overflow. It also keeps a cell at least
  // four units in the last place of the coordinates it holds (|x|·k ≤ 2^50
  // means a side of at least |x|·2^−50), so that neighbouring doubles do not
  // scatter over many cells: boxes whose own level would be finer (tiny
  // boxes far out) are listed on the finest level where the bound holds.
  static constexpr double kIndexBound = 0x1p50;

  // Whether the indices of the grown box are within ±kIndexBound.
  bool indices_fit(const Box& b, double per_mm) const;
  // The cells of the grown box; false when its indices do not fit or it
  // covers kThinCells or more along an axis.
  bool cell_range(const Box& b, double per_mm, Range& r) const;
  static std::size_t cell_count(const Range& r);
  // Calls visit(cell, need) for each occupied cell of the range: `need`, the
  // axes on which the range does not begin at that cell.
  template <class Visit>
  void visit_cells(const Level& level, const Range& r, Visit&& visit) const;
  // Calls take(box) for each box of cell c that begins there on every axis
  // of `need`; counts the work.
  template <class Take>
  void walk(const Lists& lists, std::size_t c, unsigned need, Take&& take);
  // Lists this short are walked whole, longer ones by runs.
  static constexpr std::size_t kShortList = 16;

  const std::vector<Box>& boxes_;
  double t_;
  double base_ = 1;
  std::vector<Level> levels_;           // finest first
  std::vector<std::uint32_t> level_of_;  // kWide: not finite
  std::vector<Range> own_range_;         // cells of each box on its level
  // The boxes of other levels passing the extent test with box i, above i:
  // cross_[cross_start_[i]] … cross_[cross_start_[i + 1] − 1], ascending.
  std::vector<std::size_t> cross_start_;
  std::vector<std::uint32_t> cross_;
  std::vector<std::size_t> wide_;
  std::vector<std::size_t> out_;
  std::size_t work16_ = 0;
  bool crowded_ = false;
};

}  // namespace corvane
