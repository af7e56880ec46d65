#pragma once
// What is drawn over the 3D scene, in this order: sensor markers, the axis
// gizmo, the handles of a selected joint, the colour legend and its scale
// editor, the selection chip, the display bar, the case chip, the hint of an
// empty model, joint numbers, joint dots of the wireframe display, the hint
// of the active tool, the pick preview of the tool, and the result read-out
// under the pointer. Everything is rebuilt every frame from the application
// state. Geometry and texts are pure functions (first); the drawing follows.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/viewport/handles.h"
#include "app/viewport/picking.h"
#include "app/viewport/view_state.h"
#include "core/mesh.h"
#include "core/solver/recovery.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;
struct ViewportResponse;

// ---------------------------------------------------------------- pointer

// CORVANE_FAKE_POINTER: two numbers separated by a comma (split at the first
// comma, each part trimmed), the fractions of the view's width and height;
// none for anything else (no comma, a part that is not a finite number).
std::optional<std::pair<double, double>> parse_fake_pointer(std::string_view text);

// The hover pointer: the fake one when given (whatever the real pointer
// does), else the real one while the view is hovered and not dragged.
std::optional<ui::Vec2> hover_pointer(ui::Rect rect, const std::optional<std::pair<double, double>>& fake,
                                      std::optional<ui::Vec2> real, bool hovered, bool dragged);

// ---------------------------------------------------------------- gizmo

inline constexpr float kGizmoRadius = 42;
struct GizmoArrow {
  int axis = 0;
  ui::Vec2 end;
};
// Centre of the gizmo: 56 points in from the top-right corner.
ui::Vec2 gizmo_centre(ui::Rect rect);
// The arrows from the centre, X, Y, Z in order: 34·(d/n)·(0.55 + 0.45·min(n, 1))
// with d the projected axis and n = |d|; an axis with n < 1e-6 has none.
std::vector<GizmoArrow> gizmo_arrows(const ScreenProjector& projector, ui::Vec2 centre);
// The disc: the panel fill with every channel (alpha too) × 0.85, rounded.
ui::Color32 gizmo_disc_color(ui::Color32 panel_fill);

// ---------------------------------------------------------------- colour legend

struct LegendQuad {
  ui::Rect rect;
  double t = 0;  // where on the ramp its colour is read
};
struct LegendLayout {
  ui::Rect bar;                        // 18 × 190, 14 in from the bottom-left corner
  std::array<LegendQuad, 48> quads;    // from the bottom up
  ui::Vec2 title;                      // left-top of the title
  std::array<ui::Vec2, 5> ticks;       // left-centre of the tick labels, bottom first
  ui::Vec2 pinned_note;                // left-top of "échelle imposée"
  ui::Rect sense;                      // the double-click area, clipped to the view
};
LegendLayout legend_layout(ui::Rect view, ColorMode mode);
// A quad's colour: the ramp at its t, as bytes.
ui::Color32 legend_quad_color(double t);

// "σ von Mises [MPa]", "Coefficient de sécurité", "Déplacement |u| [mm]", …
std::string legend_title(ColorMode mode);
// The five tick texts from min to max: the safety factor with 2 decimals;
// displacements by the length display unit; else 3 decimals below 1, 2 below
// 100, none above; from 1e7 (in the unit shown) the exponent form with 3
// decimals ("1.000e30").
inline constexpr double kLegendExponentFrom = 1e7;
std::array<std::string, 5> legend_tick_labels(ColorMode mode, double min, double max);

// What the legend of `mode` reads: the bounds pinned for that mode, else the
// automatic range of the shown case; `pinned` for the "échelle imposée" note.
struct LegendBounds {
  double min = 0, max = 0;
  bool pinned = false;
  bool operator==(const LegendBounds&) const = default;
};
LegendBounds legend_bounds(const ViewState& view, ColorMode mode, double auto_min, double auto_max);

// Whether the open scale editor goes with the legend of `mode`: it edits the
// pin of the mode it was opened on, so it waits, still open, while another
// mode with no pin of its own is shown (it would pin that one at once). With
// nothing pinned yet (just opened) it goes with any legend.
bool scale_editor_shown(const ViewState& view, ColorMode mode);

// After the scale editor of `mode`: a reset unpins that mode and closes; else
// bounds with max > min (display units, ÷ `factor` back to model units) are
// pinned for it; a closed window clears the flag.
void apply_scale_edit(ViewState& view, ColorMode mode, double factor, double edited_max, double edited_min,
                      bool reset, bool closed);

// ---------------------------------------------------------------- chips and hints

// The selection chip's text: the tool hint while a tool is active; else by
// the selection, followed by " · Ctrl+clic pour étendre"; none when nothing
// is selected.
std::optional<std::string> selection_chip_text(const CorvaneApp& app);

// The two lines shown over an empty model.
std::array<std::string_view, 2> empty_model_hint();

// ---------------------------------------------------------------- read-out

// The element under a point at parameter s of a segment: the first of the
// chain with s ≤ t1 + 1e-9 (else the last), and the parameter on it.
struct ElementAt {
  std::size_t element = 0;
  double t = 0;
  bool operator==(const ElementAt&) const = default;
};
std::optional<ElementAt> element_at_segment_point(const Mesh& mesh, u64 segment, double s);

// Index of the station whose x is nearest to t × the x of the last station;
// the first on a tie.
std::size_t nearest_station(const ElementResult& result, double t);

// The read-out text of element `element` at parameter t: the deactivated line
// when it has no result, else "Segment {id}", "|u| = …  (…)", "σvm = … MPa",
// "SF = …". None when an index lies outside the mesh or the result.
std::optional<std::string> readout_text(const Mesh& mesh, const CaseResult& result, std::size_t element, double t);

// What the pointer reads: the element and where on it, and the point to mark.
struct Readout {
  std::size_t element = 0;
  double t = 0;
  Vec3 marker;  // on the deformed element when picked deformed, else on the undeformed one
  std::string text;
};
// Only without a tool, with a pointer ray, a current result of the active
// case and a current mesh.
std::optional<Readout> hover_readout(const CorvaneApp& app, const PickRay& ray, double fov_y, double height);
// The same with the picks' indexes of the state as it is (either may be
// null: that pick then scans in full).
struct HoverPickIndexes {
  const ElementPickIndex* elements = nullptr;  // the active case's result at the readout's amplitude
  const SegmentPickIndex* segments = nullptr;
};
std::optional<Readout> hover_readout(const CorvaneApp& app, const PickRay& ray, double fov_y, double height,
                                     const HoverPickIndexes& indexes);
// The amplitude factor of the read-out's deformed mesh: the view's
// amplitude, else 0.1 L / max(largest displacement, 1e-12).
double readout_amplitude(const CorvaneApp& app, const CaseResult& result);
// The same from the view's fixed amplitude and the model (a job's copy).
double readout_amplitude(const ViewState& view, const Model& model, const CaseResult& result);

// The box's corner: pointer + (18, 18), or pointer − (18, 18) − size on an
// axis where the box would pass the view's right or bottom edge.
ui::Vec2 readout_box_corner(ui::Vec2 pointer, ui::Vec2 size, ui::Rect view);

// ---------------------------------------------------------------- drawing

// Every overlay of the frame over `rect`, with what the view reported.
void show_viewport_overlays(CorvaneApp& app, ui::Context& ctx, ui::Rect rect, const ViewportResponse& response);

}  // namespace corvane
