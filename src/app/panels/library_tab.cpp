/*
 * Draws the Library tab: the page switch, then either the sections page or the materials page.
 * Each page draws its built-in picker, then one collapsing editor per project entry. An editor
 * works on a copy. When the copy differs from the stored entry, a restore closure holding the old
 * value is registered through note_in_place_edit before the entry is overwritten, and the editor's
 * edited flag raises the revision. Removals and default changes call begin_edit first. Both pages
 * loop over a snapshot of identifiers, so an erase inside the loop leaves the walk intact.
 */
#include "app/panels/library_tab.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/panels/library_pickers.h"
#include "app/panels/material_editor.h"
#include "app/panels/section_editor.h"
#include "app/state.h"
#include "core/sections.h"
#include "framework/kit.h"
#include "framework/widgets.h"

namespace corvane {

namespace {

// Sections and materials some segment refers to (disabled segments count).
struct InUse {
  // Ordered sets of identifiers; contains() tells an editor whether its entry is in use.
  std::set<u64> sections, materials;
};

// One pass over every segment. A segment with no section or no material adds nothing to that set.
InUse in_use(const Model& model) {
  InUse out;
  for (const auto& [id, segment] : model.segments) {
    if (segment.section) out.sections.insert(*segment.section);
    if (segment.material) out.materials.insert(*segment.material);
  }
  return out;
}

// Copies the keys first, so the page loops can erase from the map while they walk this vector.
template <class Map>
std::vector<u64> identifiers(const Map& map) {
  std::vector<u64> ids;
  ids.reserve(map.size());
  for (const auto& entry : map) ids.push_back(entry.first);
  return ids;
}

void sections_page(CorvaneApp& app, ui::Context& ctx) {
  // The built-in list is built anew each frame, and the picker reads it by index.
  const std::vector<Section> library = builtin_sections();
  section_library_picker(library, app, ctx);
  ui::separator();

  // (id, name) pairs of every project material, handed to section_editor.
  std::vector<std::pair<u64, std::string>> materials;
  materials.reserve(app.model.materials.size());
  for (const auto& [id, material] : app.model.materials) materials.emplace_back(id, material.name);
  const InUse used = in_use(app.model);

  // Taken before the first entry: an entry removed below leaves the others.
  for (const u64 id : identifiers(app.model.sections)) {
    // Looked up again from the key, and skipped if the id is gone.
    const auto it = app.model.sections.find(id);
    if (it == app.model.sections.end()) continue;
    const ui::WidgetId key("section", id);
    // Stays as constructed when the header is closed, so the checks below see a closed entry as
    // untouched.
    SectionEdit edit;
    if (ui::collapsing_header(ctx, key, fmt::format("{} (id {})", it->second.name, id))) {
      ui::IdScope scope(key);
      // Edited on a copy, written in place once noted for the take-back.
      Section edited = it->second;
      edit = section_editor(ctx, edited, id, materials, used.sections.contains(id));
      // Compared as a whole, so a rename also registers a restore closure and is written back.
      if (!(edited == it->second)) {
        // The closure captures the old value by copy and restores it by id. It does nothing if the
        // entry no longer exists.
        note_in_place_edit(app, [id, was = it->second](CorvaneApp& a) mutable noexcept {
          if (const auto at = a.model.sections.find(id); at != a.model.sections.end()) at->second = std::move(was);
        });
        // Overwritten only after the closure holds the old value, so a take-back can put it back.
        it->second = std::move(edited);
      }
    }
    // The revision follows the editor's own edited flag, not the comparison above.
    if (edit.edited) bump_revision(app.model);
    // Removal opens its own edit step before the erase. The editor receives whether the section is
    // in use.
    if (edit.remove) {
      begin_edit(app);
      app.model.sections.erase(id);
    }
  }
}

void materials_page(CorvaneApp& app, ui::Context& ctx) {
  const std::vector<Material> library = builtin_materials();
  material_library_picker(library, app, ctx);
  ui::separator();

  const InUse used = in_use(app.model);
  for (const u64 id : identifiers(app.model.materials)) {
    const auto it = app.model.materials.find(id);
    if (it == app.model.materials.end()) continue;
    // Drives the star in the header and the ticked state of the editor's checkbox.
    const bool is_default = app.model.settings.default_material == id;
    const ui::WidgetId key("material", id);
    MaterialEdit edit;
    if (ui::collapsing_header(ctx, key, fmt::format("{}{} (id {})", is_default ? "★ " : "", it->second.name, id))) {
      ui::IdScope scope(key);
      Material edited = it->second;
      edit = material_editor(ctx, edited, is_default, used.materials.contains(id));
      if (!(edited == it->second)) {
        note_in_place_edit(app, [id, was = it->second](CorvaneApp& a) mutable noexcept {
          if (const auto at = a.model.materials.find(id); at != a.model.materials.end()) at->second = std::move(was);
        });
        it->second = std::move(edited);
      }
    }
    if (edit.edited) bump_revision(app.model);
    // MakeDefault stores this id and StopDefault clears the setting, inside one edit step.
    if (edit.default_request != DefaultRequest::None) {
      begin_edit(app);
      app.model.settings.default_material =
          edit.default_request == DefaultRequest::MakeDefault ? std::optional<u64>(id) : std::nullopt;
    }
    if (edit.remove) {
      begin_edit(app);
      // Clears the default before the erase, so the setting never names an erased material.
      if (app.model.settings.default_material == id) app.model.settings.default_material.reset();
      app.model.materials.erase(id);
    }
  }
}

}  // namespace

// The flag is read after the switch may have changed it, so the newly chosen page is drawn in the
// same frame.
void library_tab(CorvaneApp& app, ui::Context& ctx) {
  library_page_switch(app.view.library_shows_materials, ctx);
  ui::rule_line(ctx);
  if (app.view.library_shows_materials) {
    materials_page(app, ctx);
  } else {
    sections_page(app, ctx);
  }
}

}  // namespace corvane
