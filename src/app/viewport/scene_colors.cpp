/*
 * Turns the model, the view and a static result into the colours the scene builder gives each
 * segment, element and joint. scene_coloring first gathers the theme variant, the active case, the
 * deformed flag, the per-segment result values and the colour range into a SceneColoring.
 * segment_model_color and element_result_color then read that struct for each segment or element.
 * Result values come from element stations (largest von Mises stress, smallest safety factor),
 * node displacements or strain energies, and result_color_ramp maps them onto a five-stop ramp.
 * Overloads without a dark flag read the current palette at each call.
 */
#include "app/viewport/scene_colors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/sections.h"
#include "framework/theme.h"

namespace corvane {

namespace {

// The two variants of one scene role, picked by the dark flag.
struct RolePair {
  SceneColor light, dark;
};

// Indexed by SceneRole.
constexpr RolePair kRoles[] = {
    {{0.78f, 0.38f, 0.02f, 1}, {1.00f, 0.55f, 0.06f, 1}},  // OverlapFirst
    {{0.03f, 0.45f, 0.55f, 1}, {0.06f, 0.80f, 0.94f, 1}},  // OverlapSecond
    {{0.12f, 0.23f, 0.54f, 1}, {0.36f, 0.52f, 0.91f, 1}},  // Selected, deformed shape
    {{0.64f, 0.67f, 0.72f, 1}, {0.50f, 0.53f, 0.58f, 1}},  // Ghost
    {{0.72f, 0.74f, 0.79f, 1}, {0.35f, 0.35f, 0.38f, 1}},  // Deactivated
    {{0.52f, 0.20f, 0.65f, 1}, {0.72f, 0.35f, 0.85f, 1}},  // Rigid
    {{0.70f, 0.14f, 0.44f, 1}, {0.85f, 0.25f, 0.60f, 1}},  // Unassigned
    {{0.49f, 0.51f, 0.58f, 1}, {0.62f, 0.66f, 0.72f, 1}},  // NeutralBeam
    {{0.49f, 0.51f, 0.58f, 1}, {0.25f, 0.28f, 0.33f, 1}},  // ActiveJoint
    {{0.15f, 0.35f, 0.72f, 1}, {0.35f, 0.70f, 0.95f, 1}},  // MeshMarker
    {{0.07f, 0.48f, 0.31f, 1}, {0.25f, 0.69f, 0.49f, 1}},  // Support
    {{0.78f, 0.20f, 0.16f, 1}, {0.91f, 0.32f, 0.28f, 1}},  // Load
};
// Ties the table's length to the enum, so a role added without a row fails to compile; rows must
// also keep the enum's order, since the role is cast to the index.
static_assert(std::size(kRoles) == static_cast<std::size_t>(SceneRole::Load) + 1);

// Ramp stops at t = 0, 0.25, 0.5, 0.75, 1.
constexpr std::array<float, 3> kRamp[5] = {
    {0.05f, 0.20f, 0.85f}, {0.05f, 0.80f, 0.55f}, {0.30f, 0.80f, 0.10f}, {0.95f, 0.75f, 0.10f},
    {0.95f, 0.15f, 0.05f}};

// Only the three translations count; the rotations in components 3..5 are ignored.
double translation_norm(const std::array<double, 6>& u) { return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]); }

// Null for an index past the list and for an element whose slot holds no result.
const ElementResult* element_result(const CaseResult& result, std::size_t element) {
  if (element >= result.elements.size() || !result.elements[element]) return nullptr;
  return &*result.elements[element];
}

// An element without stations gives 0.
double element_max_von_mises(const ElementResult& r) {
  double v = 0;
  for (const Station& s : r.stations) v = std::max(v, s.sigma_vm);
  return v;
}

// An element without stations gives infinity, which then sits at the safe end of the range.
double element_min_safety_factor(const ElementResult& r) {
  double v = std::numeric_limits<double>::infinity();
  for (const Station& s : r.stations) v = std::min(v, s.safety_factor);
  return v;
}

