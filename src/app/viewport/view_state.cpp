#include "app/viewport/view_state.h"

#include <cstdlib>

#include "app/language.h"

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

ViewState initial_view_state() {
  ViewState v;
  v.wireframe_display = std::getenv("CORVANE_WIREFRAME") != nullptr;
  v.show_mesh = std::getenv("CORVANE_SHOW_MESH") != nullptr;
  v.animate = std::getenv("CORVANE_ANIMATE") != nullptr;
  return v;
}

}  // namespace corvane
