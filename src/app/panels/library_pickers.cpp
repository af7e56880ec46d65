/*
 * Draws the top of the Library tab: the switch between the sections and materials pages, and the
 * picker row that copies a built-in section or material into the project. Both pickers share one
 * template that draws a combo box of library names and an add button. A pick in the combo writes
 * its position into the application's stored index, and the add functions read that same index
 * through shown_library_index. The stored index is clamped only when it is read, so a shorter
 * library shows its last entry and the stored value is left unchanged.
 */
#include "app/panels/library_pickers.h"

#include <algorithm>

#include "app/commands/editing.h"
#include "app/panels/panel_edits.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/kit.h"
#include "framework/widgets.h"

namespace corvane {

namespace {

// Width passed to ui::combo for either picker.
constexpr float kPickerWidth = 180;

// Draws one selectable row per entry, keyed by its position, and highlights the row equal to the
// raw stored value. With three entries and stored 5, no row is highlighted. Returns the position
// clicked this frame, or nothing.
template <class Entry>
std::optional<std::size_t> library_items(const std::vector<Entry>& library, std::size_t stored, ui::Context& ctx) {
  std::optional<std::size_t> clicked;
  for (std::size_t k = 0; k < library.size(); ++k) {
    if (ui::selectable(ctx, ui::WidgetId("entry", k), library[k].name, k == stored)) clicked = k;
  }
  return clicked;
}

// The combo box over `library` under `id`, then the add button; `add` runs
// on a click.
template <class Entry, class Items, class Add>
void library_picker(const std::vector<Entry>& library, std::size_t& stored, ui::Context& ctx, ui::WidgetId id,
                    Items items, Add add) {
  // An empty library draws neither the combo nor the button, which also keeps library[i] below in
  // range.
  if (library.empty()) return;
  // Clamped for display only: stored 7 with 3 entries shows entry 2.
  const std::size_t i = shown_library_index(stored, library.size());
  ui::combo(ctx, id, library[i].name, kPickerWidth, [&] {
    // Runs only while the combo is open. A click writes through the reference, so the title and
    // the add button use the new index from then on.
    if (const std::optional<std::size_t> k = items(library, stored, ctx)) stored = *k;
  });
  ui::same_line(ctx);
  // The "add" id lies under the IdScope that each caller opens, so the two pickers' buttons do not
  // collide.
  if (ui::button(ctx, ui::WidgetId("add"), tr("Ajouter", "Add"))) add();
}

}  // namespace

// The page now shown is drawn Outline and the other Quiet. A click only sets the flag, and
// library_tab reads it in the same frame after this call.
void library_page_switch(bool& shows_materials, ui::Context& ctx) {
  using ui::ButtonKind;
  if (ui::kind_button(ctx, "Sections", shows_materials ? ButtonKind::Quiet : ButtonKind::Outline).clicked) {
    shows_materials = false;
  }
  ui::same_line(ctx);
  const std::string_view materials = tr("Matériaux", "Materials");
  if (ui::kind_button(ctx, materials, shows_materials ? ButtonKind::Outline : ButtonKind::Quiet).clicked) {
    shows_materials = true;
  }
}

// Zero for an empty library, otherwise the stored value capped at the last index; stored 4 with
// size 3 gives 2. Callers check for an empty library before indexing.
std::size_t shown_library_index(std::size_t stored, std::size_t library_size) {
  return library_size == 0 ? 0 : std::min(stored, library_size - 1);
}

// A non-template entry point, so the item list can be handed to library_picker by name.
std::optional<std::size_t> section_library_items(const std::vector<Section>& library, std::size_t stored,
                                                 ui::Context& ctx) {
  return library_items(library, stored, ctx);
}

std::optional<std::size_t> material_library_items(const std::vector<Material>& library, std::size_t stored,
                                                  ui::Context& ctx) {
  return library_items(library, stored, ctx);
}

void section_library_picker(const std::vector<Section>& library, CorvaneApp& app, ui::Context& ctx) {
  // Scopes the "entry" and "add" ids of this picker apart from widgets with the same names.
  ui::IdScope scope("section_library");
  library_picker(library, app.library_section_index, ctx, "lib_sec", section_library_items,
                 [&] { add_library_section(app, library); });
}

void material_library_picker(const std::vector<Material>& library, CorvaneApp& app, ui::Context& ctx) {
  ui::IdScope scope("material_library");
  library_picker(library, app.library_material_index, ctx, "lib_mat", material_library_items,
                 [&] { add_library_material(app, library); });
}

// TentativeEdit opens the undo step. take_back drops that step when add_section refuses, so a
// failed add leaves nothing on the stacks.
void add_library_section(CorvaneApp& app, const std::vector<Section>& library) {
  if (library.empty()) return;
  TentativeEdit edit(app);
  const Section& entry = library[shown_library_index(app.library_section_index, library.size())];
  // Only the name, shape and colour come from the library. The material is the project's current
  // default, whatever the built-in entry holds.
  Section section;
  section.name = entry.name;
  section.shape = entry.shape;
  section.color = entry.color;
  section.material = app.model.settings.default_material;
  if (!add_section(app.model, std::move(section))) {
    edit.take_back();
    // Written only on refusal; a successful add leaves the status as it was.
    app.status = no_identifier_left_status();
  }
}

void add_library_material(CorvaneApp& app, const std::vector<Material>& library) {
  if (library.empty()) return;
  TentativeEdit edit(app);
  const Material& entry = library[shown_library_index(app.library_material_index, library.size())];
  // The built-in material is handed over whole. On refusal the step is taken back and the status
  // explains why.
  if (!add_material(app.model, entry)) {
    edit.take_back();
    app.status = no_identifier_left_status();
  }
}

}  // namespace corvane
