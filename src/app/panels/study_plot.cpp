// ImVec2 arithmetic of ImGui's internal header.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/panels/study_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane {

// ------------------------------------------------------------ geometry

PlotRange fit_range(PlotRange extent) {
  // Non-finite ends are replaced by the finite one, or by 0 when neither is finite; NaN counts as
  // non-finite. For example, {-inf, 3} becomes {3, 3}, which then widens to {2.5, 3.5}.
  double lo = extent.min, hi = extent.max;
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = std::isfinite(lo) ? lo : (std::isfinite(hi) ? hi : 0.0);
    hi = std::isfinite(hi) ? hi : lo;
  }
  // Reversed ends are swapped so that the margin is always added outward.
  if (hi < lo) std::swap(lo, hi);
  const double span = hi - lo;
  // A zero span cannot take a relative margin, so it gets a fixed ±0.5. Otherwise {2, 12} has span
  // 10 and becomes {1.5, 12.5}.
  if (!(span > 0)) return {lo - 0.5, hi + 0.5};
  return {lo - 0.05 * span, hi + 0.05 * span};
}

namespace {

// Whole multiples of `step` inside the range (a hair's tolerance at the ends).
std::pair<double, double> tick_indices(PlotRange r, double step) {
  // The 1e-9 tolerance, in units of the step, keeps a bound that is a multiple only up to
  // rounding. For example, 0.3 / 0.1 gives 2.9999999999999996, yet ceil and floor both still give
  // 3.
  const double first = std::ceil(r.min / step - 1e-9);
  const double last = std::floor(r.max / step + 1e-9);
  return {first, last};
}

}  // namespace

// Returns empty ticks with step 0 when the span is non-finite, zero or negative.
AxisTicks axis_ticks(PlotRange range) {
  AxisTicks out;
  const double span = range.max - range.min;
  if (!std::isfinite(span) || !(span > 0)) return out;
  // The candidates around a tenth of the span: a few decades cover every count.
  const int decade = static_cast<int>(std::floor(std::log10(span))) - 2;
  double best_step = 0;
  double best_count = -1;
  bool best_in_band = false;
  for (int d = decade; d <= decade + 3; ++d) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * std::pow(10.0, d);
      const auto [first, last] = tick_indices(range, step);
      const double count = last - first + 1;
      if (count > 8) continue;
      const bool in_band = count >= 4;
      // Most ticks without exceeding eight; four or more whenever possible.
      if ((in_band && !best_in_band) || (in_band == best_in_band && count > best_count)) {
        best_step = step;
        best_count = count;
        best_in_band = in_band;
      }
    }
  }
  // No candidate put even one multiple inside the range, so the result stays empty.
  if (!(best_step > 0) || best_count < 1) return out;
  out.step = best_step;
  const auto [first, last] = tick_indices(range, best_step);
  // Each value is computed as k × step rather than by repeated addition, so rounding does not
  // accumulate along the axis.
  for (double k = first; k <= last; k += 1) out.values.push_back(k * best_step);
  // Step 0.2 needs ceil(0.699) = 1 decimal. Step 0.01 gives 2 − 1e-9, which rounds up to 2, not 3.
  // Steps of 1 and above need none.
  out.decimals = best_step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(best_step) - 1e-9));
  return out;
}

