// The application state's own small functions: the new project, the
// preferences written into the model, the start-up notice's dismissal and the
// central area the fixed windows are anchored on.

#include "app/state.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "app/shell/language.h"
#include "core/sections.h"

namespace corvane {

std::string ready_status() {
  return std::string(tr("Prêt. Importez une géométrie (Fichier → Importer CAO…) ou ouvrez un projet.",
                        "Ready. Import a wireframe (File → Import CAD…) or open a project."));
}

std::optional<u64> apply_preferences_to_model(const Preferences& prefs, Model& model) {
  if (const auto* count = std::get_if<mesh_rule::Count>(&prefs.mesh)) {
    model.settings.default_subdivisions = std::clamp<u32>(count->n, 1, 32);
    model.settings.mesh_size.reset();
  } else {
    const double s = std::get<mesh_rule::Size>(prefs.mesh).mm;
    model.settings.mesh_size = s > 1.0 ? s : 1.0;  // not a number gives 1.0 too
  }
  if (!prefs.default_material) return std::nullopt;
  const std::string& name = *prefs.default_material;
  for (const auto& [id, material] : model.materials) {
    if (material.name == name) {
      model.settings.default_material = id;
      return std::nullopt;
    }
  }
  for (const Material& material : builtin_materials()) {
    if (material.name == name) {
      const auto id = add_material(model, material);
      if (id) model.settings.default_material = *id;
      return id;
    }
  }
  return std::nullopt;
}


Model new_project_model(const Preferences& prefs) {
  Model model;
  (void)add_material(model, builtin_materials().at(1));
  (void)add_section(model, builtin_sections().at(8));
  apply_preferences_to_model(prefs, model);
  return model;
}

ui::Rect central_area(const CorvaneApp& app, ui::Vec2 display_size) {
  const ViewportRect& r = app.viewport_rect;
  if (!(r.max_x > r.min_x) || !(r.max_y > r.min_y)) return {{0, 0}, display_size};
  return {{r.min_x, r.min_y}, {r.max_x, r.max_y}};
}

ui::Vec2 central_area_centre(const CorvaneApp& app, ui::Vec2 display_size) {
  const ui::Rect r = central_area(app, display_size);
  return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
}

}  // namespace corvane
