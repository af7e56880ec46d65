/*
 * Draws the Preferences window's rows and carries out what they change. Each row calls
 * note_preferences before it edits `app.prefs`, so the journal of the running user action holds
 * the record, language and length unit as they were, and then sets `changed`. show_preferences
 * collects those edits over the frame and calls apply_preferences_outcome once, which copies the
 * record into the model under its own journal entry, saves the file and settles the edits. The
 * re-apply button opens an undo step through begin_edit instead and saves nothing. dismiss_splash
 * uses the same journal to close the start-up notice together with its recorded choice.
 */
#include "app/dialogs/preferences_window.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/shell/kit_texts.h"
#include "app/shell/language.h"
#include "app/shell/preferences.h"
#include "app/state.h"
#include "core/mesh.h"
#include "core/sections.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane {

namespace {

// The themes the appearance combo lists, in this order; the combo's closed label shows the current
// theme by its own label.
constexpr ui::Theme kThemes[] = {ui::Theme::System, ui::Theme::Paper, ui::Theme::Night,
                                 ui::Theme::Oscilloscope, ui::Theme::Lab, ui::Theme::Draft};

// Aligns the label to the height of the widgets that follow it on the same line.
void row_label(ui::Context& ctx, std::string_view text) {
  ui::align_text_to_frame();
  ui::label(ctx, text);
  ui::same_line(ctx);
}

// A click on the language already chosen does nothing, so only a real change is journaled and
// marks the frame changed. set_ui_language acts at once, so every text drawn later in this frame
// is already in the new language.
void language_row(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  Preferences& prefs = app.prefs;
  row_label(ctx, tr("Langue :", "Language:"));
  // Journal first, then edit: note_preferences must capture the record before it changes, so that
  // a fault restores the old language with it.
  const auto choose = [&](Language lang) {
    note_preferences(app);
    prefs.lang = lang;
    set_ui_language(static_cast<std::uint8_t>(lang));
    changed = true;
  };
  if (ui::radio(ctx, "lang_fr", "Français", prefs.lang == Language::Fr) && prefs.lang != Language::Fr) {
    choose(Language::Fr);
  }
  ui::same_line(ctx);
  if (ui::radio(ctx, "lang_en", "English", prefs.lang == Language::En) && prefs.lang != Language::En) {
    choose(Language::En);
  }
}

// A 240-point combo whose items are labelled in the interface language; picking the theme already
// current is ignored.
void theme_row(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  row_label(ctx, tr("Apparence :", "Appearance:"));
  ui::Theme& theme = app.prefs.appearance.theme;
  ui::combo(ctx, "prefs_theme", ui::theme_label(theme, ui_language()), 240, [&] {
    for (const ui::Theme t : kThemes) {
      const bool current = t == theme;
      if (ui::selectable(ctx, ui::WidgetId("theme", static_cast<std::uint64_t>(t)), ui::theme_label(t, ui_language()),
                         current) &&
          !current) {
        note_preferences(app);
        theme = t;  // applied by the appearance step of the next frame
        changed = true;
      }
    }
  });
}

// With no colour stored, the button shows the theme default for the palette's dark flag; any edit
// stores a colour, which from then on no longer follows the theme. The Default button shows only
// while a colour is stored, and it removes that colour.
void unassigned_color_row(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  Preferences& prefs = app.prefs;
  row_label(ctx, tr("Segments non affectés :", "Unassigned segments:"));
  // Example: with no stored colour on a dark palette, the button shows (217, 64, 153).
  Rgb shown = prefs.unassigned_color.value_or(default_unassigned_color(ui::palette().dark != 0));
  if (ui::color_button(ctx, "unassigned_color", shown, color_picker_texts())) {
    note_preferences(app);
    prefs.unassigned_color = shown;
    changed = true;
  }
  ui::hover_text(ctx, tr("Couleur des segments sans section ou sans matériau dans la vue 3D",
                         "Colour of segments with no section or no material in the 3D view"));
  if (prefs.unassigned_color) {
    ui::same_line(ctx);
    if (ui::small_button(ctx, "unassigned_default", tr("Par défaut", "Default"))) {
      note_preferences(app);
      prefs.unassigned_color.reset();
      changed = true;
    }
    ui::hover_text(ctx, tr("Revenir à la couleur du thème", "Back to the theme's colour"));
  }
}

// Same pattern as the language row: a click on the unit already in use is ignored, and
// set_length_display_unit acts at once, so lengths drawn later in this frame use the new unit.
void length_unit_row(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  Preferences& prefs = app.prefs;
  row_label(ctx, tr("Unité de longueur :", "Length unit:"));
  const auto choose = [&](LengthUnit unit) {
    note_preferences(app);
    prefs.length_unit = unit;
    set_length_display_unit(static_cast<std::uint8_t>(unit));
    changed = true;
  };
  if (ui::radio(ctx, "unit_mm", "mm", prefs.length_unit == LengthUnit::Mm) && prefs.length_unit != LengthUnit::Mm) {
    choose(LengthUnit::Mm);
  }
  ui::same_line(ctx);
  if (ui::radio(ctx, "unit_m", "m", prefs.length_unit == LengthUnit::M) && prefs.length_unit != LengthUnit::M) {
    choose(LengthUnit::M);
  }
}

// Unlike the radio rows, every click here counts as a choice, the current item included. Picking
// the shown material again still journals, marks the frame changed and saves.
void default_material_row(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  Preferences& prefs = app.prefs;
  row_label(ctx, tr("Matériau par défaut :", "Default material:"));
  const std::string_view none = tr("(aucun)", "(none)");
  const std::string shown = prefs.default_material ? *prefs.default_material : std::string(none);
  ui::combo(ctx, "prefs_mat", shown, 0, [&] {
    // Any click is a choice, the current one included.
    if (ui::selectable(ctx, "none", none, !prefs.default_material)) {
      note_preferences(app);
      prefs.default_material.reset();
      changed = true;
    }
    // The library is rebuilt on each frame the combo is open. Items are identified by index, so
    // entries that share a name still get distinct widget ids.
    const std::vector<Material> library = builtin_materials();
    for (std::size_t i = 0; i < library.size(); ++i) {
      const std::string& name = library[i].name;
      if (ui::selectable(ctx, ui::WidgetId("material", i), name, prefs.default_material == name)) {
        note_preferences(app);
        prefs.default_material = name;
        changed = true;
      }
    }
  });
}

// The rule is a variant holding either an element count or a target size. Each radio switches the
// alternative with a fixed starting value, and the drag field beside it appears only for the
// alternative currently held.
void mesh_rows(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  Preferences& prefs = app.prefs;
  ui::label(ctx, tr("Maillage par défaut des segments :", "Default segment meshing:"));
  // Count row: switching to it starts again from 4 elements.
  const bool count = std::holds_alternative<mesh_rule::Count>(prefs.mesh);
  if (ui::radio(ctx, "mesh_count_rule", tr("Nombre d'éléments par segment", "Elements per segment"), count) &&
      !count) {
    note_preferences(app);
    prefs.mesh = mesh_rule::Count{4};
    changed = true;
  }
  if (const auto* c = std::get_if<mesh_rule::Count>(&prefs.mesh)) {
    ui::same_line(ctx);
    u32 n = c->n;  // stored once the change is noted
    // Limited to 1 through 32 elements, at a quarter element per point of drag; the rule is
    // replaced only when the drag reports a change.
    if (ui::drag_value(ctx, "mesh_count", n, {.speed = 0.25, .min = 1, .max = 32}).changed) {
      note_preferences(app);
      prefs.mesh = mesh_rule::Count{n};
      changed = true;
    }
  }
  // Size row: switching to it starts again from 100 mm.
  const bool size = std::holds_alternative<mesh_rule::Size>(prefs.mesh);
  if (ui::radio(ctx, "mesh_size_rule", tr("Taille de maille visée", "Target mesh size"), size) && !size) {
    note_preferences(app);
    prefs.mesh = mesh_rule::Size{100.0};
    changed = true;
  }
  ui::hover_text(ctx, tr("Chaque segment reçoit ⌈longueur / taille⌉ éléments", "Each segment gets ⌈length / size⌉ elements"));
  if (const auto* s = std::get_if<mesh_rule::Size>(&prefs.mesh)) {
    ui::same_line(ctx);
    // Always millimetres, whatever the length display unit.
    double mm = s->mm;
    // Limited to 1 through 10000 mm, at 5 mm per point of drag.
    if (ui::drag_value(ctx, "mesh_size", mm, {.speed = 5.0, .min = 1.0, .max = 10000.0, .suffix = " mm"}).changed) {
      note_preferences(app);
      prefs.mesh = mesh_rule::Size{mm};
      changed = true;
    }
  }
}

}  // namespace