// A value that rounds to zero, such as -0.00001 with one decimal, formats as "-0.0". The search
// from index 1 sees only zeros and a point after the sign, so the sign is dropped.
std::string tick_text(double value, int decimals) {
  std::string text = fmt::format("{:.{}f}", value, decimals);
  if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

PlotRange panned(PlotRange range, double by) { return {range.min + by, range.max + by}; }

PlotRange zoomed(PlotRange range, double about, double factor) {
  // Each end's distance to `about` is scaled, so `about` keeps its fraction of the range. For
  // example, {0, 10} about 5 with factor 0.5 becomes {2.5, 7.5}.
  PlotRange out{about + (range.min - about) * factor, about + (range.max - about) * factor};
  // Never down to nothing: a span keeps a few significant digits of its values.
  const double floor = 1e-9 * std::max({1.0, std::fabs(out.min), std::fabs(out.max)});
  if (!(out.max - out.min > floor) || !std::isfinite(out.min) || !std::isfinite(out.max)) return range;
  return out;
}

// u and v are fractions of each range, 0 at min and 1 at max; values outside the range land
// outside the frame. v is measured up from the frame's bottom because screen y grows downward.
// scatter_plot settles the view first so both spans are positive.
ui::Vec2 plot_to_screen(const PlotView& view, const ui::Rect& frame, double x, double y) {
  const PlotRange& rx = view.x.range;
  const PlotRange& ry = view.y.range;
  const double u = (x - rx.min) / (rx.max - rx.min);
  const double v = (y - ry.min) / (ry.max - ry.min);
  return {static_cast<float>(frame.min.x + u * frame.width()), static_cast<float>(frame.max.y - v * frame.height())};
}

// This is the exact inverse of plot_to_screen, including the flipped vertical axis.
void screen_to_plot(const PlotView& view, const ui::Rect& frame, ui::Vec2 p, double& x, double& y) {
  const PlotRange& rx = view.x.range;
  const PlotRange& ry = view.y.range;
  x = rx.min + (p.x - frame.min.x) / static_cast<double>(frame.width()) * (rx.max - rx.min);
  y = ry.min + (frame.max.y - p.y) / static_cast<double>(frame.height()) * (ry.max - ry.min);
}

// A diamond holds a point by its L1 distance, |dx| + |dy| ≤ radius, which matches its four-vertex
// outline of half diagonal radius. A circle compares squared distances, so no square root is
// needed.
bool marker_holds(const PlotMarker& marker, ui::Vec2 centre, ui::Vec2 p) {
  const float dx = std::fabs(p.x - centre.x), dy = std::fabs(p.y - centre.y);
  if (marker.shape == MarkerShape::Diamond) return dx + dy <= marker.radius;
  return dx * dx + dy * dy <= marker.radius * marker.radius;
}

// Markers with non-finite coordinates are skipped, just as draw_markers skips them. The ≤
// comparison lets the later of two equally near markers win, which is the one drawn on top.
std::optional<std::size_t> marker_under(std::span<const PlotMarker> markers, const PlotView& view,
                                        const ui::Rect& frame, ui::Vec2 pointer) {
  std::optional<std::size_t> best;
  float best_d2 = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const PlotMarker& m = markers[i];
    if (!std::isfinite(m.x) || !std::isfinite(m.y)) continue;
    const ui::Vec2 c = plot_to_screen(view, frame, m.x, m.y);
    if (!marker_holds(m, c, pointer)) continue;
    const float d2 = (pointer.x - c.x) * (pointer.x - c.x) + (pointer.y - c.y) * (pointer.y - c.y);
    if (d2 <= best_d2) {  // a later marker wins a tie
      best_d2 = d2;
      best = i;
    }
  }
  return best;
}

namespace {

// Room around the frame, points: the vertical label and the tick texts on the
// left, the tick texts and the horizontal label below.
constexpr float kLeft = 54, kRight = 10, kTop = 6, kBottom = 34;

}  // namespace

// The max() clamps keep the frame at least one point wide and tall when the plot is smaller than
// its margins. For example, size.x = 40 gives a frame from 54 to 55.
ui::Rect plot_frame(ui::Vec2 origin, ui::Vec2 size) {
  return {{origin.x + kLeft, origin.y + kTop},
          {origin.x + std::max(kLeft + 1, size.x - kRight), origin.y + std::max(kTop + 1, size.y - kBottom)}};
}

// ------------------------------------------------------------ the widget

