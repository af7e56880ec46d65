/*
 * Draws one material's editing body and reports the user's actions as a MaterialEdit. The name and
 * the four values are written straight into the material passed in. The default switch and the
 * delete button are only reported, and the caller carries them out. The density is shown converted
 * to g/cm³ and converted back only when the user changes it.
 */
#include "app/panels/material_editor.h"

#include <fmt/format.h>

#include "app/panels/section_editor.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "framework/kit.h"

namespace corvane {

namespace {

// The density is shown in g/cm³ and stored in t/mm³.
constexpr double kDensityShown = 1e9;
// A round trip: 7.85e-9 t/mm³ is shown as 7.85 g/cm³, and 7.85 × 1e-9 is stored again.
constexpr double kDensityStored = 1e-9;

}  // namespace

std::string shear_modulus_line(const Material& material) {
  // Isotropic relation; E 210000 and ν 0.3 give 210000 / 2.6, shown as 80769 MPa.
  const double g = material.e / ((material.nu + 1) * 2);
  return fmt::format("G = {} MPa", format_fixed(g, 0));
}

MaterialEdit material_editor(ui::Context& ctx, Material& material, bool is_default, bool in_use) {
  MaterialEdit out;
  // A rename is not an edit: it changes no result.
  ui::text_field(ctx, "name", material.name);

  // A local copy. Ticking it turns into a request, and the model is not changed here.
  bool checked = is_default;
  if (ui::checkbox(ctx, "default", tr("Matériau par défaut", "Default material"), checked)) {
    out.default_request = checked ? DefaultRequest::MakeDefault : DefaultRequest::StopDefault;
  }
  ui::hover_text(ctx, tr("Affecté automatiquement aux nouveaux segments (import compris)",
                         "Automatically assigned to new segments (imports included)"));

  const std::string_view fy = tr("Limite élastique fy [MPa]", "Yield strength fy [MPa]");
  const std::string_view density = tr("Masse volumique [g/cm³]", "Density [g/cm³]");
  const float column = label_column_width(ctx, {"E [MPa]", "ν [-]", fy, density});
  bool changed = false;
  bounded_drag_row(ctx, "e", "E [MPa]", material.e, 1000, 500000, changed, 0, column);
  // changed is rewritten by each row, so it is folded into edited after each one.
  out.edited = out.edited || changed;
  bounded_drag_row(ctx, "nu", "ν [-]", material.nu, 0, 0.49, changed, 3, column);
  out.edited = out.edited || changed;
  bounded_drag_row(ctx, "fy", fy, material.fy, 10, 3000, changed, 0, column);
  out.edited = out.edited || changed;
  // Shown in g/cm³; written back only when it changed, so an untouched
  // density keeps its stored bits.
  double shown_density = material.density * kDensityShown;
  bounded_drag_row(ctx, "density", density, shown_density, 0.5, 25, changed, 2, column);
  if (changed) {
    material.density = shown_density * kDensityStored;
    out.edited = true;
  }

  ui::label(ctx, shear_modulus_line(material), {.ink = ui::ink::weak()});

  // The button is drawn disabled while the material is in use, and the && also rejects any click
  // reported despite that.
  out.remove = ui::button(ctx, "delete", tr("Supprimer", "Delete"), !in_use) && !in_use;
  if (in_use) ui::hover_text(ctx, tr("Matériau utilisé par des segments", "Material in use by segments"));
  return out;
}

}  // namespace corvane
