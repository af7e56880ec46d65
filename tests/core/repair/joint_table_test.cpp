#include "core/repair/joint_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/repair/weld.h"

namespace corvane {
namespace {

// The joints at their identifiers, numbered closely (a table over their
// range) or far apart (a search): each found with its position, and no
// identifier between, below or above them.
TEST(JointTable, FindsEveryJointAndNoOtherWhateverTheNumbering) {
  struct Case {
    const char* name;
    std::vector<u64> ids;
  };
  const Case cases[] = {
      {"close", {3, 4, 6, 9, 10, 11, 15}},
      {"far apart", {2, 1000000, 5000000000000, 18446744073709551000ull}},
      {"one", {42}},
  };
  for (const Case& c : cases) {
    Model m;
    for (std::size_t k = 0; k < c.ids.size(); ++k) m.nodes[c.ids[k]] = Node{{1.0 * k, -2.0 * k, 0.5}};
    const JointTable table(m);
    for (std::size_t k = 0; k < c.ids.size(); ++k) {
      const Vec3* p = table.find(c.ids[k]);
      ASSERT_NE(p, nullptr) << c.name << " " << c.ids[k];
      EXPECT_EQ(*p, (Vec3{1.0 * k, -2.0 * k, 0.5})) << c.name;
    }
    for (const u64 absent : {u64{0}, u64{1}, u64{5}, u64{12}, u64{999999}, u64{1000001}, ~u64{0}})
      EXPECT_EQ(table.find(absent), nullptr) << c.name << " " << absent;
  }
  EXPECT_EQ(JointTable(Model{}).find(1), nullptr);
}

// Ends counted at joints numbered closely and far apart alike; a segment
// naming a missing joint counts at none.
TEST(DanglingJoints, CountedAlikeWhateverTheNumbering) {
  for (const u64 step : {u64{1}, u64{3}, u64{1000000007}}) {
    Model m;
    const u64 a = 5, b = a + step, c = b + step, d = c + step;
    for (const u64 j : {a, b, c, d}) m.nodes[j] = Node{{0, 0, 0}};
    m.segments[d + 1] = Segment{.a = a, .b = b};
    m.segments[d + 2] = Segment{.a = b, .b = c};
    m.segments[d + 3] = Segment{.a = d, .b = d + 100};  // its end b names no joint
    EXPECT_EQ(dangling_joints(m), (std::vector<u64>{a, c, d})) << step;
  }
}

}  // namespace
}  // namespace corvane
