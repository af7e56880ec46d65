// The scatter plot's geometry: fitting, ticks, panning and zooming, and which
// marker lies under the pointer.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/panels/study_plot.h"

namespace corvane {
namespace {

TEST(ScatterPlot, FittingAddsFivePerCentAndWidensAPoint) {
  struct Row {
    PlotRange extent, fitted;
  };
  const Row rows[] = {
      {{-25, 25}, {-27.5, 27.5}},
      {{0, 4}, {-0.2, 4.2}},
      {{-62.5, 75}, {-69.375, 81.875}},
      {{0, 0}, {-0.5, 0.5}},   // a lone point at the origin
      {{3, 3}, {2.5, 3.5}},
      {{4, 0}, {-0.2, 4.2}},   // ends given the wrong way round
  };
  for (const Row& r : rows) {
    const PlotRange f = fit_range(r.extent);
    EXPECT_NEAR(f.min, r.fitted.min, 1e-12) << r.extent.min << " " << r.extent.max;
    EXPECT_NEAR(f.max, r.fitted.max, 1e-12) << r.extent.min << " " << r.extent.max;
  }
  // Non-finite ends never make a range that cannot be drawn.
  const PlotRange nan = fit_range({std::nan(""), std::nan("")});
  EXPECT_TRUE(std::isfinite(nan.min) && std::isfinite(nan.max) && nan.max > nan.min);
}

TEST(ScatterPlot, TicksAtOneTwoFiveTimesAPowerOfTen) {
  struct Row {
    PlotRange range;
    double step;
    std::vector<double> values;
    int decimals;
  };
  const Row rows[] = {
      {{-27.5, 27.5}, 10, {-20, -10, 0, 10, 20}, 0},  // step 5 would give 11
      {{-0.2, 4.2}, 1, {0, 1, 2, 3, 4}, 0},
      {{-0.5, 0.5}, 0.2, {-0.4, -0.2, 0, 0.2, 0.4}, 1},
      {{0, 3.7}, 0.5, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 1},
      {{-69.375, 81.875}, 20, {-60, -40, -20, 0, 20, 40, 60, 80}, 0},
      {{1000, 1003}, 0.5, {1000, 1000.5, 1001, 1001.5, 1002, 1002.5, 1003}, 1},
      {{-0.031, 0.012}, 0.01, {-0.03, -0.02, -0.01, 0, 0.01}, 2},
  };
  for (const Row& r : rows) {
    const AxisTicks t = axis_ticks(r.range);
    EXPECT_NEAR(t.step, r.step, 1e-12) << r.range.min;
    ASSERT_EQ(t.values.size(), r.values.size()) << r.range.min;
    for (std::size_t k = 0; k < r.values.size(); ++k) EXPECT_NEAR(t.values[k], r.values[k], 1e-9);
    EXPECT_EQ(t.decimals, r.decimals) << r.range.min;
  }
  // Over spans of every size and place: never more than eight ticks, and
  // four or more except where no step of the series gives them.
  int below_four = 0, spans = 0;
  for (double span = 1e-3; span < 1e6; span *= 1.07) {
    for (const double start : {-span / 2, 0.0, span * 0.37, -13.1 * span}) {
      const AxisTicks t = axis_ticks({start, start + span});
      ASSERT_LE(t.values.size(), 8u) << start << " " << span;
      ASSERT_GE(t.values.size(), 3u) << start << " " << span;
      below_four += t.values.size() < 4;
      ++spans;
    }
  }
  EXPECT_LT(below_four * 20, spans);
  EXPECT_TRUE(axis_ticks({1, 1}).values.empty());
  EXPECT_EQ(tick_text(-0.0, 0), "0");
  EXPECT_EQ(tick_text(-1e-17, 1), "0.0");
  EXPECT_EQ(tick_text(-0.4, 1), "-0.4");
}

TEST(ScatterPlot, PanAndZoomAboutAPoint) {
  EXPECT_EQ(panned({0, 10}, 2.5), (PlotRange{2.5, 12.5}));
  EXPECT_EQ(zoomed({0, 10}, 5, 0.5), (PlotRange{2.5, 7.5}));
  EXPECT_EQ(zoomed({0, 10}, 0, 0.5), (PlotRange{0, 5}));   // the point under the pointer stays put
  EXPECT_EQ(zoomed({0, 10}, 10, 2), (PlotRange{-10, 10}));
  EXPECT_EQ(zoomed({0, 1e-12}, 0, 1e-6), (PlotRange{0, 1e-12}));  // no range of nothing

  const PlotView view{{false, {0, 10}}, {false, {-50, 50}}};
  const ui::Rect frame{{100, 20}, {300, 120}};
  const ui::Vec2 p = plot_to_screen(view, frame, 5, 25);
  EXPECT_FLOAT_EQ(p.x, 200);
  EXPECT_FLOAT_EQ(p.y, 45);
  double x = 0, y = 0;
  screen_to_plot(view, frame, {300, 20}, x, y);
  EXPECT_DOUBLE_EQ(x, 10);
  EXPECT_DOUBLE_EQ(y, 50);
}

TEST(ScatterPlot, MarkerUnderThePointer) {
  PlotMarker diamond{0, 0, MarkerShape::Diamond, 6, {}};
  PlotMarker circle{0, 0, MarkerShape::Circle, 4, {}};
  EXPECT_TRUE(marker_holds(diamond, {0, 0}, {3, 3}));
  EXPECT_FALSE(marker_holds(diamond, {0, 0}, {4, 3}));
  EXPECT_TRUE(marker_holds(circle, {0, 0}, {0, 4}));
  EXPECT_FALSE(marker_holds(circle, {0, 0}, {3, 3}));

  // One data unit is one point on the screen.
  const PlotView view{{false, {0, 100}}, {false, {0, 100}}};
  const ui::Rect frame{{0, 0}, {100, 100}};
  const std::vector<PlotMarker> markers{
      {10, 10, MarkerShape::Circle, 4, {}},
      {13, 10, MarkerShape::Circle, 4, {}},
      {50, 50, MarkerShape::Circle, 4, {}},
      {50, 50, MarkerShape::Circle, 4, {}},  // the same place: the later one wins
      {80, 80, MarkerShape::Diamond, 6, {}},
      {std::nan(""), 20, MarkerShape::Circle, 4, {}},
  };
  auto under = [&](ui::Vec2 p) { return marker_under(markers, view, frame, p); };
  EXPECT_EQ(under({11, 90}), 0u);  // y grows upwards: data (11, 10)
  EXPECT_EQ(under({12, 90}), 1u);  // both hold it; the second is nearer
  EXPECT_EQ(under({50, 50}), 3u);
  EXPECT_EQ(under({84, 18}), 4u);  // inside the diamond's outline (|dx| + |dy| = 6)
  EXPECT_EQ(under({84, 17}), std::nullopt);
  EXPECT_EQ(under({30, 30}), std::nullopt);
}

}  // namespace
}  // namespace corvane
