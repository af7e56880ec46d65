/*
 * Helpers that read and edit a ViewState. They label colour modes, clamp the deformation amplitude
 * and animation period, and work out the animation phase, where a captured phase overrides the
 * live one. They keep colour-scale pins per result mode and drop selections, hidden segments and
 * tool points whose ids the model no longer has. They also build the initial state from the
 * environment.
 */
#include "app/viewport/view_state.h"

#include <cmath>
#include <cstdlib>

#include "app/platform/paths.h"
#include "app/shell/language.h"

namespace corvane {

std::string_view color_mode_label(ColorMode mode) {
  switch (mode) {
    case ColorMode::Uniform: return tr("Uniforme", "Uniform");
    case ColorMode::BySection: return tr("Par section", "By section");
    case ColorMode::ByMaterial: return tr("Par matériau", "By material");
    // The von Mises label reads the same in both languages, so it skips tr.
    case ColorMode::VonMises: return "σ von Mises";
    case ColorMode::SafetyFactor: return tr("Coeff. de sécurité", "Safety factor");
    case ColorMode::Displacement: return tr("Déplacement |u|", "Displacement |u|");
    case ColorMode::StrainEnergy: return tr("Énergie de déformation", "Strain energy");
  }
  return "";
}

// std::fmax returns the non-NaN argument, which is how NaN lands on the minimum; e.g. 0.01 gives
// 0.1 and 2e5 gives 100000.
double clamp_amplitude(double amplitude) { return std::fmin(std::fmax(amplitude, kAmplitudeMin), kAmplitudeMax); }

void set_amplitude_auto(ViewState& view, bool automatic) {
  if (automatic) {
    view.amplitude.reset();
  } else if (!view.amplitude) {
    view.amplitude = kAmplitudeWhenAutoLeft;
  }
}

double clamp_animation_period(double period_s) {
  return std::fmin(std::fmax(period_s, kAnimationPeriodMin), kAnimationPeriodMax);
}

double live_animation_phase(double time_s, double period_s) {
  // Periods below 0.1 s are raised to 0.1, avoiding division by zero or by a negative; e.g. t = 5
  // s, period 2 s gives x = 2.5 and phase 0.5.
  const double x = time_s / std::fmax(period_s, 0.1);
  const double phase = x - std::floor(x);
  return phase < 1.0 ? phase : 0.0;  // rounding of x − floor(x) can reach 1
}

double deformation_phase(const ViewState& view, double time_s) {
  return view.animation_phase ? *view.animation_phase : live_animation_phase(time_s, view.animation_period);
}

std::optional<std::pair<double, double>> pinned_scale_for(const ViewState& view, ColorMode mode) {
  const auto it = view.pinned_scale.find(mode);
  if (it == view.pinned_scale.end()) return std::nullopt;
  return it->second;
}

void pin_scale(ViewState& view, ColorMode mode, std::pair<double, double> bounds) {
  // Non-result modes are never given an entry here, so for them pinned_scale_for returns none.
  if (is_result_mode(mode)) view.pinned_scale[mode] = bounds;
}

void unpin_scale(ViewState& view, ColorMode mode) { view.pinned_scale.erase(mode); }

void leave_tool(ViewState& view) { view.tool_mode = tool::NoTool{}; }

void forget_missing_ids(ViewState& view, const Model& model) noexcept {
  const auto no_segment = [&](u64 id) { return !model.segments.contains(id); };
  const auto no_joint = [&](u64 id) { return !model.nodes.contains(id); };
  std::erase_if(view.selected_segments, no_segment);
  std::erase_if(view.hidden_segments, no_segment);
  std::erase_if(view.selected_nodes, no_joint);
  // The variant holds one alternative, so the else-if chain checks only the active tool.
  if (auto* t = std::get_if<tool::AddSegment>(&view.tool_mode); t && t->first_point) {
    const PickTarget& p = *t->first_point;
    // The stored id is checked against joints or segments according to the pick's kind.
    if (p.kind == PickTarget::Kind::Node ? no_joint(p.id) : no_segment(p.id)) t->first_point.reset();
  } else if (auto* m = std::get_if<tool::MoveNode>(&view.tool_mode); m && m->node && no_joint(*m->node)) {
    m->node.reset();
  } else if (auto* j = std::get_if<tool::Project>(&view.tool_mode); j && j->node && no_joint(*j->node)) {
    j->node.reset();
  }
}

ViewState initial_view_state() {
  ViewState v;
  // Only the variable's presence matters, not its value.
  v.wireframe_display = platform::getenv_text("CORVANE_WIREFRAME").has_value();
  v.show_mesh = platform::getenv_text("CORVANE_SHOW_MESH").has_value();
  v.animate = platform::getenv_text("CORVANE_ANIMATE").has_value();
  return v;
}

}  // namespace corvane
