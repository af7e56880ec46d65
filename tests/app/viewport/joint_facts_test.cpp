// The joints' facts the view keeps with its scene: the answers of the
// per-joint scans they replace, for every kind of joint.

#include "app/viewport/joint_facts.h"

#include <gtest/gtest.h>

#include "app/viewport/picking.h"

namespace corvane {
namespace {

// Joints 1 … 6; segments 10: 1–3, 11: 1–2 (hidden), 12: 3–4 (disabled),
// 13: 4–6 (switched off in case 50), 14: 6–6, 15: 1–99 (joint 99 missing).
struct Fixture {
  Model model;
  ViewState view;
  Fixture() {
    for (u64 j = 1; j <= 6; ++j) model.nodes[j] = Node{{10.0 * static_cast<double>(j), 0, 0}};
    model.segments[10] = Segment{1, 3};
    model.segments[11] = Segment{1, 2};
    model.segments[12] = Segment{3, 4};
    model.segments.at(12).disabled = true;
    model.segments[13] = Segment{4, 6};
    model.segments[14] = Segment{6, 6};
    model.segments[15] = Segment{1, 99};
    model.cases[50] = LoadCase{"C"};
    model.cases.at(50).deactivated = {13};
    view.hidden_segments = {11};
  }
};

TEST(JointFacts, EachJointAsTheScansOfTheSegmentsAnswer) {
  const Fixture f;
  const LoadCase* c50 = &f.model.cases.at(50);
  const JointFacts in_case = joint_facts(f.model, f.view.hidden_segments, c50);
  const JointFacts no_case = joint_facts(f.model, f.view.hidden_segments, nullptr);
  struct Row {
    u64 joint;
    bool pickable, active_in_case, active_without_case;
    u32 attached;
  };
  const Row rows[] = {
      {1, true, true, true, 3},     // 10 visible; 11 hidden; 15 to a missing joint still counts
      {2, false, true, true, 1},    // only the hidden 11, which is active
      {3, true, true, true, 2},     // 10 and the disabled 12
      {4, true, false, true, 2},    // the disabled 12 and 13, switched off in case 50
      {5, true, false, false, 0},   // isolated: pickable, never active
      {6, true, true, true, 2},     // 13 and the loop 14, counted once
  };
  ASSERT_EQ(in_case.ids, (std::vector<u64>{1, 2, 3, 4, 5, 6}));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.joint);
    const auto k = in_case.index(r.joint);
    ASSERT_TRUE(k);
    EXPECT_EQ(in_case.pickable[*k] != 0, r.pickable);
    EXPECT_EQ(in_case.active[*k] != 0, r.active_in_case);
    EXPECT_EQ(no_case.active[*k] != 0, r.active_without_case);
    EXPECT_EQ(in_case.attached[*k], r.attached);
    // The scans the facts stand for agree.
    EXPECT_EQ(node_is_pickable(f.model, f.view, r.joint), r.pickable);
    EXPECT_EQ(node_has_active_segment(f.model, c50, r.joint), r.active_in_case);
    EXPECT_EQ(node_has_active_segment(f.model, nullptr, r.joint), r.active_without_case);
  }
  EXPECT_FALSE(in_case.index(99));
  EXPECT_FALSE(in_case.index(0));
  EXPECT_TRUE(joint_facts(Model{}, {}, nullptr).ids.empty());
}

}  // namespace
}  // namespace corvane