namespace {

// The ImGui ID is written as eight hex digits, so each plot ID gets its own memory slot.
std::string state_key(std::uint32_t imgui_id) { return fmt::format("scatter_plot/{:08x}", imgui_id); }

// The state is created on the first call only. y_first therefore applies to the first showing and
// is ignored afterwards. The returned reference points into the context's memory.
PlotState& plot_state(ui::Context& ctx, std::uint32_t imgui_id, const ScatterPlotOptions& options) {
  const std::string key = state_key(imgui_id);
  if (ctx.memory_get<PlotState>(key) == nullptr) {
    PlotState s;
    if (options.y_first) s.view.y = AxisView{false, *options.y_first};
    ctx.memory_insert(key, s);
  }
  return *ctx.memory_get<PlotState>(key);
}

// One chunk of markers at most this long keeps its vertices within 16-bit
// indices (13 vertices a circle).
constexpr std::size_t kChunk = 4096;
// Twelve rim vertices plus the centre make the 13 vertices of a circle, and 12 triangles make its
// 36 indices. With a 4096-marker chunk, 4096 × 13 = 53,248 vertices, below 65,536.
constexpr int kCircleSegments = 12;

// Every marker inside the frame, in order, straight into the draw list.
void draw_markers(ImDrawList* dl, std::span<const PlotMarker> markers, const PlotView& view, const ui::Rect& frame,
                  float ppp) {
  // Solid fills use the atlas's white-pixel UV, so the vertex colour shows untextured.
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Centres up to 8 points outside the frame are kept, so edges of markers just outside can still
  // appear within the caller's slightly wider clip rectangle.
  const ui::Rect clip{{frame.min.x - 8, frame.min.y - 8}, {frame.max.x + 8, frame.max.y + 8}};
  // The unit circle is computed once, on the first call, and reused by every later call.
  static const auto circle = [] {
    std::array<ImVec2, kCircleSegments> unit{};
    for (int k = 0; k < kCircleSegments; ++k) {
      const float a = 2.0f * IM_PI * static_cast<float>(k) / kCircleSegments;
      unit[static_cast<std::size_t>(k)] = ImVec2(std::cos(a), std::sin(a));
    }
    return unit;
  }();
  std::vector<ImVec2> centres;
  // Each chunk takes two passes. The first counts the exact vertices and indices of its visible
  // markers, because PrimReserve needs those totals before anything is written. The second writes
  // them.
  for (std::size_t start = 0; start < markers.size(); start += kChunk) {
    const std::size_t end = std::min(markers.size(), start + kChunk);
    centres.clear();
    int vertices = 0, indices = 0;
    for (std::size_t i = start; i < end; ++i) {
      const PlotMarker& m = markers[i];
      // A NaN x marks a marker the second pass must skip: it is either non-finite or off the clip
      // area.
      ImVec2 c(std::numeric_limits<float>::quiet_NaN(), 0);
      if (std::isfinite(m.x) && std::isfinite(m.y)) {
        const ui::Vec2 p = plot_to_screen(view, frame, m.x, m.y);
        if (p.x >= clip.min.x && p.x <= clip.max.x && p.y >= clip.min.y && p.y <= clip.max.y) {
          // Draw-list coordinates are pixels, so the centre is scaled by pixels per point here,
          // and the radius further on.
          c = ImVec2(p.x * ppp, p.y * ppp);
          if (m.shape == MarkerShape::Diamond) {
            vertices += 4;
            indices += 6;
          } else {
            vertices += kCircleSegments + 1;
            indices += kCircleSegments * 3;
          }
        }
      }
      centres.push_back(c);
    }
    // A chunk with nothing visible reserves nothing.
    if (vertices == 0) continue;
    dl->PrimReserve(indices, vertices);
    for (std::size_t i = start; i < end; ++i) {
      const ImVec2 c = centres[i - start];
      if (std::isnan(c.x)) continue;
      const PlotMarker& m = markers[i];
      const ImU32 col = ui::to_imgui(m.color);
      const float r = m.radius * ppp;
      // base is the draw list's current vertex index, which each PrimWriteVtx advances by one.
      // This marker's indices are offsets from it.
      const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
      if (m.shape == MarkerShape::Diamond) {
        dl->PrimWriteVtx(ImVec2(c.x, c.y - r), uv, col);
        dl->PrimWriteVtx(ImVec2(c.x + r, c.y), uv, col);
        dl->PrimWriteVtx(ImVec2(c.x, c.y + r), uv, col);
        dl->PrimWriteVtx(ImVec2(c.x - r, c.y), uv, col);
        // The vertices go top, right, bottom, left; the triangles 0-1-2 and 0-2-3 fill the
        // diamond.
        for (const int k : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
      } else {
        dl->PrimWriteVtx(c, uv, col);
        for (const ImVec2& u : circle) dl->PrimWriteVtx(ImVec2(c.x + u.x * r, c.y + u.y * r), uv, col);
        // This is a fan: triangle k joins the centre, rim vertex k and rim vertex k+1. The modulo
        // closes the last triangle back onto rim vertex 0.
        for (int k = 0; k < kCircleSegments; ++k) {
          dl->PrimWriteIdx(base);
          dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + k));
          dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + (k + 1) % kCircleSegments));
        }
      }
    }
  }
}

