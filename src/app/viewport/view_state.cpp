#include "app/viewport/view_state.h"

#include <cmath>
#include <cstdlib>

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

void leave_tool(ViewState& view) { view.tool_mode = tool::NoTool{}; }

ViewState initial_view_state() {
  ViewState v;
  v.wireframe_display = std::getenv("CORVANE_WIREFRAME") != nullptr;
  v.show_mesh = std::getenv("CORVANE_SHOW_MESH") != nullptr;
  v.animate = std::getenv("CORVANE_ANIMATE") != nullptr;
  return v;
}

}  // namespace corvane