// Larger translation norm of the element's two nodes (0 for a node outside the list).
double element_displacement(const CaseResult& result, const MeshElement& e) {
  double v = 0;
  for (u64 n : {e.a, e.b}) {
    if (n < result.displacements.size()) v = std::max(v, translation_norm(result.displacements[n]));
  }
  return v;
}

}  // namespace

bool scene_theme_is_dark() { return ui::palette().dark != 0; }

SceneColor scene_color(SceneRole role, bool dark) {
  const RolePair& pair = kRoles[static_cast<std::size_t>(role)];
  return dark ? pair.dark : pair.light;
}

SceneColor scene_color(SceneRole role) { return scene_color(role, scene_theme_is_dark()); }

// For example (255, 128, 0) gives (1, 0.502, 0, 1).
SceneColor rgb_color(const Rgb& rgb) {
  return {static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
          static_cast<float>(rgb[2]) / 255.0f, 1.0f};
}

SceneColor neutral_beam_color() { return scene_color(SceneRole::NeutralBeam); }

SceneColor fallback_color(const SceneInput& input) {
  return input.unassigned_color ? rgb_color(*input.unassigned_color) : scene_color(SceneRole::Unassigned);
}

namespace {

// An id missing from the map gives the Unassigned role's colour, never the preference colour.
// Otherwise the call with the Section resolves to the two-argument section_color of
// core/sections.h.
SceneColor section_color(const std::map<u64, Section>& sections, u64 section_id, bool dark) {
  const auto it = sections.find(section_id);
  if (it == sections.end()) return scene_color(SceneRole::Unassigned, dark);
  return rgb_color(section_color(section_id, it->second));
}

SceneColor fallback_color(const SceneInput& input, bool dark) {
  return input.unassigned_color ? rgb_color(*input.unassigned_color) : scene_color(SceneRole::Unassigned, dark);
}

}  // namespace

SceneColor section_color(const std::map<u64, Section>& sections, u64 section_id) {
  return section_color(sections, section_id, scene_theme_is_dark());
}

// Ids eight apart share a colour: 3 and 11 look alike.
SceneColor material_color(u64 material_id) { return rgb_color(SECTION_COLORS[material_id % 8]); }

std::optional<ResultValues> result_value_range(const SceneInput& input) {
  if (!is_result_mode(input.view.color_mode)) return std::nullopt;
  const CaseResult* result = usable_case_result(input);
  if (!result) return std::nullopt;
  const Mesh& mesh = *input.mesh;
  ResultValues out;
  const ColorMode mode = input.view.color_mode;
  if (mode == ColorMode::StrainEnergy) {
    out.values = segment_strain_energies(*result, mesh);
  } else {
    // Each segment is reduced over its element chain. Displacement takes the largest node
    // displacement, VonMises the largest station stress, and SafetyFactor the smallest station
    // factor. Element indices past the mesh are skipped.
    for (const auto& [segment_id, chain] : mesh.segment_elements) {
      std::optional<double> value;
      for (const u64 i : chain) {
        if (i >= mesh.elements.size()) continue;
        if (mode == ColorMode::Displacement) {
          value = std::max(value.value_or(0.0), element_displacement(*result, mesh.elements[i]));
          continue;
        }
        const ElementResult* r = element_result(*result, i);
        if (!r) continue;
        for (const Station& s : r->stations) {
          if (mode == ColorMode::VonMises) {
            value = value ? std::max(*value, s.sigma_vm) : s.sigma_vm;
          } else {
            value = value ? std::min(*value, s.safety_factor) : s.safety_factor;
          }
        }
      }
      // Every segment gets a displacement; the stress modes only segments with a result.
      if (mode == ColorMode::Displacement && !value) value = 0.0;
      // The hint at the end costs nothing while segment ids arrive in ascending order; an id out
      // of order is still placed correctly.
      if (value) out.values.emplace_hint(out.values.end(), segment_id, *value);
    }
  }
  // The bounds start at ±infinity so the first value that is a number sets both: values {3, NaN,
  // 7} give min 3 and max 7.
  bool any = false;
  out.min = std::numeric_limits<double>::infinity();
  out.max = -std::numeric_limits<double>::infinity();
  for (const auto& [id, v] : out.values) {
    if (std::isnan(v)) continue;
    any = true;
    out.min = std::min(out.min, v);
    out.max = std::max(out.max, v);
  }
  if (!any) return std::nullopt;
  // A strain-energy minimum that is not finite leaves no usable range, so nothing is returned.
  if (mode == ColorMode::StrainEnergy && !std::isfinite(out.min)) return std::nullopt;
  return out;
}

