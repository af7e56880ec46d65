#pragma once
// Colours of the 3D scene: a fixed set of scene colours with a light and a
// dark variant (chosen by the dark flag of the current palette at each use),
// the colour of each segment, element, joint and symbol, the per-segment
// result values with their range, and the blue–green–yellow–red ramp.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "app/viewport/scene.h"
#include "app/viewport/view_state.h"
#include "core/model.h"

namespace corvane {

enum class SceneRole : std::uint8_t {
  OverlapFirst,   // first segment of the overlap pair
  OverlapSecond,  // second segment of the overlap pair
  Selected,       // selected segment; also the deformed shape
  Ghost,          // the undeformed model under a deformed shape
  Deactivated,    // deactivated segment; joint without an active segment
  Rigid,
  Unassigned,     // segment without section or material (default)
  NeutralBeam,
  ActiveJoint,    // joint with an active segment
  MeshMarker,
  Support,
  Load,           // nodal forces and distributed loads
};

// The role's colour for the current palette (dark variant when its dark flag is set).
SceneColor scene_color(SceneRole role);
// The role's colour in the dark or the light variant.
SceneColor scene_color(SceneRole role, bool dark);
// Whether the current palette is dark.
bool scene_theme_is_dark();

// Colours that do not follow the theme.
inline constexpr SceneColor kMomentColor{0.90f, 0.40f, 0.10f, 1.0f};
inline constexpr SceneColor kLocalAxisColors[3] = {
    {0.90f, 0.10f, 0.10f, 1.0f}, {0.10f, 0.80f, 0.10f, 1.0f}, {0.15f, 0.35f, 0.95f, 1.0f}};

// An RGB byte colour as components R/255, G/255, B/255 and alpha 1.
SceneColor rgb_color(const Rgb& rgb);

SceneColor neutral_beam_color();
// The preference colour of segments without section or material, else the default one.
SceneColor fallback_color(const SceneInput& input);
// A section's stored colour, else entry (id mod 8) of SECTION_COLORS; an id
// naming no section gives the default unassigned colour (not the preference).
SceneColor section_color(const std::map<u64, Section>& sections, u64 section_id);
// Entry (material id mod 8) of SECTION_COLORS.
SceneColor material_color(u64 material_id);

// Per-segment values of a result colour mode with their smallest and largest
// value (NaN values ignored).
struct ResultValues {
  std::map<u64, double> values;
  double min = 0, max = 0;
  bool operator==(const ResultValues&) const = default;
};
// Nothing unless the colour mode is a result mode and a mesh with a usable
// case result is given; nothing when no segment gets a value.
std::optional<ResultValues> result_value_range(const SceneInput& input);

// The colour range of the scene: the scale pinned for the view's colour mode,
// else the values' extremes, else 0..1.
std::pair<double, double> scene_color_range(const ViewState& view, const std::optional<ResultValues>& values);

// Colour of `value` on the ramp over [min, max]; the safety factor runs the
// other way (its smallest value is red).
SceneColor result_color_ramp(double value, double min, double max, ColorMode mode);
// The ramp at t in [0, 1] (clamped): four linear pieces, a boundary taking the upper piece.
SceneColor ramp_color(float t);

// What one build decides once and every colour rule reads.
struct SceneColoring {
  bool dark = false;                      // the scene's theme variant (the input's, else the palette's)
  const LoadCase* active_case = nullptr;  // the view's active case when the model has it
  bool deformed = false;
  std::optional<ResultValues> values;  // result_value_range
  double range_min = 0, range_max = 1;
  // StrainEnergy in the results pass: segment_strain_energies of the result.
  std::map<u64, double> strain_energies;
};
SceneColoring scene_coloring(const SceneInput& input);

// Colour of a segment in the model pass: overlap, selected, ghost,
// deactivated, rigid, unassigned, then by colour mode.
SceneColor segment_model_color(const SceneInput& input, const SceneColoring& coloring, u64 segment_id,
                               const Segment& segment);
// Colour of element `element` of segment `segment_id` in the static-results
// pass: selected, its own value in a result mode, section or material, else
// the deformed-shape colour.
SceneColor element_result_color(const SceneInput& input, const SceneColoring& coloring, std::size_t element,
                                u64 segment_id, const Segment& segment);
// Joint marker: active-joint colour when the joint carries an active segment, else deactivated.
SceneColor joint_color(bool has_active_segment);
SceneColor joint_color(bool has_active_segment, bool dark);

}  // namespace corvane
