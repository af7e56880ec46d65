#pragma once
// The state of the 3D view and of the screens around it: shown load case,
// selections, hidden segments, the active click tool, display options and
// the colouring of the beams. Not saved with the project.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "core/model.h"

namespace corvane {

enum class LeftTab : std::uint8_t { Model = 0, Library = 1, Cases = 2, Study = 3 };

enum class ColorMode : std::uint8_t {
  Uniform = 0,
  BySection = 1,
  ByMaterial = 2,
  VonMises = 3,
  SafetyFactor = 4,
  Displacement = 5,
  StrainEnergy = 6,
};
inline bool is_result_mode(ColorMode m) { return static_cast<std::uint8_t>(m) >= 3; }
// Label in the interface language (French unless English is set).
std::string_view color_mode_label(ColorMode mode);

// Colour-scale bounds pinned by the user (min, max in model units), each kept
// with the result mode it was pinned in: stresses, safety factors,
// displacements and energies have nothing in common, so a pin applies only
// while its own mode is shown, and comes back with it.
using PinnedScales = std::map<ColorMode, std::pair<double, double>>;

// First point of a segment being drawn: a joint, or a point at parameter s of a segment.
struct PickTarget {
  enum class Kind : std::uint8_t { Node = 0, OnSegment = 1 };
  Kind kind = Kind::Node;
  u64 id = 0;
  double s = 0;
  bool operator==(const PickTarget&) const = default;
};

namespace tool {
struct NoTool { bool operator==(const NoTool&) const = default; };
struct AddSupport { u64 case_id = 0; bool operator==(const AddSupport&) const = default; };
struct AddLoad { u64 case_id = 0; bool operator==(const AddLoad&) const = default; };
struct AddSegment { std::optional<PickTarget> first_point; bool operator==(const AddSegment&) const = default; };
struct DeleteNodes { bool operator==(const DeleteNodes&) const = default; };
struct Project {
  bool orthogonal = false;
  std::optional<u64> node;
  bool operator==(const Project&) const = default;
};
struct MoveNode { std::optional<u64> node; bool operator==(const MoveNode&) const = default; };
struct PullSegment { bool operator==(const PullSegment&) const = default; };
struct JointOnSegment { bool operator==(const JointOnSegment&) const = default; };
struct AddSensor { bool operator==(const AddSensor&) const = default; };
}  // namespace tool

using ToolMode = std::variant<tool::NoTool, tool::AddSupport, tool::AddLoad, tool::AddSegment, tool::DeleteNodes,
                              tool::Project, tool::MoveNode, tool::PullSegment, tool::JointOnSegment,
                              tool::AddSensor>;

struct ViewState {
  std::optional<u64> active_case;
  std::optional<double> amplitude;
  PinnedScales pinned_scale;  // by result mode; a mode without an entry has the automatic range
  std::optional<double> animation_phase;
  ToolMode tool_mode = tool::NoTool{};
  std::set<u64> selected_segments;
  std::set<u64> selected_nodes;
  Vec3 new_node_position{0, 0, 0};
  std::set<u64> hidden_segments;
  double animation_period = 2.0;
  bool library_shows_materials = false;
  bool results_mode = false;
  bool node_numbers = false;
  bool local_axes = false;
  bool wireframe_display = false;
  bool continuous_tube = false;
  bool ghost = true;
  bool show_mesh = false;
  bool animate = false;
  bool scale_editor_open = false;
  LeftTab left_tab = LeftTab::Model;
  ColorMode color_mode = ColorMode::Uniform;
  ColorMode previous_color_mode = ColorMode::Uniform;
  bool operator==(const ViewState&) const = default;
};

// ---- ranges shared by the display options and the viewport

inline constexpr double kAmplitudeMin = 0.1;
inline constexpr double kAmplitudeMax = 100000.0;
inline constexpr double kAmplitudeWhenAutoLeft = 50.0;
inline constexpr double kAnimationPeriodMin = 0.2;  // s
inline constexpr double kAnimationPeriodMax = 20.0;  // s

// A user-set amplitude kept within 0.1 … 100000 (not a number gives 0.1).
double clamp_amplitude(double amplitude);
// The "auto" box: ticked, the amplitude becomes automatic (none); unticked,
// an automatic amplitude becomes 50 (a set one stays).
void set_amplitude_auto(ViewState& view, bool automatic);
// The animation period kept within 0.2 … 20 s (not a number gives 0.2).
double clamp_animation_period(double period_s);
// Phase of the live animation at toolkit time t: frac(t / max(period, 0.1)), in [0, 1).
double live_animation_phase(double time_s, double period_s);
// The phase the deformation is drawn with: the phase a capture imposes, else the live one.
double deformation_phase(const ViewState& view, double time_s);

// The bounds pinned for `mode`, none when its scale is automatic.
std::optional<std::pair<double, double>> pinned_scale_for(const ViewState& view, ColorMode mode);
// Pins the scale of a result mode (other modes have no scale: ignored).
void pin_scale(ViewState& view, ColorMode mode, std::pair<double, double> bounds);
// The scale of `mode` follows the shown case's extremes again; the other modes keep theirs.
void unpin_scale(ViewState& view, ColorMode mode);

// Leaves the active click tool: NoTool, its payload dropped.
void leave_tool(ViewState& view);

// Forgets the segments and joints `model` does not have (after undo or redo
// swapped the model): those of both selections and of the hidden set, and
// the point or joint the active click tool holds (the tool stays, waiting
// for its first click again). A segment or joint drawn later can take a
// forgotten identifier: it must not be born selected or hidden. Nothing
// allocates.
void forget_missing_ids(ViewState& view, const Model& model) noexcept;

// A fresh view state; CORVANE_WIREFRAME, CORVANE_SHOW_MESH and CORVANE_ANIMATE
// switch their flags on when present in the environment, whatever their value.
ViewState initial_view_state();

}  // namespace corvane