std::pair<double, double> scene_color_range(const ViewState& view, const std::optional<ResultValues>& values) {
  // A pinned scale wins over the data's extremes, so colours stay comparable across results.
  if (const auto pinned = pinned_scale_for(view, view.color_mode)) return *pinned;
  if (values) return {values->min, values->max};
  return {0.0, 1.0};
}

SceneColor ramp_color(float t) {
  // fmin/fmax: a t that is not a number still lands on a stop.
  t = std::fmax(0.0f, std::fmin(t, 1.0f));
  // The int cast would give piece 4 at t = 1, so it is capped at 3 (local 1, the last stop). For t
  // = 0.6: piece 2, local 4 × (0.6 − 0.5) = 0.4.
  const int piece = std::min(static_cast<int>(t * 4.0f), 3);
  const float local = 4.0f * (t - 0.25f * static_cast<float>(piece));
  const auto& lo = kRamp[piece];
  const auto& hi = kRamp[piece + 1];
  SceneColor c{0, 0, 0, 1};
  for (int k = 0; k < 3; ++k) c[k] = lo[k] + (hi[k] - lo[k]) * local;
  return c;
}

SceneColor result_color_ramp(double value, double min, double max, ColorMode mode) {
  // A flat range maps every value to the ramp's middle. For min 2, max 6 and value 5, t is 0.75;
  // for the safety factor it becomes 0.25, nearer blue.
  double t = std::fabs(max - min) < 1e-12 ? 0.5 : (value - min) / (max - min);
  if (mode == ColorMode::SafetyFactor) t = 1.0 - t;
  t = std::fmax(0.0, std::fmin(t, 1.0));
  return ramp_color(static_cast<float>(t));
}

SceneColoring scene_coloring(const SceneInput& input) {
  SceneColoring c;
  c.dark = input.dark_theme.value_or(scene_theme_is_dark());
  // The active case stays null when the view names a case the model no longer has; segment_active
  // then receives null.
  if (input.view.active_case) {
    const auto it = input.model.cases.find(*input.view.active_case);
    if (it != input.model.cases.end()) c.active_case = &it->second;
  }
  c.deformed = scene_is_deformed(input);
  c.values = result_value_range(input);
  std::tie(c.range_min, c.range_max) = scene_color_range(input.view, c.values);
  // The per-segment energies are computed only for the results view with a usable static result
  // and no mode shape. element_result_color reads them for StrainEnergy and finds nothing
  // otherwise.
  if (input.view.color_mode == ColorMode::StrainEnergy && !usable_mode_shape(input) && input.view.results_mode) {
    if (const CaseResult* result = usable_case_result(input)) {
      c.strain_energies = segment_strain_energies(*result, *input.mesh);
    }
  }
  return c;
}

