// The static solve's assembly straight into compressed columns against the
// triplet assembly: the same pattern, the same sums to the last bit, the
// same right-hand side corrections, and the same factor.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

#include "core/solver/assembly.h"
#include "core/solver/linsys.h"
#include "frame_fixture.h"

namespace corvane {
namespace {

using namespace test;

// A bent frame with a rigid link, a member switched off by the case, a foot
// that is fixed, a joint held in part with a prescribed settlement, a joint
// pushed by a prescribed displacement, and a supported joint that no active
// element reaches.
struct BentFrame {
  Model m = base_model();
  u64 a = add_joint(m, {0, 0, 0});
  u64 b = add_joint(m, {1000, 0, 0});
  u64 c = add_joint(m, {1000, 800, 0});
  u64 d = add_joint(m, {1000, 800, 600});
  u64 e = add_joint(m, {0, 800, 300});
  u64 lone = add_joint(m, {-500, 0, 0});
  u64 ab = add_beam(m, a, b, 2);
  u64 bc = add_beam(m, b, c, 3);
  u64 cd = add_beam(m, c, d, 1, true);
  u64 de = add_beam(m, d, e, 2);
  u64 ea = add_beam(m, e, a, 1);
  u64 off = add_beam(m, b, e, 2);
  LoadCase lc;

  BentFrame() {
    m.segments[cd].section.reset();  // links need none
    m.segments[de].orientation = orientation::Roll{0.7};
    lc.name = "Cas";
    lc.deactivated = {off};
    lc.supports = {fixed(a), with_dofs(c, {{2, 0.3}, {3, 0.0}}), with_dofs(e, {{0, -0.2}}), fixed(lone)};
  }
};

TEST(CompressedAssembly, MatchesTheTripletsEntryForEntry) {
  const BentFrame f;
  const Mesh mesh = build_mesh(f.m).value();
  const ElementTable table = build_element_table(f.m, mesh).value();
  const ElementDataList list = build_element_data(f.m, mesh).value();
  const auto active = active_element_mask(f.m, mesh, f.lc);
  const DofMap dofs = number_dofs(mesh, f.lc, active);
  const GroupAssembly triplets = assemble_triplets(mesh, list, active, dofs);

  // The lower triangle of the triplets, each entry summed in list order.
  std::map<std::pair<u32, u32>, double> expected;
  for (const Triplet& t : triplets.triplets) {
    if (t.row < t.col) continue;
    const auto [it, first] = expected.try_emplace({t.col, t.row}, t.value);
    if (!first) it->second += t.value;
  }

  const GroupLayout layout(mesh, active, dofs);
  const LowerPattern pattern = layout.pattern();
  ASSERT_EQ(pattern.n, dofs.free_count);
  ASSERT_EQ(layout.entries(), expected.size());
  std::vector<double> values(layout.entries());
  const std::vector<RhsCorrection> corrections = layout.assemble(mesh, table, active, dofs, {}, values);
  EXPECT_EQ(corrections, triplets.corrections);
  EXPECT_FALSE(corrections.empty());

  auto it = expected.begin();
  for (u64 j = 0; j < pattern.n; ++j) {
    for (auto k = pattern.column_starts[j]; k < pattern.column_starts[j + 1]; ++k, ++it) {
      ASSERT_NE(it, expected.end());
      ASSERT_EQ(it->first, std::make_pair(static_cast<u32>(j), static_cast<u32>(pattern.rows[k])));
      EXPECT_EQ(std::memcmp(&values[k], &it->second, sizeof(double)), 0) << "column " << j << " row " << pattern.rows[k];
    }
  }
  EXPECT_EQ(it, expected.end());
}

TEST(CompressedAssembly, FactorsLikeTheTriplets) {
  const BentFrame f;
  const Mesh mesh = build_mesh(f.m).value();
  const ElementTable table = build_element_table(f.m, mesh).value();
  const auto active = active_element_mask(f.m, mesh, f.lc);
  const DofMap dofs = number_dofs(mesh, f.lc, active);
  const GroupAssembly triplets = assemble_triplets(mesh, build_element_data(f.m, mesh).value(), active, dofs);

  const GroupLayout layout(mesh, active, dofs);
  auto symbolic = SymbolicCholesky::analyse(layout.pattern());
  ASSERT_TRUE(symbolic);
  // Every pattern entry has a slot of its own.
  std::vector<bool> taken(symbolic->values().size(), false);
  for (const u32 slot : symbolic->positions()) {
    ASSERT_LT(slot, taken.size());
    EXPECT_FALSE(taken[slot]);
    taken[slot] = true;
  }
  layout.assemble(mesh, table, active, dofs, symbolic->positions(), symbolic->values());
  const auto direct = symbolic->factorize();
  const auto reference = factorize_spd(dofs.free_count, triplets.triplets);
  ASSERT_TRUE(direct);
  ASSERT_TRUE(reference);
  EXPECT_EQ(direct->bytes(), reference->bytes());
  std::vector<double> b(dofs.free_count);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + 0.25 * static_cast<double>(i % 7);
  const std::vector<double> x = solve_factored(*direct, b), y = solve_factored(*reference, b);
  ASSERT_EQ(x.size(), y.size());
  EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0);
}

TEST(CompressedAssembly, AnalysisRefusesRowsOutsideTheLowerTriangle) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> starts, rows;
    bool accepted;
  };
  const Case cases[] = {
      {"lower triangle", {0, 2, 3}, {0, 1, 1}, true},
      {"row above the diagonal", {0, 1, 3}, {0, 0, 1}, false},
      {"row beyond the matrix", {0, 2, 3}, {0, 2, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LowerPattern pattern{2, c.starts, c.rows};
    EXPECT_EQ(SymbolicCholesky::analyse(pattern).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace corvane
