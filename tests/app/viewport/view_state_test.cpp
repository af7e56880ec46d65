/*
 * Tests the view-state helpers: clamping of amplitude and animation period, the default amplitude
 * when leaving automatic mode, how the animation phase is derived from time, and resetting the
 * tool mode.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "app/viewport/view_state.h"

namespace corvane {
namespace {

TEST(ViewRanges, AmplitudeAndPeriodStayInTheirRanges) {
  struct Row {
    double in, amplitude, period;
  };
  // Each input goes through both clamps. NaN and negative inputs give 0.1 and 0.2. The period
  // stops at 20 and the amplitude at 1e5, so 50 stays 50 as an amplitude but becomes 20 as a
  // period.
  const Row rows[] = {
      {0.05, 0.1, 0.2},   {0.1, 0.1, 0.2},           {0.15, 0.15, 0.2}, {50, 50, 20},
      {1e6, 1e5, 20},     {std::nan(""), 0.1, 0.2},  {-3, 0.1, 0.2},    {12.5, 12.5, 12.5},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(clamp_amplitude(r.in), r.amplitude) << r.in;
    EXPECT_EQ(clamp_animation_period(r.in), r.period) << r.in;
  }
}

TEST(ViewRanges, LeavingAutoGivesFifty) {
  ViewState v;
  set_amplitude_auto(v, false);
  EXPECT_EQ(v.amplitude, std::optional<double>(50));
  v.amplitude = 70;
  set_amplitude_auto(v, false);  // a set amplitude stays
  EXPECT_EQ(v.amplitude, std::optional<double>(70));
  set_amplitude_auto(v, true);
  EXPECT_FALSE(v.amplitude);
}

TEST(ViewRanges, AnimationPhase) {
  struct Row {
    double t, period, phase;
  };
  const Row rows[] = {
      {3.0, 2.0, 0.5},    // frac(1.5)
      {4.0, 2.0, 0.0},    // a whole number of periods
      {0.25, 0.05, 0.5},  // the period counts as at least 0.1: frac(2.5)
      {0.35, 0.0, 0.5},   // frac(3.5)
      {1.0, 8.0, 0.125},
  };
  for (const Row& r : rows) EXPECT_NEAR(live_animation_phase(r.t, r.period), r.phase, 1e-12) << r.t << " " << r.period;

  ViewState v;
  v.animation_period = 2.0;
  // With no imposed phase, the live phase is used: frac(3 / 2) = 0.5.
  EXPECT_NEAR(deformation_phase(v, 3.0), 0.5, 1e-12);
  v.animation_phase = 0.3;  // a capture frame imposes its phase
  EXPECT_EQ(deformation_phase(v, 3.0), 0.3);
}

TEST(ViewRanges, LeavingAToolDropsItsPayload) {
  ViewState v;
  v.tool_mode = tool::MoveNode{7};
  leave_tool(v);
  // The payload (node 7) is dropped, so the mode equals an empty NoTool.
  EXPECT_EQ(v.tool_mode, ToolMode(tool::NoTool{}));
  v.tool_mode = tool::AddSegment{PickTarget{PickTarget::Kind::OnSegment, 3, 0.5}};
  leave_tool(v);
  EXPECT_TRUE(std::holds_alternative<tool::NoTool>(v.tool_mode));
}

}  // namespace
}  // namespace corvane
