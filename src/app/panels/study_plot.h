#pragma once
// A scatter plot drawn on the window's draw list: markers (filled circles and
// diamonds) over a frame with ticks, grid, axis labels and optional grey zero
// lines, with a hover text and a view of its own.
//
// The view (per axis: fitting automatically, or a range the user or the
// first showing left) lives in the toolkit's memory under the plot's ID, so
// it outlasts the frame and whatever the plotted values are. Left drag and
// the wheel pan (wheel: vertical, Shift+wheel: horizontal), Ctrl+wheel zooms
// about the pointer; panning or zooming an axis ends its fitting; a
// double-click makes both axes fit again. Fitting shows the axis' extent with
// 5 % more on each side. Interface thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"
#include "framework/kit.h"

namespace corvane {

struct PlotRange {
  double min = 0, max = 1;
  bool operator==(const PlotRange&) const = default;
};

struct AxisView {
  bool fitting = true;
  PlotRange range;
  bool operator==(const AxisView&) const = default;
};

struct PlotView {
  AxisView x, y;
  bool operator==(const PlotView&) const = default;
};

// What the toolkit keeps of a plot: its view, and where its frame (the area
// inside the axes) was drawn last, in points.
struct PlotState {
  PlotView view;
  ui::Rect frame;
};

enum class MarkerShape : std::uint8_t { Circle, Diamond };

struct PlotMarker {
  double x = 0, y = 0;
  MarkerShape shape = MarkerShape::Circle;
  float radius = 4;  // points: the circle's radius, the diamond's half diagonal
  ui::Color32 color;
};

// ------------------------------------------------------------ geometry

// The range fitting shows for an extent: 5 % of its span more on each side;
// an extent of zero span becomes ±0.5 around its value.
PlotRange fit_range(PlotRange extent);

// Ticks at whole multiples of a step of 1, 2 or 5 × 10^n: the step giving
// the most ticks inside the range without exceeding eight, and at least
// four whenever such a step exists. `decimals` is what the step needs.
struct AxisTicks {
  double step = 0;
  std::vector<double> values;
  int decimals = 0;
};
AxisTicks axis_ticks(PlotRange range);
// A tick's text with the step's decimals ("-0" is written "0").
std::string tick_text(double value, int decimals);

// The range moved by `by` (data units).
PlotRange panned(PlotRange range, double by);
// The range scaled by `factor` (below 1 zooms in) about `about`, which keeps
// its place on the screen.
PlotRange zoomed(PlotRange range, double about, double factor);

// Data to screen (points) and back, for a view drawn in `frame`.
ui::Vec2 plot_to_screen(const PlotView& view, const ui::Rect& frame, double x, double y);
void screen_to_plot(const PlotView& view, const ui::Rect& frame, ui::Vec2 p, double& x, double& y);

// Whether a marker drawn at `centre` holds the point `p` (points): a circle
// by its radius, a diamond by its outline.
bool marker_holds(const PlotMarker& marker, ui::Vec2 centre, ui::Vec2 p);

// The marker under the pointer: the nearest one holding it, later markers
// winning ties; none when no marker holds it.
std::optional<std::size_t> marker_under(std::span<const PlotMarker> markers, const PlotView& view,
                                        const ui::Rect& frame, ui::Vec2 pointer);

// The frame inside a plot of `size` at `origin`: room left for the tick
// texts and the axis labels.
ui::Rect plot_frame(ui::Vec2 origin, ui::Vec2 size);

// ------------------------------------------------------------ the widget

struct ScatterPlotOptions {
  ui::WidgetId id;
  ui::Vec2 size{330, 200};  // points
  std::string_view x_label, y_label;
  // Grey lines x = 0 and y = 0, drawn first.
  std::optional<ui::Color32> zero_lines;
  // Drawn in order, in one pass.
  std::span<const PlotMarker> markers;
  // What fitting shows on each axis (before its margin).
  PlotRange x_extent, y_extent;
  // The vertical range of the first showing; none: the axis fits.
  std::optional<PlotRange> y_first;
  // Hover texts: over a marker, and elsewhere at the pointer's values.
  std::function<std::string(std::size_t marker)> marker_hover;
  std::function<std::string(double x, double y)> pointer_hover;
};

void scatter_plot(ui::Context& ctx, const ScatterPlotOptions& options);

// The state kept for the plot of that ImGui ID, or null before its first
// showing.
const PlotState* scatter_plot_state(ui::Context& ctx, std::uint32_t imgui_id);

}  // namespace corvane
