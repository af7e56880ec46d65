/*
 * Pins down the exact text that case_grouping_key builds from a load case. The text holds the
 * supports in list order, each with its node and six dof values, null where a dof is free, then
 * the switched-off segments in ascending order. Name, loads and flags leave the key unchanged, and
 * the first argument does not affect it: 1 and 2 give equal keys. Keys also compare as strings, so
 * a case without supports orders before one with supports.
 */
#include "core/case_key.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

Support support(u64 node, std::array<std::optional<double>, 6> dof) { return Support{node, dof}; }

TEST(CaseGroupingKey, ExactTexts) {
  const auto free = std::nullopt;
  struct Case {
    const char* what;
    LoadCase lc;
    const char* key;
  };
  const Case cases[] = {
      {"empty", LoadCase{}, "[[],[]]"},
      {"pinned joint, two segments off",
       LoadCase{"x", {support(12, {0.0, 0.0, 0.0, free, free, free})}, {}, false, {9, 5}},
       R"([[{"node":12,"dof":[0.0,0.0,0.0,null,null,null]}],[5,9]])"},
      {"negative zero and an imposed value",
       LoadCase{"x", {support(3, {-0.0, 2.5, 1e-6, 1e16, free, 12.0})}, {}, false, {}},
       R"([[{"node":3,"dof":[-0.0,2.5,1e-6,1e+16,null,12.0]}],[]])"},
      {"two supports in list order",
       LoadCase{"x", {support(2, {0.0, free, free, free, free, free}), support(1, {})}, {}, false, {}},
       R"([[{"node":2,"dof":[0.0,null,null,null,null,null]},{"node":1,"dof":[null,null,null,null,null,null]}],[]])"},
      {"non-finite prescribed values are told apart from free",
       LoadCase{"x", {support(4, {std::nan(""), INFINITY, -INFINITY, free, free, free})}, {}, false, {}},
       R"([[{"node":4,"dof":[NaN,inf,-inf,null,null,null]}],[]])"},
  };
  // Every row passes 7 as the first argument; the expected texts do not depend on it.
  for (const auto& c : cases) EXPECT_EQ(case_grouping_key(7, c.lc), c.key) << c.what;
}

TEST(CaseGroupingKey, LoadsAndFlagsDoNotMatterSupportsDo) {
  LoadCase a{"A", {support(1, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0})}, {load::NodalForce{2, {0, 0, -1}}}, true, {3}, true};
  // b differs from a in its name, its loads and both flags, but shares its supports and its
  // switched-off set {3}.
  LoadCase b{"B", a.supports, {}, false, {3}, false};
  EXPECT_EQ(case_grouping_key(1, a), case_grouping_key(2, b));
  // Turning one prescribed value from 0.0 into -0.0 must change the key, so the two zeros are
  // never merged into one group.
  b.supports[0].dof[0] = -0.0;
  EXPECT_NE(case_grouping_key(1, a), case_grouping_key(2, b));
  // Groups without supports sort before groups with supports.
  EXPECT_LT(case_grouping_key(1, LoadCase{}), case_grouping_key(1, a));
}

}  // namespace
}  // namespace corvane
