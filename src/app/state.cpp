// The application state's own small functions: the new project, the
// preferences written into the model, the start-up notice's dismissal and the
// central area the fixed windows are anchored on.

#include "app/state.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/dialogs/preferences_window.h"
#include "app/shell/language.h"
#include "core/sections.h"

namespace corvane {

std::string ready_status() {
  return std::string(tr("Prêt. Importez une géométrie (Fichier → Importer CAO…) ou ouvrez un projet.",
                        "Ready. Import a wireframe (File → Import CAD…) or open a project."));
}

namespace {

// The preferences' defaults written into the model; the material it added to
// the project, if any.
std::optional<u64> write_preferences_into(const Preferences& prefs, Model& model) {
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

}  // namespace

void apply_preferences_to_model(const Preferences& prefs, Model& model) { (void)write_preferences_into(prefs, model); }

Model new_project_model(const Preferences& prefs) {
  Model model;
  (void)add_material(model, builtin_materials().at(1));
  (void)add_section(model, builtin_sections().at(8));
  apply_preferences_to_model(prefs, model);
  return model;
}

void apply_preferences_outcome(CorvaneApp& app) {
  // All that can fail comes before the file is replaced: the copy into the
  // model (noted, so that a fault puts the settings back and takes the added
  // material away), the file's text, the status texts. Once the file is in
  // place nothing is left that can fail, and the change stands whatever
  // befalls the rest of the frame: applied and saved whole, or not at all.
  const auto added = std::make_shared<std::optional<u64>>();
  note_in_place_edit(app, [settings = app.model.settings, next = app.model.next_id, added](CorvaneApp& a) noexcept {
    a.model.settings = settings;
    if (*added) a.model.materials.erase(**added);
    a.model.next_id = next;
  });
  *added = write_preferences_into(app.prefs, app.model);
  std::string saved_text(tr("Préférences enregistrées.", "Preferences saved."));
  const Status saved = save_preferences(app.prefs);
  if (saved) {
    app.status = std::move(saved_text);
  } else {
    // The choices stay in effect for this run; the next change saves again.
    app.status = fmt::format("⚠ {} {}", tr("Préférences non enregistrées :", "Preferences not saved:"), saved.error());
  }
  settle_edits(app);
}

void dismiss_splash(CorvaneApp& app) {
  const bool accept = app.splash_dont_show;
  if (accept ? app.prefs.splash_accepted == std::optional<std::string>(VERSION_TEXT) : !app.prefs.splash_accepted) {
    app.splash_open = false;
    return;
  }
  // The notice closes and its choice is kept and saved together, or, when a
  // fault comes first, the notice stays as it was.
  note_preferences(app);
  note_in_place_edit(app, [was = app.splash_open](CorvaneApp& a) noexcept { a.splash_open = was; });
  if (accept) {
    app.prefs.splash_accepted = VERSION_TEXT;
  } else {
    app.prefs.splash_accepted.reset();
  }
  app.splash_open = false;
  (void)save_preferences(app.prefs);  // the outcome is not reported
  settle_edits(app);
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