SceneColor segment_model_color(const SceneInput& input, const SceneColoring& coloring, u64 id,
                               const Segment& segment) {
  // The order of the checks sets the precedence: overlap beats selection, which beats ghost,
  // deactivation, rigid and unassigned.
  if (input.overlap_pair) {
    if (id == input.overlap_pair->first) return scene_color(SceneRole::OverlapFirst, coloring.dark);
    if (id == input.overlap_pair->second) return scene_color(SceneRole::OverlapSecond, coloring.dark);
  }
  if (input.view.selected_segments.count(id)) return scene_color(SceneRole::Selected, coloring.dark);
  // In a deformed scene every segment that is not in the overlap pair or selected turns ghost, so
  // the colour mode never reaches the model pass.
  if (coloring.deformed) return scene_color(SceneRole::Ghost, coloring.dark);
  if (!segment_active(segment, id, coloring.active_case)) return scene_color(SceneRole::Deactivated, coloring.dark);
  if (segment.rigid) return scene_color(SceneRole::Rigid, coloring.dark);
  if (!segment.section || !segment.material) return fallback_color(input, coloring.dark);
  switch (input.view.color_mode) {
    case ColorMode::Uniform: return scene_color(SceneRole::NeutralBeam, coloring.dark);
    case ColorMode::BySection: return section_color(input.model.sections, *segment.section, coloring.dark);
    case ColorMode::ByMaterial: return material_color(*segment.material);
    case ColorMode::VonMises:
    case ColorMode::SafetyFactor:
    case ColorMode::Displacement:
    case ColorMode::StrainEnergy: {
      // In a result mode, a segment without a value (no result for its elements) falls back to the
      // neutral colour.
      if (coloring.values) {
        const auto it = coloring.values->values.find(id);
        if (it != coloring.values->values.end()) {
          return result_color_ramp(it->second, coloring.range_min, coloring.range_max, input.view.color_mode);
        }
      }
      return scene_color(SceneRole::NeutralBeam, coloring.dark);
    }
  }
  return scene_color(SceneRole::NeutralBeam, coloring.dark);
}

SceneColor element_result_color(const SceneInput& input, const SceneColoring& coloring, std::size_t element,
                                u64 segment_id, const Segment& segment) {
  // Selection wins over every value here, as in the model pass.
  if (input.view.selected_segments.count(segment_id)) return scene_color(SceneRole::Selected, coloring.dark);
  const ColorMode mode = input.view.color_mode;
  const CaseResult* result = usable_case_result(input);
  std::optional<double> value;
  // Values are read only when a usable result exists and the mode is a result mode. Otherwise the
  // checks below pick a section, a material or the default colour.
  if (result && is_result_mode(mode)) {
    const ElementResult* r = element_result(*result, element);
    switch (mode) {
      case ColorMode::VonMises:
        if (r) value = element_max_von_mises(*r);
        break;
      case ColorMode::SafetyFactor:
        if (r) value = element_min_safety_factor(*r);
        break;
      case ColorMode::Displacement:
        // The bounds check guards the mesh's element list, since element_displacement indexes it
        // directly.
        if (element < input.mesh->elements.size()) value = element_displacement(*result, input.mesh->elements[element]);
        break;
      case ColorMode::StrainEnergy: {
        const auto it = coloring.strain_energies.find(segment_id);
        if (it != coloring.strain_energies.end()) value = it->second;
        break;
      }
      default: break;
    }
  }
  if (value) return result_color_ramp(*value, coloring.range_min, coloring.range_max, mode);
  if (mode == ColorMode::BySection && segment.section) return section_color(input.model.sections, *segment.section, coloring.dark);
  if (mode == ColorMode::ByMaterial && segment.material) return material_color(*segment.material);
  // The Selected role doubles as the deformed-shape colour for elements without a value, section
  // or material colour.
  return scene_color(SceneRole::Selected, coloring.dark);
}

SceneColor joint_color(bool has_active_segment, bool dark) {
  return scene_color(has_active_segment ? SceneRole::ActiveJoint : SceneRole::Deactivated, dark);
}

SceneColor joint_color(bool has_active_segment) { return joint_color(has_active_segment, scene_theme_is_dark()); }

}  // namespace corvane
