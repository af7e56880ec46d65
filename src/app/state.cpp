// The application state's own small functions: the new project, the
// preferences written into the model, the start-up notice's dismissal and the
// central area the fixed windows are anchored on.

#include "app/state.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/shell/language.h"
#include "core/sections.h"

namespace corvane {

std::string ready_status() {
  return std::string(tr("Prêt. Importez une géométrie (Fichier → Importer CAO…) ou ouvrez un projet.",
                        "Ready. Import a wireframe (File → Import CAD…) or open a project."));
}

void apply_preferences_to_model(const Preferences& prefs, Model& model) {
  if (const auto* count = std::get_if<mesh_rule::Count>(&prefs.mesh)) {
    model.settings.default_subdivisions = std::clamp<u32>(count->n, 1, 32);
    model.settings.mesh_size.reset();
  } else {
    const double s = std::get<mesh_rule::Size>(prefs.mesh).mm;
    model.settings.mesh_size = s > 1.0 ? s : 1.0;  // not a number gives 1.0 too
  }
  if (!prefs.default_material) return;
  const std::string& name = *prefs.default_material;
  for (const auto& [id, material] : model.materials) {
    if (material.name == name) {
      model.settings.default_material = id;
      return;
    }
  }
  for (const Material& material : builtin_materials()) {
    if (material.name == name) {
      if (const auto id = add_material(model, material)) model.settings.default_material = *id;
      return;
    }
  }
}

Model new_project_model(const Preferences& prefs) {
  Model model;
  (void)add_material(model, builtin_materials().at(1));
  (void)add_section(model, builtin_sections().at(8));
  apply_preferences_to_model(prefs, model);
  return model;
}

void apply_preferences_outcome(CorvaneApp& app) {
  apply_preferences_to_model(app.prefs, app.model);
  const Status saved = save_preferences(app.prefs);
  if (saved) {
    app.status = std::string(tr("Préférences enregistrées.", "Preferences saved."));
  } else {
    app.status = fmt::format("⚠ {} {}", tr("Préférences non enregistrées :", "Preferences not saved:"), saved.error());
  }
}

void dismiss_splash(CorvaneApp& app) {
  app.splash_open = false;
  if (app.splash_dont_show) {
    if (app.prefs.splash_accepted == std::optional<std::string>(VERSION_TEXT)) return;
    app.prefs.splash_accepted = VERSION_TEXT;
  } else {
    if (!app.prefs.splash_accepted) return;
    app.prefs.splash_accepted.reset();
  }
  (void)save_preferences(app.prefs);  // the outcome is not reported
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