// A text turned a quarter left, centred on `centre`. It is laid out level
// around `layout` first, a place where the level text lies inside the clip
// rectangle (the layout leaves out letters outside it), then turned and moved.
void vertical_text(ImDrawList* dl, ImFont* font, float size, ImVec2 layout, ImVec2 centre, ImU32 col,
                   std::string_view text) {
  // The vertex count before AddText marks where this text's vertices begin. Each of those vertices
  // is then turned about `layout`: an offset (dx, dy) becomes (dy, -dx) from `centre`, so text
  // running right now runs upward.
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const int first = dl->VtxBuffer.Size;
  dl->AddText(font, size, ImVec2(layout.x - extent.x / 2, layout.y - extent.y / 2), col, text.data(),
              text.data() + text.size());
  for (int i = first; i < dl->VtxBuffer.Size; ++i) {
    ImVec2& p = dl->VtxBuffer[i].pos;
    const ImVec2 d = p - layout;
    p = ImVec2(centre.x + d.y, centre.y - d.x);
  }
}

// The view's fitting axes follow their extents; a range that cannot be drawn
// fits again.
void settle(PlotView& view, const ScatterPlotOptions& options) {
  // Fitting axes are refitted on every call, so they follow any change in the extents.
  if (view.x.fitting) view.x.range = fit_range(options.x_extent);
  if (view.y.fitting) view.y.range = fit_range(options.y_extent);
  // An axis whose range is non-finite or empty falls back to fitting, for example a y_first of {3,
  // 3}.
  for (AxisView* axis : {&view.x, &view.y}) {
    const PlotRange r = axis->range;
    if (!std::isfinite(r.min) || !std::isfinite(r.max) || !(r.max > r.min)) {
      axis->fitting = true;
      axis->range = fit_range(axis == &view.x ? options.x_extent : options.y_extent);
    }
  }
}

}  // namespace

