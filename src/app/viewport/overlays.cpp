/*
 * Draws everything the viewport paints over the 3D scene, once per frame: sensors, the axis gizmo,
 * the selected joint's handles and drag, the colour legend with its scale editor, the floating
 * chips, the empty-model and memory notes, joint numbers and dots, the active tool's pick preview
 * and the result read-out under the pointer. The public functions compute layouts, texts and picks
 * as plain values; the private Painter turns positions in points into ImGui draw-list calls in
 * physical pixels. show_viewport_overlays clips to the view, builds one ScreenProjector for all
 * drawers and calls them in a fixed order, later ones painting over earlier ones. Pick indexes and
 * joint facts come from the current scene cache, made there on first use, with full model scans
 * when no cache fits.
 */
#include "app/viewport/overlays.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/editing.h"
#include "app/dialogs/scale_editor.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "app/viewport/click_tools.h"
#include "app/viewport/display_bar.h"
#include "app/viewport/joint_facts.h"
#include "app/viewport/scene.h"
#include "app/viewport/scene_colors.h"
#include "app/viewport/viewport.h"
#include "core/numtext.h"
#include "core/utf8.h"
#include "framework/imgui_bridge.h"
#include "framework/inline_icons.h"
#include "framework/kit.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane {

// ---------------------------------------------------------------- pointer