// The restore captures the whole record, the language and the unit by value and moves them back.
// It is noexcept, and the static_assert makes sure moving the record cannot throw, so putting
// things back cannot fail partway.
void note_preferences(CorvaneApp& app) {
  static_assert(std::is_nothrow_move_assignable_v<Preferences>);
  note_in_place_edit(app, [was = app.prefs, language = ui_language(), unit = length_display_unit()](
                              CorvaneApp& a) mutable noexcept {
    a.prefs = std::move(was);
    set_ui_language(language);
    set_length_display_unit(unit);
  });
}

// Dark palettes get the lighter of the two shades.
Rgb default_unassigned_color(bool dark_palette) {
  return dark_palette ? Rgb{217, 64, 153} : Rgb{179, 36, 112};
}

// begin_edit opens the undo step before anything changes, so the copied defaults and the
// recomputed counts undo together. Element counts set by hand are overwritten.
void reapply_meshing_to_all_segments(CorvaneApp& app) {
  begin_edit(app);
  apply_preferences_to_model(app.prefs, app.model);
  // apply_subdivision_rule receives only the model, so the copy into the model has to come first
  // for it to see the current rule.
  apply_subdivision_rule(app.model);
  app.status = std::string(tr("Maillage recalculé pour tous les segments.", "Meshing recomputed for every segment."));
}