void scatter_plot(ui::Context& ctx, const ScatterPlotOptions& options) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // A window that skips items draws nothing and leaves the plot's state untouched.
  if (window->SkipItems) return;
  const float ppp = ctx.pixels_per_point();
  const ImVec2 origin_px = window->DC.CursorPos;
  const ImVec2 size_px(options.size.x * ppp, options.size.y * ppp);
  const ImRect bb(origin_px, origin_px + size_px);
  // ItemSize reserves layout space and ItemAdd registers the ID. Hover and hold come from
  // ButtonBehavior, which runs only while the item is visible.
  ImGui::ItemSize(size_px, 0.0f);
  const ImGuiID id = ui::imgui_id(options.id);
  const bool visible = ImGui::ItemAdd(bb, id);
  bool hovered = false, held = false;
  if (visible) (void)ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  // This keeps the wheel from scrolling the parent window while it is pointing at the plot.
  if (hovered) ImGui::SetItemUsingMouseWheel();

  PlotState& state = plot_state(ctx, id, options);
  const ui::Vec2 origin{origin_px.x / ppp, origin_px.y / ppp};
  // The frame is stored on every call, so scatter_plot_state readers see where it was last placed.
  state.frame = plot_frame(origin, options.size);
  const ui::Rect& frame = state.frame;
  PlotView& view = state.view;
  // The first settle gives interaction a drawable range and applies the current fitting.
  settle(view, options);

  // Interaction, on the view of the last frame's fitting.
  const ImGuiIO& io = ImGui::GetIO();
  const ui::Vec2 pointer{io.MousePos.x / ppp, io.MousePos.y / ppp};
  // Data units per point, taken before any pan, so a drag follows this call's scale.
  const double per_x = (view.x.range.max - view.x.range.min) / frame.width();
  const double per_y = (view.y.range.max - view.y.range.min) / frame.height();
  // A double-click restores fitting on both axes; the second settle applies it in this same call.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    view.x.fitting = view.y.fitting = true;
  } else if (held && ImGui::GetActiveID() == id && !GImGui->ActiveIdIsJustActivated &&
             (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
    // The activation frame is skipped, so the click that starts a drag moves nothing. The content
    // follows the pointer: dragging 10 points right with per_x 0.05 shifts x by -0.5. The y sign
    // is flipped because screen y grows downward.
    const double dx = io.MouseDelta.x / ppp, dy = io.MouseDelta.y / ppp;
    if (dx != 0) {
      view.x = {false, panned(view.x.range, -dx * per_x)};
    }
    if (dy != 0) {
      view.y = {false, panned(view.y.range, dy * per_y)};
    }
  }
  if (hovered && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
    double px = 0, py = 0;
    screen_to_plot(view, frame, pointer, px, py);
    if (io.KeyCtrl) {
      // Only the vertical wheel zooms. One notch up gives a factor of 0.85, 15 % narrower; one
      // notch down gives 1/0.85. Both axes scale about the point under the pointer.
      const double factor = std::pow(0.85, static_cast<double>(io.MouseWheel));
      view.x = {false, zoomed(view.x.range, px, factor)};
      view.y = {false, zoomed(view.y.range, py, factor)};
    } else {
      // Shift turns the vertical wheel into horizontal panning. Each notch moves a tenth of the
      // span: {0, 10} becomes {1, 11} on y for one notch up.
      const double wheel_x = io.KeyShift ? io.MouseWheel : -io.MouseWheelH;
      const double wheel_y = io.KeyShift ? 0.0 : io.MouseWheel;
      if (wheel_x != 0) {
        view.x = {false, panned(view.x.range, -wheel_x * 0.1 * (view.x.range.max - view.x.range.min))};
      }
      if (wheel_y != 0) {
        view.y = {false, panned(view.y.range, wheel_y * 0.1 * (view.y.range.max - view.y.range.min))};
      }
    }
  }
  // A pan or zoom that left a range that cannot be drawn reverts to fitting here, before anything
  // is drawn.
  settle(view, options);
  // The item is recorded even when it is not visible, because recording happens before the early
  // return.
  ui::record_last_item(ctx, ui::ItemKind::Other, options.id, "");
  if (!visible) return;

  // Drawing.
  ImDrawList* dl = window->DrawList;
  // This is the frame in pixels; the stored frame is in points.
  const ImRect fr(frame.min.x * ppp, frame.min.y * ppp, frame.max.x * ppp, frame.max.y * ppp);
  const ImU32 fill = ui::to_imgui(ui::color(ui::role::card_fill));
  const ImU32 border = ui::to_imgui(ui::color(ui::role::border));
  const ImU32 grid_col = ui::to_imgui(ui::color(ui::role::hairline));
  const ImU32 text_col = ui::to_imgui(ui::ink_color(ctx, ui::ink::weak()));
  const ImU32 label_col = ui::to_imgui(ui::ink_color(ctx, ui::ink::text()));
  ImFont* font = ImGui::GetFont();
  const float small = std::round(ImGui::GetFontSize() * 0.85f);
  dl->AddRectFilled(fr.Min, fr.Max, fill);

  const AxisTicks xt = axis_ticks(view.x.range);
  const AxisTicks yt = axis_ticks(view.y.range);
  // Grid and zero lines are clipped to the frame, so zero lines outside the visible range are
  // hidden.
  dl->PushClipRect(fr.Min, fr.Max, true);
  for (const double v : xt.values) {
    const float x = plot_to_screen(view, frame, v, 0).x * ppp;
    dl->AddLine(ImVec2(x, fr.Min.y), ImVec2(x, fr.Max.y), grid_col);
  }
  for (const double v : yt.values) {
    const float y = plot_to_screen(view, frame, 0, v).y * ppp;
    dl->AddLine(ImVec2(fr.Min.x, y), ImVec2(fr.Max.x, y), grid_col);
  }
  if (options.zero_lines) {
    const ImU32 zero = ui::to_imgui(*options.zero_lines);
    const ui::Vec2 z = plot_to_screen(view, frame, 0, 0);
    // Zero lines are at least one pixel wide, and one point wide on denser screens.
    const float w = std::max(1.0f, ppp);
    dl->AddLine(ImVec2(fr.Min.x, z.y * ppp), ImVec2(fr.Max.x, z.y * ppp), zero, w);
    dl->AddLine(ImVec2(z.x * ppp, fr.Min.y), ImVec2(z.x * ppp, fr.Max.y), zero, w);
  }
  dl->PopClipRect();
  // Markers may spill 7 points past the frame and no further.
  dl->PushClipRect(fr.Min - ImVec2(7 * ppp, 7 * ppp), fr.Max + ImVec2(7 * ppp, 7 * ppp), true);
  draw_markers(dl, options.markers, view, frame, ppp);
  dl->PopClipRect();
  // The border is drawn after the markers, so it lies on top of them.
  dl->AddRect(fr.Min, fr.Max, border);

  // Tick texts and axis labels, inside the plot's rectangle.
  dl->PushClipRect(bb.Min, bb.Max, true);
  for (const double v : xt.values) {
    const std::string t = tick_text(v, xt.decimals);
    const float x = plot_to_screen(view, frame, v, 0).x * ppp;
    const ImVec2 s = font->CalcTextSizeA(small, FLT_MAX, 0.0f, t.c_str());
    // X tick texts are centred under their grid lines, 2 points below the frame.
    dl->AddText(font, small, ImVec2(x - s.x / 2, fr.Max.y + 2 * ppp), text_col, t.c_str());
  }
  for (const double v : yt.values) {
    const std::string t = tick_text(v, yt.decimals);
    const float y = plot_to_screen(view, frame, 0, v).y * ppp;
    const ImVec2 s = font->CalcTextSizeA(small, FLT_MAX, 0.0f, t.c_str());
    // Y tick texts are right-aligned 4 points left of the frame and centred on their lines.
    dl->AddText(font, small, ImVec2(fr.Min.x - 4 * ppp - s.x, y - s.y / 2), text_col, t.c_str());
  }
  const ImVec2 xs = font->CalcTextSizeA(small, FLT_MAX, 0.0f, options.x_label.data(),
                                        options.x_label.data() + options.x_label.size());
  // The x label is centred under the frame, with its bottom 2 points above the item's bottom.
  dl->AddText(font, small, ImVec2((fr.Min.x + fr.Max.x - xs.x) / 2, bb.Max.y - xs.y - 2 * ppp), label_col,
              options.x_label.data(), options.x_label.data() + options.x_label.size());
  // The y label is laid out around the frame's centre, which lies inside the clip rectangle so
  // AddText keeps its letters. It is then turned and centred in the left margin.
  vertical_text(dl, font, small, fr.GetCenter(), ImVec2(bb.Min.x + small * 0.5f + 2 * ppp, fr.GetCenter().y),
                label_col, options.y_label);
  dl->PopClipRect();

  // Hover text: the marker under the pointer, else the pointer's values.
  if (hovered) {
    std::string text;
    // A marker under the pointer with no marker_hover callback falls through to pointer_hover,
    // when one is set.
    if (const auto m = marker_under(options.markers, view, frame, pointer); m && options.marker_hover) {
      text = options.marker_hover(*m);
    } else if (options.pointer_hover) {
      double px = 0, py = 0;
      screen_to_plot(view, frame, pointer, px, py);
      text = options.pointer_hover(px, py);
    }
    // With no callback, or with an empty result, no hover text is shown.
    if (!text.empty()) ui::hover_text(ctx, text);
  }
}

// This uses the same key as plot_state. It is null until scatter_plot has run once for that ID.
const PlotState* scatter_plot_state(ui::Context& ctx, std::uint32_t imgui_id) {
  return ctx.memory_get<PlotState>(state_key(imgui_id));
}

}  // namespace corvane
