#include <gtest/gtest.h>

#include <optional>

#include "core/model_edit.h"
#include "core/repair/overlaps.h"

namespace corvane {
namespace {

// A 1000 mm segment along x from the origin and another one, tolerance
// 0.5 mm: how much of the first the second covers, as the overlap search
// lists it.
TEST(OverlapLength, TheStretchOfTheFirstTheSecondCovers) {
  struct Row {
    const char* what;
    Vec3 p, q;
    std::optional<double> covered;
  };
  const Row rows[] = {
      {"on the same two joints", {0, 0, 0}, {1000, 0, 0}, 1000},
      {"the other way", {1000, 0, 0}, {0, 0, 0}, 1000},
      {"over its middle", {250, 0, 0}, {750, 0, 0}, 500},
      {"half out beyond its end", {600, 0, 0}, {1600, 0, 0}, 400},
      {"0.3 mm off its line, within the tolerance", {0, 0.3, 0}, {500, 0.3, 0}, 500},
      {"0.6 mm off its line", {0, 0.6, 0}, {500, 0.6, 0}, std::nullopt},
      {"end to end", {1000, 0, 0}, {2000, 0, 0}, std::nullopt},
      {"overlapping by the tolerance only", {999.5, 0, 0}, {2000, 0, 0}, std::nullopt},
      {"across it", {500, -500, 0}, {500, 500, 0}, std::nullopt},
      {"at an angle from its start", {0, 0, 0}, {1000, 100, 0}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0});
    const u64 first = *add_segment(m, a, b);
    const auto joint = [&](const Vec3& p) {
      for (const auto& [id, n] : m.nodes)
        if (n.pos == p) return id;
      return *add_node(m, p);
    };
    const u64 second = *add_segment(m, joint(r.p), joint(r.q));
    const std::optional<double> got = overlap_length(m, first, second);
    ASSERT_EQ(got.has_value(), r.covered.has_value());
    if (got) EXPECT_NEAR(*got, *r.covered, 1e-9);
    // The search lists the pair exactly when the two overlap.
    EXPECT_EQ(find_overlapping_segments(m).size(), r.covered ? 1u : 0u);
  }
  Model m;
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0});
  const u64 s = *add_segment(m, a, b);
  EXPECT_FALSE(overlap_length(m, s, 999));
  EXPECT_FALSE(overlap_length(m, 999, s));
}

}  // namespace
}  // namespace corvane