// The rows are drawn top to bottom, so a language or unit change made in one row already shows in
// the rows below it in the same frame.
void show_preferences_window(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  ui::label(ctx,
            tr("Réglages par défaut, conservés d'une session à l'autre.\nAppliqués aux nouveaux projets et au projet "
               "courant.",
               "Default settings, kept across sessions.\nApplied to new projects and to the current one."),
            {.ink = ui::ink::weak()});
  ui::separator();
  language_row(app, ctx, changed);
  theme_row(app, ctx, changed);
  unassigned_color_row(app, ctx, changed);
  length_unit_row(app, ctx, changed);
  ui::label(ctx,
            tr("Affichage et saisie seulement : le modèle reste enregistré et calculé en millimètres, et les cotes de "
               "section comme la tolérance de soudure restent en mm.",
               "Display and input only: the model is still stored and solved in millimetres, and section dimensions "
               "and the weld tolerance stay in mm."),
            {.style = ui::TextStyle{ui::TextStyle::Kind::Small, {}}, .ink = ui::ink::weak(), .wrap = 0});
  ui::separator();
  default_material_row(app, ctx, changed);
  ui::separator();
  mesh_rows(app, ctx, changed);
  ui::separator();
  if (ui::button(ctx, "reapply_meshing",
                 tr("Réappliquer le maillage à tous les segments", "Re-apply meshing to all segments"))) {
    reapply_meshing_to_all_segments(app);
  }
  ui::hover_text(ctx, tr("Recalcule le nombre d'éléments de chaque segment du projet courant selon ces réglages "
                         "(remplace les réglages par segment)",
                         "Recomputes each segment's element count from these settings (overrides per-segment values)"));
}

// Several edits in one frame are applied and saved only once, after the window is drawn. The close
// button clears preferences_open only after any change has been applied.
void show_preferences(CorvaneApp& app, ui::Context& ctx) {
  bool open = true;
  bool changed = false;
  ui::window(ctx,
             {.title = tr("Préférences", "Preferences"), .id = "preferences", .open = &open,
              .anchor = ui::WindowAnchor{ctx.screen_rect(), {0.5f, 0.5f}, {0, 0}}},
             [&] { show_preferences_window(app, ctx, changed); });
  if (changed) apply_preferences_outcome(app);
  if (!open) app.preferences_open = false;
}

void apply_preferences_outcome(CorvaneApp& app) {
  // All that can fail comes before the file is replaced: the copy into the
  // model (noted, so that a fault puts the settings back and takes the added
  // material away), the file's text, the status texts. Once the file is in
  // place nothing is left that can fail, and the change stands whatever
  // befalls the rest of the frame: applied and saved whole, or not at all.
  const auto added = std::make_shared<std::optional<u64>>();
  // The restore puts back the settings and next_id, and erases the added material if there is one.
  note_in_place_edit(app, [settings = app.model.settings, next = app.model.next_id, added](CorvaneApp& a) noexcept {
    a.model.settings = settings;
    if (*added) a.model.materials.erase(**added);
    a.model.next_id = next;
  });
  *added = apply_preferences_to_model(app.prefs, app.model);
  std::string saved_text(tr("Préférences enregistrées.", "Preferences saved."));
  const Status saved = save_preferences(app.prefs);
  if (saved) {
    app.status = std::move(saved_text);
  } else {
    // The choices stay in effect for this run; the next change saves again.
    app.status = fmt::format("⚠ {} {}", tr("Préférences non enregistrées :", "Preferences not saved:"), saved.error());
  }
  settle_edits(app);
  note_command_completed(app);
}

// When the record already matches the checkbox (this version accepted when it is ticked, nothing
// accepted when it is not), the notice closes with no journal entry and no save. Example: if it is
// unticked while splash_accepted holds any text, that text is reset and the file is saved.
void dismiss_splash(CorvaneApp& app) {
  const bool accept = app.splash_dont_show;
  if (accept ? app.prefs.splash_accepted == std::optional<std::string>(VERSION_TEXT) : !app.prefs.splash_accepted) {
    app.splash_open = false;
    return;
  }
  // The notice closes and its choice is kept and saved together, or, when a
  // fault comes first, the notice stays as it was.
  note_preferences(app);
  // A second journal entry, so that a fault reopens the notice as well as restoring the record.
  note_in_place_edit(app, [was = app.splash_open](CorvaneApp& a) noexcept { a.splash_open = was; });
  if (accept) {
    app.prefs.splash_accepted = VERSION_TEXT;
  } else {
    app.prefs.splash_accepted.reset();
  }
  app.splash_open = false;
  (void)save_preferences(app.prefs);  // the outcome is not reported
  settle_edits(app);
  note_command_completed(app);
}

}  // namespace corvane
