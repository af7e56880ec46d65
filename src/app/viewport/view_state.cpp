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
    case ColorMode::VonMises: return "σ von Mises";
    case ColorMode::SafetyFactor: return tr("Coeff. de sécurité", "Safety factor");
    case ColorMode::Displacement: return tr("Déplacement |u|", "Displacement |u|");
    case ColorMode::StrainEnergy: return tr("Énergie de déformation", "Strain energy");
  }
  return "";
}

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
  if (is_result_mode(mode)) view.pinned_scale[mode] = bounds;
}

void unpin_scale(ViewState& view, ColorMode mode) { view.pinned_scale.erase(mode); }

void leave_tool(ViewState& view) { view.tool_mode = tool::NoTool{}; }

ViewState initial_view_state() {
  ViewState v;
  v.wireframe_display = platform::getenv_text("CORVANE_WIREFRAME").has_value();
  v.show_mesh = platform::getenv_text("CORVANE_SHOW_MESH").has_value();
  v.animate = platform::getenv_text("CORVANE_ANIMATE").has_value();
  return v;
}

}  // namespace corvane