namespace {

std::string_view trim(std::string_view s) {
  // std::from_chars skips no whitespace, so it is trimmed here first.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> finite_number(std::string_view s) {
  s = trim(s);
  // A leading '+' is removed because std::from_chars refuses it.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number: "1.5x", "inf" and "nan" all give none.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<double, double>> parse_fake_pointer(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // Split at the first comma: "0.5, 0.25" gives (0.5, 0.25), and "1,2,3" fails because "2,3" is
  // not one number.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto fx = finite_number(text.substr(0, comma));
  const auto fy = finite_number(text.substr(comma + 1));
  if (!fx || !fy) return std::nullopt;
  return std::pair{*fx, *fy};
}

std::optional<ui::Vec2> hover_pointer(ui::Rect rect, const std::optional<std::pair<double, double>>& fake,
                                      std::optional<ui::Vec2> real, bool hovered, bool dragged) {
  if (fake) {
    // A fake pointer wins even when the view is not hovered; it is given as fractions of the
    // rectangle: width 800 from x 100 with 0.5 gives x 500.
    return ui::Vec2{static_cast<float>(rect.min.x + fake->first * rect.width()),
                    static_cast<float>(rect.min.y + fake->second * rect.height())};
  }
  // The real pointer counts only over the view and not during a drag, so orbiting or panning shows
  // no preview.
  if (real && hovered && !dragged) return real;
  return std::nullopt;
}

// ---------------------------------------------------------------- gizmo

ui::Vec2 gizmo_centre(ui::Rect rect) { return {rect.max.x - 56, rect.min.y + 56}; }

std::vector<GizmoArrow> gizmo_arrows(const ScreenProjector& projector, ui::Vec2 centre) {
  std::vector<GizmoArrow> arrows;
  for (int axis = 0; axis < 3; ++axis) {
    Vec3 e{0, 0, 0};
    e[axis] = 1;
    const ui::Vec2 d = projector.direction(e);
    const double n = std::hypot(d.x, d.y);
    // An axis pointing at the camera projects to almost nothing and gets no arrow; NaN is refused
    // by the same test.
    if (!(n >= 1e-6)) continue;
    // Arrows reach 34 points when the projected length n is 1 or more and shrink to 18.7 as the
    // axis turns into the screen; dividing by n normalises d. For n = 0.5: 34 × 0.775 = 26.35
    // points.
    const double k = 34 * (0.55 + 0.45 * std::min(n, 1.0)) / n;
    arrows.push_back({axis, {static_cast<float>(centre.x + k * d.x), static_cast<float>(centre.y + k * d.y)}});
  }
  return arrows;
}

ui::Color32 gizmo_disc_color(ui::Color32 c) {
  const auto scale = [](std::uint8_t v) {
    // Every channel, alpha included, is scaled by 0.85 and rounded: 255 gives 217.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 0.85), 0L, 255L));
  };
  return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

// ---------------------------------------------------------------- colour legend

LegendLayout legend_layout(ui::Rect view, ColorMode mode) {
  LegendLayout l;
  // The bar is 18 points wide and 190 tall, 14 points in from the left and bottom edges.
  l.bar = {{view.min.x + 14, view.max.y - 204}, {view.min.x + 32, view.max.y - 14}};
  const float h = l.bar.height();
  for (int i = 0; i < 48; ++i) {
    const float bottom = l.bar.max.y - h * static_cast<float>(i) / 48;
    const float top = l.bar.max.y - h * static_cast<float>(i + 1) / 48;
    const double t = (i + 0.5) / 48;
    // Quad 0 is at the bottom; t is the quad's middle, (i + 0.5)/48. For the safety factor t is
    // reversed, so its low values at the bottom take the ramp's top end.
    l.quads[i] = {{{l.bar.min.x, top}, {l.bar.max.x, bottom}}, mode == ColorMode::SafetyFactor ? 1 - t : t};
  }
  l.title = {l.bar.min.x, l.bar.min.y - 20};
  // Five ticks 47.5 points apart, the first at the bottom where the lowest value sits.
  for (int i = 0; i < 5; ++i) l.ticks[i] = {l.bar.max.x + 5, l.bar.max.y - 190 * i * 0.25f};
  l.pinned_note = {l.bar.min.x, l.bar.max.y + 4};
  // The double-click area is the bar grown 46 points sideways and 24 vertically, cut to the view.
  l.sense = {{std::max(view.min.x, l.bar.min.x - 46), std::max(view.min.y, l.bar.min.y - 24)},
             {std::min(view.max.x, l.bar.max.x + 46), std::min(view.max.y, l.bar.max.y + 24)}};
  return l;
}

ui::Color32 legend_quad_color(double t) {
  const SceneColor c = ramp_color(static_cast<float>(t));
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
  return {byte(c[0]), byte(c[1]), byte(c[2]), 255};
}

std::string legend_title(ColorMode mode) {
  switch (mode) {
    case ColorMode::VonMises: return fmt::format("{} [MPa]", tr("σ von Mises", "von Mises σ"));
    case ColorMode::SafetyFactor: return std::string(tr("Coefficient de sécurité", "Safety factor"));
    case ColorMode::Displacement:
      return fmt::format("{} [{}]", tr("Déplacement |u|", "Displacement |u|"), length_unit_label());
    case ColorMode::StrainEnergy: return fmt::format("{} [N·mm]", tr("Énergie de déformation", "Strain energy"));
    default: return {};
  }
}

std::array<std::string, 5> legend_tick_labels(ColorMode mode, double min, double max) {
  std::array<std::string, 5> labels;
  for (int i = 0; i < 5; ++i) {
    // Five evenly spaced values; decimals by size: under 1 three, under 100 two, otherwise none.
    const double v = min + (max - min) * i * 0.25;
    const double a = std::fabs(v);
    const unsigned d = a < 1 ? 3 : a < 100 ? 2 : 0;
    // Large bounds (a pinned scale reaches 1e30) in the exponent form, never
    // as dozens of digits across the view.
    const double shown = mode == ColorMode::Displacement && length_display_unit() == 1 ? v * 0.001 : v;
    if (std::isfinite(shown) && std::fabs(shown) >= kLegendExponentFrom) {
      labels[i] = format_exponent(shown, 3);
    } else if (mode == ColorMode::SafetyFactor) {
      labels[i] = format_fixed(v, 2);
    } else if (mode == ColorMode::Displacement) {
      labels[i] = format_length_number(v, d);
    } else {
      labels[i] = format_fixed(v, d);
    }
  }
  return labels;
}

LegendBounds legend_bounds(const ViewState& view, ColorMode mode, double auto_min, double auto_max) {
  // A scale pinned in this mode wins and is marked pinned; otherwise the automatic bounds.
  if (const auto pinned = pinned_scale_for(view, mode)) return {pinned->first, pinned->second, true};
  return {auto_min, auto_max, false};
}

bool scale_editor_shown(const ViewState& view, ColorMode mode) {
  // Open, and either nothing is pinned at all or this mode is: a pin of another mode alone keeps
  // the editor hidden.
  return view.scale_editor_open && (view.pinned_scale.empty() || pinned_scale_for(view, mode));
}

void apply_scale_edit(ViewState& view, ColorMode mode, double factor, double edited_max, double edited_min,
                      bool reset, bool closed) {
  // Reset unpins this mode and closes the editor without reading the edited values.
  if (reset) {
    unpin_scale(view, mode);
    view.scale_editor_open = false;
    return;
  }
  // The editor shows display units; dividing by the factor gives stored ones (factor 2, max 10
  // pins 5). A max not above the min leaves the pin as it was.
  if (edited_max > edited_min) pin_scale(view, mode, {edited_min / factor, edited_max / factor});
  if (closed) view.scale_editor_open = false;
}

// ---------------------------------------------------------------- chips and hints

std::optional<std::string> selection_chip_text(const CorvaneApp& app) {
  // The active tool's hint takes the chip's place.
  if (const auto hint = tool_mode_hint(app)) return std::string(*hint);
  const std::size_t s = app.view.selected_segments.size(), n = app.view.selected_nodes.size();
  const bool en = ui_language() == 1;
  std::string text;
  if (s == 0 && n == 0) return std::nullopt;
  const auto joints = [n](std::string_view one, std::string_view many) { return counted(n, one, many); };
  if (s == 0) {
    text = en ? joints("joint selected", "joints selected") : joints("nœud sélectionné", "nœuds sélectionnés");
  } else if (s == 1 && n == 0) {
    const u64 id = *app.view.selected_segments.begin();
    text = en ? fmt::format("Segment {} selected", id) : fmt::format("Segment {} sélectionné", id);
  } else {
    // Several segments, or segments and joints together: "2 segments, 3 joints".
    text = fmt::format("{}, {}", counted(s, "segment", "segments"),
                       en ? joints("joint", "joints") : joints("nœud", "nœuds"));
  }
  return fmt::format("{} · {}", text, tr("Ctrl+clic pour étendre", "Ctrl+click to extend"));
}

std::array<std::string_view, 2> empty_model_hint() {
  return {tr("Importer une géométrie filaire (Fichier → Importer CAO…)", "Import a wireframe (File → Import CAD…)"),
          tr("Orbite : bouton central | Pan : bouton droit | Zoom : molette",
             "Orbit: middle button | Pan: right button | Zoom: wheel")};
}

// ---------------------------------------------------------------- read-out

std::optional<ElementAt> element_at_segment_point(const Mesh& mesh, u64 segment, double s) {
  const auto it = mesh.segment_elements.find(segment);
  // An unknown segment or one without elements gives none.
  if (it == mesh.segment_elements.end() || it->second.empty()) return std::nullopt;
  std::optional<u64> chosen;
  for (u64 e : it->second) {
    // An element index past the mesh abandons the lookup.
    if (e >= mesh.elements.size()) return std::nullopt;
    // The first listed element whose end t1 reaches s (1e-9 tolerance); past them all, the last
    // one.
    if (s <= mesh.elements[e].t1 + 1e-9) {
      chosen = e;
      break;
    }
  }
  if (!chosen) chosen = it->second.back();
  const MeshElement& el = mesh.elements[*chosen];
  // Position inside the element, 0..1: t0 = 0.25, t1 = 0.5, s = 0.3 gives 0.2; the 1e-12 floor
  // keeps a zero-length element from dividing by zero.
  const double t = std::clamp((s - el.t0) / std::max(el.t1 - el.t0, 1e-12), 0.0, 1.0);
  return ElementAt{static_cast<std::size_t>(*chosen), t};
}

std::size_t nearest_station(const ElementResult& result, double t) {
  // Needs at least one station. The target is t times the last station's x, and the closest
  // station wins; ties keep the earlier one.
  const double target = t * result.stations.back().x;
  std::size_t best = 0;
  for (std::size_t i = 1; i < result.stations.size(); ++i) {
    if (std::fabs(result.stations[i].x - target) < std::fabs(result.stations[best].x - target)) best = i;
  }
  return best;
}

std::optional<std::string> readout_text(const Mesh& mesh, const CaseResult& result, std::size_t element, double t) {
  if (element >= mesh.elements.size() || element >= result.elements.size()) return std::nullopt;
  const MeshElement& el = mesh.elements[element];
  const bool en = ui_language() == 1;
  // No element result means the segment is deactivated in this case.
  if (!result.elements[element]) {
    return en ? fmt::format("Segment {} — deactivated in this case", el.segment)
              : fmt::format("Segment {} — désactivé dans ce cas", el.segment);
  }
  if (el.a >= result.displacements.size() || el.b >= result.displacements.size()) return std::nullopt;
  // Displacements of the element's two ends interpolated at t; the first three components give
  // |u|.
  const std::vector<double> u = lerp_dof_values(result.displacements[el.a], result.displacements[el.b], t, 0, 3);
  const double magnitude = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const ElementResult& er = *result.elements[element];
  // Stresses are read at the nearest station, not interpolated.
  const Station& st = er.stations[nearest_station(er, t)];
  return fmt::format("Segment {}\n|u| = {}  ({}, {}, {})\nσvm = {} MPa\nSF = {}", el.segment,
                     format_length(magnitude, 3), format_length_number(u[0], 3), format_length_number(u[1], 3),
                     format_length_number(u[2], 3), format_fixed(st.sigma_vm, 1), format_fixed(st.safety_factor, 2));
}

double readout_amplitude(const ViewState& view, const Model& model, const CaseResult& result) {
  // An amplitude set in the view wins; otherwise the largest displacement is drawn as 10 % of the
  // scene size: size 2000 and 4 mm give 50.
  return view.amplitude ? *view.amplitude : 0.1 * scene_size(model) / std::max(result.max_displacement, 1e-12);
}

double readout_amplitude(const CorvaneApp& app, const CaseResult& result) {
  return readout_amplitude(app.view, app.model, result);
}

std::optional<Readout> hover_readout(const CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  return hover_readout(app, ray, fov_y, height, HoverPickIndexes{});
}

std::optional<Readout> hover_readout(const CorvaneApp& app, const PickRay& ray, double fov_y, double height,
                                     const HoverPickIndexes& indexes) {
  // A read-out only without a tool and with an active case.
  if (!std::holds_alternative<tool::NoTool>(app.view.tool_mode) || !app.view.active_case) return std::nullopt;
  const Mesh* mesh = current_mesh(app);
  const CaseResult* result = current_case_result(app, *app.view.active_case);
  if (!mesh || !result) return std::nullopt;
  // The index holds the factor it was made with (the model's size need not
  // be measured again in every frame).
  const double k = indexes.elements ? indexes.elements->amplitude : readout_amplitude(app, *result);
  std::optional<Readout> out;
  if (app.view.results_mode) {
    const auto pick = indexes.elements ? pick_element(*indexes.elements, ray, fov_y, height)
                                       : pick_element(*mesh, *result, k, ray, fov_y, height);
    // In results mode the pick is on the deformed elements, so the marker is placed on the ends
    // displaced by the same factor k.
    if (pick) {
      const MeshElement& el = mesh->elements[pick->element];
      const auto& da = result->displacements[el.a];
      const auto& db = result->displacements[el.b];
      Vec3 pa = mesh->nodes[el.a], pb = mesh->nodes[el.b];
      for (int i = 0; i < 3; ++i) {
        pa[i] += k * da[i];
        pb[i] += k * db[i];
      }
      out = Readout{pick->element, pick->s, pa + pick->s * (pb - pa), {}};
    }
  }
  // Nothing picked on the deformed shape, or not in results mode: the undeformed segment is picked
  // and mapped to its element.
  if (!out) {
    const auto hit = indexes.segments ? pick_segment(*indexes.segments, ray, fov_y, height, app.view.hidden_segments)
                                      : pick_segment(app, ray, fov_y, height);
    if (!hit) return std::nullopt;
    const auto at = element_at_segment_point(*mesh, hit->segment, hit->s);
    if (!at) return std::nullopt;
    const MeshElement& el = mesh->elements[at->element];
    if (el.a >= mesh->nodes.size() || el.b >= mesh->nodes.size()) return std::nullopt;
    const Vec3 pa = mesh->nodes[el.a], pb = mesh->nodes[el.b];
    out = Readout{at->element, at->t, pa + at->t * (pb - pa), {}};
  }
  auto text = readout_text(*mesh, *result, out->element, out->t);
  // A text that cannot be made drops the whole read-out.
  if (!text) return std::nullopt;
  out->text = std::move(*text);
  return out;
}

ui::Vec2 readout_box_corner(ui::Vec2 pointer, ui::Vec2 size, ui::Rect view) {
  ui::Vec2 corner{pointer.x + 18, pointer.y + 18};
  // The box sits 18 points right of and below the pointer and flips to the other side only past
  // the view's right or bottom edge.
  if (corner.x + size.x > view.max.x) corner.x = pointer.x - 18 - size.x;
  if (corner.y + size.y > view.max.y) corner.y = pointer.y - 18 - size.y;
  return corner;
}

// ---------------------------------------------------------------- drawing

namespace {

// Takes positions, radii and widths in points and multiplies them by ppp, since the draw list
// works in physical pixels.
struct Painter {
  ui::Context& ctx;
  ImDrawList* list;
  float ppp;

  ImVec2 px(ui::Vec2 p) const { return ImVec2(p.x * ppp, p.y * ppp); }
  void line(ui::Vec2 a, ui::Vec2 b, ui::Color32 c, float width) const {
    list->AddLine(px(a), px(b), ui::to_imgui(c), width * ppp);
  }
  void circle(ui::Vec2 c, float r, ui::Color32 col, float width) const {
    list->AddCircle(px(c), r * ppp, ui::to_imgui(col), 0, width * ppp);
  }
  void disc(ui::Vec2 c, float r, ui::Color32 col) const { list->AddCircleFilled(px(c), r * ppp, ui::to_imgui(col)); }
  // A text whose point `anchor` (fractions of its size) lies at `at`.
  void text(ui::Vec2 at, ui::Vec2 anchor, std::string_view s, const ui::FontId& font, ui::Color32 c,
            float wrap = 0) const {
    const ui::TextOptions options{.wrap_width = wrap};
    // Anchor (0.5, 0.5) centres the text on `at`; (0, 1) puts its lower-left corner there.
    const ui::Vec2 size = ui::measure_inline_text(ctx, s, font, options);
    ui::paint_inline_text(ctx, list, {at.x - anchor.x * size.x, at.y - anchor.y * size.y}, s, font, c, options);
  }
};

ui::FontId proportional(float size) { return {size, ui::FontFamily::proportional()}; }
ui::FontId monospace(float size) { return {size, ui::FontFamily::monospace()}; }
ui::Color32 role_color(int role) { return ui::color(role); }
ui::Color32 axis_color(std::size_t axis) { return axis_labels()[std::min<std::size_t>(axis, 2)].color; }

// Edges count as inside.
bool inside(ui::Rect r, ui::Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

// 1. Sensors.
void draw_sensors(const CorvaneApp& app, const Painter& paint, const ScreenProjector& proj) {
  const ui::Color32 c = role_color(ui::role::warning);
  for (const Sensor& sensor : app.model.sensors) {
    const auto node = app.model.nodes.find(sensor.node);
    // Sensors whose joint is gone or behind the camera are skipped.
    if (node == app.model.nodes.end()) continue;
    const auto p = proj.project(node->second.pos);
    if (!p) continue;
    paint.circle(*p, 7, c, 2);
    paint.disc(*p, 2, c);
    paint.text({p->x + 10, p->y}, {0, 0.5f}, sensor.name, proportional(11), c);
  }
}

// 2. Axis gizmo.
void draw_gizmo(const Painter& paint, const ScreenProjector& proj, ui::Rect rect) {
  const ui::Vec2 g = gizmo_centre(rect);
  const ui::Color32 fill = role_color(ui::role::panel_fill);
  // ImGui blends straight alpha: the same colour at the scaled alpha.
  paint.disc(g, kGizmoRadius, {fill.r, fill.g, fill.b, gizmo_disc_color(fill).a});
  paint.circle(g, kGizmoRadius, ui::straight_text_color_with_alpha(28), 1);
  for (const GizmoArrow& arrow : gizmo_arrows(proj, g)) {
    const ui::Color32 c = axis_color(arrow.axis);
    paint.line(g, arrow.end, c, 2);
    paint.text(arrow.end, {0.5f, 0.5f}, axis_labels()[arrow.axis].label, monospace(12), c);
  }
}

// 3. Handles of the single selected joint and their drag.
void draw_handles(CorvaneApp& app, const Painter& paint, const ScreenProjector& proj,
                  std::optional<ui::Vec2> pointer, const ViewportResponse& response) {
  if (app.view.selected_nodes.size() != 1) {
    abandon_handle_drag(app);
    return;
  }
  const u64 joint = *app.view.selected_nodes.begin();
  const auto node = app.model.nodes.find(joint);
  if (node == app.model.nodes.end()) {
    abandon_handle_drag(app);
    return;
  }
  const auto p = proj.project(node->second.pos);
  if (!p) return;  // behind the camera: a running drag waits
  // Handles are made afresh each frame from the present camera; a running drag keeps the
  // mm_per_pixel of its start.
  const FrameHandles handles = joint_handles(proj, node->second.pos, handle_model_length(app.model));
  std::optional<std::size_t> start_axis;
  // While a drag runs the handles themselves are not drawn, only the label and the pull preview.
  if (!handle_drag_running(app)) {
    const std::optional<std::size_t> hovered = pointer ? handle_under_pointer(*p, handles, *pointer) : std::nullopt;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (!handles[axis]) continue;
      const ui::Vec2 d = handles[axis]->dir;
      const ui::Vec2 tip{p->x + kHandleScreenLength * d.x, p->y + kHandleScreenLength * d.y};
      const ui::Color32 c = axis_color(axis);
      paint.line(*p, tip, c, hovered == axis ? 3.5f : 2.0f);
      const ui::Vec2 n{-d.y, d.x};
      paint.list->AddTriangleFilled(paint.px({tip.x + 8 * d.x, tip.y + 8 * d.y}),
                                    paint.px({tip.x - 3 * d.x + 4 * n.x, tip.y - 3 * d.y + 4 * n.y}),
                                    paint.px({tip.x - 3 * d.x - 4 * n.x, tip.y - 3 * d.y - 4 * n.y}),
                                    ui::to_imgui(c));
      paint.text({tip.x + 13 * d.x, tip.y + 13 * d.y}, {0.5f, 0.5f}, axis_labels()[axis].label, monospace(12), c);
    }
    // The drag starts where the button went down.
    if (response.primary_drag_started && response.press_pointer) {
      // Hit-tested at the press point, since by the time the drag starts the pointer has already
      // moved.
      start_axis = handle_under_pointer(*p, handles, *response.press_pointer);
    }
  }
  // Read every frame, so holding or releasing Ctrl rounds or unrounds the live position.
  const bool ctrl = ImGui::GetIO().KeyCtrl;
  // Called even without a start, since it is also what advances, ends and abandons a drag.
  handle_drag_step(app, handles, start_axis,
                   {response.primary_drag_started, response.primary_dragging, response.drag_delta, ctrl});
  paint.disc(*p, 4, role_color(ui::role::accent));
  if (!handle_drag_running(app)) return;
  const HandleDrag& drag = app.handle_drag;
  const ui::Color32 c = axis_color(drag.axis);
  if (drag.kind == HandleDragKind::Pull && app.pull_preview) {
    const auto a = proj.project(app.pull_preview->from), b = proj.project(app.pull_preview->to);
    if (a && b) paint.line(*a, *b, c, 2.5f);
  }
  const Vec3 reached = handle_drag_point(drag, handle_drag_value(drag.travel, ctrl));
  // The label follows the reached point, or stays at the joint when that point is behind the
  // camera.
  const ui::Vec2 at = proj.project(reached).value_or(*p);
  paint.text({at.x + 12, at.y - 12}, {0, 1}, handle_drag_label(drag, ctrl), monospace(13), c);
}

// 4, 5. Colour legend and its scale editor.
void draw_legend(CorvaneApp& app, ui::Context& ctx, const Painter& paint, ui::Rect rect) {
  // Without a legend its editor is not drawn either, but stays open: it comes
  // back with the legend.
  const ColorMode mode = app.view.color_mode;
  if (!is_result_mode(mode)) return;
  // The values the scene was coloured with, when it was built from the state
  // as it is now; else read from the results (once in this frame).
  std::shared_ptr<const std::optional<ResultValues>> kept;
  // The cache's values are shared, so the range is not measured again while the scene stays
  // current.
  if (const SceneCache* cache = current_scene_cache(app)) kept = cache->values;
  if (!kept) {
    kept = std::make_shared<const std::optional<ResultValues>>(
        result_value_range(viewport_scene_input(app, std::nullopt)));
  }
  const std::optional<ResultValues>& values = *kept;
  // No result values, no legend.
  if (!values) return;
  // Only a scale pinned in this very mode: another mode's bounds mean nothing here.
  const LegendBounds bounds = legend_bounds(app.view, mode, values->min, values->max);
  const double lo = bounds.min, hi = bounds.max;
  const LegendLayout layout = legend_layout(rect, mode);
  for (const LegendQuad& q : layout.quads) {
    paint.list->AddRectFilled(paint.px(q.rect.min), paint.px(q.rect.max), ui::to_imgui(legend_quad_color(q.t)));
  }
  paint.list->AddRect(paint.px(layout.bar.min), paint.px(layout.bar.max), IM_COL32(200, 200, 200, 255), 2 * paint.ppp,
                      0, paint.ppp);
  // Light grey reads on the dark views; on a light view it would all but
  // vanish (225 on about 247), so the labels take the secondary text there.
  const ui::Color32 ink = scene_theme_is_dark() ? ui::Color32{225, 225, 225, 255} : role_color(ui::role::text_secondary);
  paint.text(layout.title, {0, 0}, legend_title(mode), proportional(11), ink);
  const auto ticks = legend_tick_labels(mode, lo, hi);
  for (int i = 0; i < 5; ++i) paint.text(layout.ticks[i], {0, 0.5f}, ticks[i], proportional(11), ink);
  const std::string_view pinned_note = tr("échelle imposée", "pinned scale");
  if (bounds.pinned) paint.text(layout.pinned_note, {0, 0}, pinned_note, proportional(11), {230, 160, 40, 255});
  // The double click pins the bounds shown and opens the editor.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(paint.px(layout.sense.min));
  // At least one pixel each way, since ImGui's InvisibleButton refuses a zero size.
  const ImVec2 size(std::max(1.0f, layout.sense.width() * paint.ppp), std::max(1.0f, layout.sense.height() * paint.ppp));
  ImGui::InvisibleButton("color_legend", size);
  // Recorded with what it reads: its lowest and highest labels, and the note.
  if (ui::recorder()) {
    ui::record_last_item(ctx, ui::ItemKind::Other, "color_legend",
                         fmt::format("{} … {}{}{}", ticks[0], ticks[4], bounds.pinned ? " · " : "",
                                     bounds.pinned ? pinned_note : std::string_view{}));
  }
  ui::hover_text(ctx, tr("Double-clic : imposer les bornes de l'échelle", "Double-click: pin the scale bounds"));
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    // Pins exactly the bounds shown now, automatic or already pinned.
    pin_scale(app.view, mode, {lo, hi});
    app.view.scale_editor_open = true;
  }
  ImGui::SetCursorScreenPos(cursor);

  // A capture's pictures show the view, never the editor over it; the editor
  // is back once the capture ends.
  if (app.capture_job || !scale_editor_shown(app.view, mode)) return;
  const bool displacement = mode == ColorMode::Displacement;
  const double factor = scale_display_factor(displacement);
  // The editor starts from this mode's pin, or from the bounds shown, both multiplied into display
  // units.
  const auto [pmin, pmax] = pinned_scale_for(app.view, mode).value_or(std::pair{lo, hi});
  double max = pmax * factor, min = pmin * factor;
  bool reset = false, window_open = true;
  const std::string title(tr("Échelle des couleurs", "Color scale"));
  ui::window(ctx,
             {.title = title,
              .id = "color_scale",
              .open = &window_open,
              .anchor = ui::WindowAnchor{rect, {0, 1}, {40, -180}}},
             [&] {
               // Edits max, min and reset in place; they are only applied after the window, by
               // apply_scale_edit.
               show_scale_editor(ctx, displacement, values->min, values->max, max, min, scale_unit_text(mode), reset,
                                 app.view.scale_editor_open);
             });
  // The window's close button turned window_open false, which closes the editor.
  apply_scale_edit(app.view, mode, factor, max, min, reset, !window_open);
}

// 6–8. The three floating panels.
void draw_chips(CorvaneApp& app, ui::Context& ctx, ui::Rect rect) {
  if (const auto text = selection_chip_text(app)) {
    floating_chip(ctx, "selection_chip", {rect.min.x + 18, rect.min.y + 18}, {0, 0},
                  [&] { selection_chip_label(ctx, *text); });
  }
  floating_chip(ctx, "display_bar", {0.5f * (rect.min.x + rect.max.x), rect.max.y - 18}, {0.5f, 1},
                [&] { display_bar_row(app, ctx); });
  const StaticResults* results = current_static_results(app);
  // The case chip only with solved cases and either results mode or a result colour mode.
  if (!results || results->cases.empty() || !(app.view.results_mode || is_result_mode(app.view.color_mode))) return;
  CaseChipData data;
  // "—" stays when there is no active case or it is not in the model.
  data.case_text = "—";
  if (app.view.active_case) {
    if (const auto it = app.model.cases.find(*app.view.active_case); it != app.model.cases.end()) {
      data.case_text = it->second.name;
    }
    data.result = current_case_result(app, *app.view.active_case);
  }
  for (const auto& [id, r] : results->cases) data.solved.push_back(id);
  data.model = &app.model;
  data.active_case = &app.view.active_case;
  floating_chip(ctx, "case_chip", {rect.max.x - 18, rect.min.y + 112}, {1, 0}, [&] { case_chip_body(ctx, data); });
}

// 10, 11. Joint numbers and the joint dots of the wireframe display.
void draw_joints(const CorvaneApp& app, const Painter& paint, const ScreenProjector& proj, ui::Rect rect) {
  if (app.view.node_numbers) {
    const ui::Color32 c = role_color(ui::role::text_secondary);
    for (const auto& [id, node] : app.model.nodes) {
      if (const auto p = proj.project(node.pos)) {
        paint.text({p->x + 6, p->y - 6}, {0, 1}, fmt::format("{}", id), monospace(11), c);
      }
    }
  }
  if (!app.view.wireframe_display) return;
  // Whether each joint can be picked and carries an active segment, read
  // once with the scene rather than by a scan of the segments per joint.
  const std::shared_ptr<const JointFacts> facts = current_joint_facts(app);
  // A dot and its outline for every joint in view: thousands of them, drawn
  // as two pictures of the font atlas each (what ImGui would tessellate,
  // baked once) when the atlas has them, else as shapes.
  const ui::AtlasRound* fill = ui::atlas_round(paint.ctx, 3.5f * paint.ppp, 0);
  const ui::AtlasRound* outline = ui::atlas_round(paint.ctx, 3.5f * paint.ppp, 1.2f * paint.ppp);
  const ui::Color32 live_fill = role_color(ui::role::joint_marker), live_outline = role_color(ui::role::text_secondary);
  const ui::Color32 idle_fill = role_color(ui::role::border_strong), idle_outline = live_fill;
  std::size_t k = 0;
  for (const auto& [id, node] : app.model.nodes) {
    // The facts list the model's joints in the same order.
    const std::size_t at = k < facts->ids.size() && facts->ids[k] == id ? k : facts->index(id).value_or(facts->ids.size());
    ++k;
    // Joints whose every segment is hidden get no dot.
    if (at >= facts->ids.size() || !facts->pickable[at]) continue;
    const auto p = proj.project(node.pos);
    if (!p || !inside(rect, *p)) continue;
    const bool live = facts->active[at] != 0;
    const ui::Color32 inner = live ? live_fill : idle_fill, ring = live ? live_outline : idle_outline;
    // Both atlas pictures must be available and added; otherwise the dot is drawn as shapes.
    if (fill && outline && ui::add_atlas_round(*paint.list, *fill, paint.px(*p), ui::to_imgui(inner)) &&
        ui::add_atlas_round(*paint.list, *outline, paint.px(*p), ui::to_imgui(ring))) {
      continue;
    }
    paint.disc(*p, 3.5f, inner);
    paint.circle(*p, 3.5f, ring, 1.2f);
  }
}

// The tools' picks' indexes, with the joints' facts, of a current scene.
struct ToolPickIndexes {
  std::shared_ptr<const JointFacts> facts;
  const JointPickIndex* joints = nullptr;
  const SegmentPickIndex* segments = nullptr;
  explicit operator bool() const { return facts && joints && segments; }
};

ToolPickIndexes tool_pick_indexes(const CorvaneApp& app) {
  ToolPickIndexes out;
  const SceneCache* cache = current_scene_cache(app);
  // Facts that do not count the model's joints are out of date: no indexes, and callers fall back
  // to full scans.
  if (!cache || !cache->joints || cache->joints->ids.size() != app.model.nodes.size()) return out;
  // Made once per scene and stored in the cache, then shared by later frames.
  if (!cache->joint_index) cache->joint_index = std::make_shared<const JointPickIndex>(joint_pick_index(app.model));
  if (!cache->segment_index) cache->segment_index = std::make_shared<const SegmentPickIndex>(segment_pick_index(app.model));
  out.facts = cache->joints;
  out.joints = cache->joint_index.get();
  out.segments = cache->segment_index.get();
  return out;
}

// 13. What the active tool would pick, and its anchor.
void draw_pick_preview(const CorvaneApp& app, const Painter& paint, const ScreenProjector& proj,
                       std::optional<ui::Vec2> pointer, const std::optional<PickRay>& ray, double fov_y,
                       double height) {
  const ToolMode& mode = app.view.tool_mode;
  std::optional<Vec3> anchor;
  std::optional<std::pair<Vec3, bool>> preview;  // point, is a joint
  const auto joint_pos = [&](u64 id) -> std::optional<Vec3> {
    const auto it = app.model.nodes.find(id);
    return it == app.model.nodes.end() ? std::nullopt : std::optional<Vec3>(it->second.pos);
  };
  // Through the indexes kept with the scene (made on first use) when it is
  // current: the full scans' answers without a scan of the model per frame.
  std::optional<ToolPickIndexes> kept;
  // The indexes are fetched at most once per call, only by a branch that picks.
  const auto tool_indexes = [&]() -> const ToolPickIndexes& {
    if (!kept) kept = tool_pick_indexes(app);
    return *kept;
  };
  const auto pick_any = [&] {
    const ToolPickIndexes& indexes = tool_indexes();
    const PickPoint p = indexes ? pick_point(app, *indexes.joints, indexes.facts->pickable, *indexes.segments, *ray,
                                             fov_y, height)
                                : pick_point(app, *ray, fov_y, height);
    if (p.kind != PickPoint::Kind::None) preview = std::pair{p.position, p.kind == PickPoint::Kind::Node};
  };
  const auto pick_joint = [&] {
    const ToolPickIndexes& indexes = tool_indexes();
    const auto j = indexes ? pick_node(*indexes.joints, indexes.facts->pickable, *ray, fov_y, height)
                           : pick_node(app.model, app.view, *ray, fov_y, height);
    if (j) preview = std::pair{*joint_pos(*j), true};
  };
  // Adding a segment previews any joint or segment point, with the anchor on the first point: a
  // joint, or the point at s along its segment.
  if (const auto* t = std::get_if<tool::AddSegment>(&mode)) {
    if (ray) pick_any();
    if (t->first_point) {
      const PickTarget& f = *t->first_point;
      if (f.kind == PickTarget::Kind::Node) {
        anchor = joint_pos(f.id);
      } else if (const auto it = app.model.segments.find(f.id); it != app.model.segments.end()) {
        const auto a = joint_pos(it->second.a), b = joint_pos(it->second.b);
        if (a && b) anchor = *a + f.s * (*b - *a);
      }
    }
  } else if (std::holds_alternative<tool::DeleteNodes>(mode)) {
    if (ray) pick_joint();
  } else if (const auto* t = std::get_if<tool::Project>(&mode)) {
    // Project and move first pick a joint; once chosen, it becomes the anchor and the preview is
    // the target point.
    if (!t->node) {
      if (ray) pick_joint();
    } else {
      anchor = joint_pos(*t->node);
      if (ray) {
        const ToolPickIndexes& indexes = tool_indexes();
        const auto hit = indexes ? pick_segment(*indexes.segments, *ray, fov_y, height, app.view.hidden_segments)
                                 : pick_segment(app, *ray, fov_y, height);
        if (hit) {
          const Segment& s = app.model.segments.at(hit->segment);
          // The hit point at s along the segment, marked as not a joint.
          preview = std::pair{*joint_pos(s.a) + hit->s * (*joint_pos(s.b) - *joint_pos(s.a)), false};
        }
      }
    }
  } else if (const auto* t = std::get_if<tool::MoveNode>(&mode)) {
    if (!t->node) {
      if (ray) pick_joint();
    } else {
      anchor = joint_pos(*t->node);
      if (ray) pick_any();
    }
  } else {
    // Other tools draw no preview.
    return;
  }
  std::optional<ui::Vec2> target;
  if (preview) {
    target = proj.project(preview->first);
    // A joint is ringed in the success colour, a point on a segment in the warning colour.
    if (target) paint.circle(*target, 7, role_color(preview->second ? ui::role::success : ui::role::warning), 2);
  }
  if (!anchor) return;
  const auto a = proj.project(*anchor);
  if (!a) return;
  const ui::Color32 accent = role_color(ui::role::accent);
  paint.disc(*a, 4, accent);
  // The anchor joins the previewed target, or the bare pointer when nothing is picked.
  if (target) {
    paint.line(*a, *target, accent, 2);
  } else if (pointer) {
    paint.line(*a, *pointer, accent, 2);
  }
}

// The picks' indexes of the state as it is, made on first use and kept with
// the scene; none without a current scene or without a result to read.
HoverPickIndexes hover_indexes(const CorvaneApp& app) {
  HoverPickIndexes out;
  if (!std::holds_alternative<tool::NoTool>(app.view.tool_mode) || !app.view.active_case) return out;
  const Mesh* mesh = current_mesh(app);
  const CaseResult* result = current_case_result(app, *app.view.active_case);
  const SceneCache* cache = current_scene_cache(app);
  if (!mesh || !result || !cache) return out;
  if (app.view.results_mode) {
    // The element index is made with the amplitude of this moment and keeps it, so hover_readout
    // reads the factor from it.
    if (!cache->element_index) {
      cache->element_index =
          std::make_shared<const ElementPickIndex>(element_pick_index(*mesh, *result, readout_amplitude(app, *result)));
    }
    out.elements = cache->element_index.get();
  }
  if (!cache->segment_index) cache->segment_index = std::make_shared<const SegmentPickIndex>(segment_pick_index(app.model));
  out.segments = cache->segment_index.get();
  return out;
}

// 14. The result under the pointer.
void draw_readout(const CorvaneApp& app, const Painter& paint, const ScreenProjector& proj, ui::Rect rect,
                  ui::Vec2 pointer, const PickRay& ray, double fov_y, double height) {
  const auto readout = hover_readout(app, ray, fov_y, height, hover_indexes(app));
  if (!readout) return;
  if (const auto m = proj.project(readout->marker)) paint.circle(*m, 6, role_color(ui::role::accent), 2);
  const ui::FontId font = monospace(12);
  const ui::Vec2 text = ui::measure_inline_text(paint.ctx, readout->text, font, {.wrap_width = 420});
  const ui::Vec2 size{text.x + 18, text.y + 14};
  const ui::Vec2 corner = readout_box_corner(pointer, size, rect);
  const ui::Vec2 far{corner.x + size.x, corner.y + size.y};
  paint.list->AddRectFilled(paint.px(corner), paint.px(far), ui::to_imgui(role_color(ui::role::card_fill)),
                            5 * paint.ppp);
  paint.list->AddRect(paint.px(corner), paint.px(far), ui::to_imgui(role_color(ui::role::border)), 5 * paint.ppp, 0,
                      paint.ppp);
  paint.text({corner.x + 9, corner.y + 7}, {0, 0}, readout->text, font, role_color(ui::role::text), 420);
}

}  // namespace

void show_viewport_overlays(CorvaneApp& app, ui::Context& ctx, ui::Rect rect, const ViewportResponse& response) {
  const float ppp = ctx.pixels_per_point();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The clip rectangle is in physical pixels, like every point the Painter draws.
  list->PushClipRect(ImVec2(rect.min.x * ppp, rect.min.y * ppp), ImVec2(rect.max.x * ppp, rect.max.y * ppp), true);
  const Painter paint{ctx, list, ppp};
  const ScreenProjector proj = ScreenProjector::of(app.camera, rect);
  // Run before any drawer reads the tool mode.
  keep_tool_phase_valid(app);

  // Read every frame; an unset variable gives "", which parses to none.
  const auto fake = parse_fake_pointer(platform::getenv_text("CORVANE_FAKE_POINTER").value_or(""));
  // A capture's pictures show the model, not where the pointer happens to
  // rest: no read-out and no tool preview follow it meanwhile.
  const std::optional<ui::Vec2> pointer =
      app.capture_job ? std::nullopt : hover_pointer(rect, fake, response.pointer, response.hovered, response.dragged);
  const double height = rect.height();
  std::optional<PickRay> ray;
  // A ray only when the view has a positive size.
  if (pointer && rect.width() > 0 && height > 0) ray = viewport_click_ray(app.camera, rect, *pointer);

  // Fixed order: later drawers paint over earlier ones, so the read-out box ends on top.
  draw_sensors(app, paint, proj);
  draw_gizmo(paint, proj, rect);
  draw_handles(app, paint, proj, pointer, response);
  draw_legend(app, ctx, paint, rect);
  draw_chips(app, ctx, rect);
  if (app.model.nodes.empty()) {
    const auto lines = empty_model_hint();
    const ui::Color32 weak_color = ctx.style().visuals.weak_text_color;
    const ui::Vec2 centre{0.5f * (rect.min.x + rect.max.x), 0.5f * (rect.min.y + rect.max.y)};
    const float line_h = ui::measure_inline_text(ctx, "Ag", proportional(15)).y;
    paint.text({centre.x, centre.y - 0.5f * line_h}, {0.5f, 0.5f}, lines[0], proportional(15), weak_color);
    paint.text({centre.x, centre.y + 0.5f * line_h}, {0.5f, 0.5f}, lines[1], proportional(15), weak_color);
  }
  if (view_short_of_memory(app)) {
    // The view is empty for lack of memory, not for lack of a model.
    const ui::Vec2 centre{0.5f * (rect.min.x + rect.max.x), 0.5f * (rect.min.y + rect.max.y)};
    const float line_h = ui::measure_inline_text(ctx, "Ag", proportional(15)).y;
    // With the empty-model hint shown too, the note drops two lines so the two do not overlap.
    const float below = app.model.nodes.empty() ? 2.0f * line_h : 0.0f;
    paint.text({centre.x, centre.y + below}, {0.5f, 0.5f}, view_memory_note(), proportional(15),
               role_color(ui::role::warning), std::max(120.0f, rect.width() - 48.0f));
  }
  draw_joints(app, paint, proj, rect);
  if (const auto hint = tool_mode_hint(app)) {
    paint.text({0.5f * (rect.min.x + rect.max.x), rect.min.y + 18}, {0.5f, 0.5f}, *hint, proportional(14),
               role_color(ui::role::warning));
  }
  draw_pick_preview(app, paint, proj, pointer, ray, app.camera.fov_y, height);
  // The read-out needs both the pointer and its ray.
  if (pointer && ray) draw_readout(app, paint, proj, rect, *pointer, *ray, app.camera.fov_y, height);
  list->PopClipRect();
}

}  // namespace corvane
