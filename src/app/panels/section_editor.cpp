/*
 * Draws the editing body of one section: a name field, one bounded drag row per shape dimension, a
 * wrapped line of derived properties, a linked-material combo, a colour row and a delete button.
 * Every label shares one column width, measured from all labels of the body, so the fields line
 * up. The dimension rows point into the section's shape variant and are rebuilt each frame before
 * drawing. Walls are clamped after any dimension change. The returned SectionEdit reports an edit
 * (a rename is not counted) and a removal request; the caller acts on both.
 */
#include "app/panels/section_editor.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "app/shell/language.h"
#include "app/shell/units.h"
#include "core/numtext.h"
#include "core/sections.h"

namespace corvane {

namespace {

constexpr float kLabelGap = 10;     // points between the widest label and the fields
constexpr float kFieldWidth = 110;  // points

// A label aligned with the text of the widget that follows it on the line,
// which starts `column` points after the label's start.
void labelled(ui::Context& ctx, std::string_view label, float column) {
  // Lowers the label's baseline to match the framed widget that follows it on the line.
  ImGui::AlignTextToFramePadding();
  ui::label(ctx, label);
  const float w = ui::text_size(ctx, label).x;
  // When the label already reaches the column, -1 is passed instead of a zero or negative offset.
  ui::same_line(ctx, column > w ? column - w : -1.0f);
}

// value points into the visited shape's field, and min/max bound it in mm. A row is usable only
// while that shape alternative is alive.
struct DimensionRow {
  const char* id;
  std::string_view fr, en;
  double* value;
  double min, max;
};

constexpr std::string_view kHeightFr = "Hauteur h [mm]", kHeightEn = "Height h [mm]";
constexpr std::string_view kWidthFr = "Largeur b [mm]", kWidthEn = "Width b [mm]";
constexpr std::string_view kThicknessFr = "Épaisseur [mm]", kThicknessEn = "Thickness [mm]";

// The rows of a shape with their ranges (mm); none for a custom shape.
std::vector<DimensionRow> dimension_rows(SectionShape& shape) {
  // std::visit needs an overload for every SectionShape alternative, so a new shape without a row
  // set does not compile.
  struct Rows {
    std::vector<DimensionRow> operator()(shape::RoundTube& s) const {
      return {{"d", "Ø extérieur [mm]", "Outer Ø [mm]", &s.d, 1, 2000},
              {"t", kThicknessFr, kThicknessEn, &s.t, 0.1, 100}};
    }
    std::vector<DimensionRow> operator()(shape::RoundBar& s) const { return {{"d", "Ø [mm]", "Ø [mm]", &s.d, 0.5, 2000}}; }
    std::vector<DimensionRow> operator()(shape::RectTube& s) const {
      return {{"h", kHeightFr, kHeightEn, &s.h, 1, 3000},
              {"b", kWidthFr, kWidthEn, &s.b, 1, 3000},
              {"t", kThicknessFr, kThicknessEn, &s.t, 0.1, 100}};
    }
    std::vector<DimensionRow> operator()(shape::RectBar& s) const {
      return {{"h", kHeightFr, kHeightEn, &s.h, 0.5, 3000}, {"b", kWidthFr, kWidthEn, &s.b, 0.5, 3000}};
    }
    std::vector<DimensionRow> operator()(shape::IBeam& s) const {
      return {{"h", kHeightFr, kHeightEn, &s.h, 10, 3000},
              {"b", kWidthFr, kWidthEn, &s.b, 5, 1000},
              {"tw", "Âme tw [mm]", "Web tw [mm]", &s.tw, 0.5, 100},
              {"tf", "Semelle tf [mm]", "Flange tf [mm]", &s.tf, 0.5, 100}};
    }
    std::vector<DimensionRow> operator()(shape::Custom&) const { return {}; }
  };
  return std::visit(Rows{}, shape);
}

}  // namespace

void bounded_drag_row(ui::Context& ctx, ui::WidgetId id, std::string_view label, double& value, double minimum,
                      double maximum, bool& changed, int decimals, float label_column) {
  // Drag speed is 0.1 per point and the field is kFieldWidth (110) points wide.
  labelled(ctx, label, label_column);
  changed = ui::drag_value(ctx, id, value,
                           {.speed = 0.1, .min = minimum, .max = maximum, .decimals = decimals, .width = kFieldWidth})
                .changed;
}

float label_column_width(ui::Context& ctx, std::initializer_list<std::string_view> labels) {
  float w = 0;
  for (const std::string_view l : labels) w = std::max(w, ui::text_size(ctx, l).x);
  // For example, a widest label of 80 points gives a column of 90.
  return w + kLabelGap;
}

std::vector<std::string> properties_line_pieces(const std::string& line) {
  static constexpr std::string_view kSeparator = " · ";
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    // A line without separators yields a single piece holding the whole line; an empty line yields
    // one empty piece.
    const std::size_t at = line.find(kSeparator, start);
    if (at == std::string::npos) break;
    pieces.push_back(line.substr(start, at - start));
    // Skipping one byte drops only the leading space. The piece "· Iy = …" keeps the dot, so the
    // wrapped row reads as one line.
    start = at + 1;  // the next piece begins with "· "
  }
  pieces.push_back(line.substr(start));
  return pieces;
}

bool keep_walls_physical(SectionShape& shape) {
  auto at_most = [](double& wall, double limit) {
    // Written as !(wall > limit) so a wall equal to its limit, or any NaN comparison, leaves the
    // value untouched.
    if (!(wall > limit)) return false;
    wall = limit;
    return true;
  };
  // For example, d = 20 and t = 12 thin the wall to t = 10 and return true.
  if (auto* s = std::get_if<shape::RoundTube>(&shape)) return at_most(s->t, s->d / 2);
  if (auto* s = std::get_if<shape::RectTube>(&shape)) return at_most(s->t, std::min(s->h, s->b) / 2);
  if (auto* s = std::get_if<shape::IBeam>(&shape)) {
    const bool flange = at_most(s->tf, s->h / 2);
    const bool web = at_most(s->tw, s->b);
    // Both clamps run before the ||, so the flange and the web are each corrected in one call.
    return flange || web;
  }
  return false;
}

std::string section_properties_line(const SectionShape& shape) {
  const SectionProperties p = section_properties(shape);
  // Area with no decimals; the three second moments and modulus in exponent form with 3 digits.
  return fmt::format("A = {} mm² · Iy = {} mm⁴ · Wy = {} mm³ · J = {} mm⁴", format_fixed(p.a, 0),
                     format_exponent(p.iy, 3), format_exponent(p.wy, 3), format_exponent(p.j, 3));
}

std::optional<std::optional<u64>> section_material_items(ui::Context& ctx, const std::optional<u64>& linked,
                                                         const std::vector<std::pair<u64, std::string>>& materials) {
  // An empty outer optional means nothing was clicked. An empty inner optional means "(none)" was
  // chosen.
  std::optional<std::optional<u64>> clicked;
  if (ui::selectable(ctx, "none", tr("(aucun)", "(none)"), !linked)) clicked = std::optional<u64>();
  for (const auto& [mid, name] : materials) {
    // Within one frame, the last entry reporting a click wins.
    if (ui::selectable(ctx, ui::WidgetId("material", mid), name, linked == mid)) clicked = std::optional<u64>(mid);
  }
  return clicked;
}

bool section_material_link(ui::Context& ctx, Section& section, u64 id,
                           const std::vector<std::pair<u64, std::string>>& materials, float column) {
  labelled(ctx, tr("Matériau associé", "Linked material"), column);
  std::string shown(tr("(aucun)", "(none)"));
  if (section.material) {
    const auto it = std::find_if(materials.begin(), materials.end(),
                                 [&](const auto& m) { return m.first == *section.material; });
    // A linked identifier absent from `materials` is shown as "(none)" but stays linked until
    // another entry is chosen.
    if (it != materials.end()) shown = it->second;
  }
  bool edited = false;
  ui::combo(ctx, ui::WidgetId("sec_mat", id), shown, 160, [&] {
    if (const auto choice = section_material_items(ctx, section.material, materials)) {
      section.material = *choice;
      edited = true;  // also when the entry was already the chosen one
    }
  });
  ui::hover_text(ctx, tr("Affecté aux segments en même temps que la section",
                         "Assigned to segments together with the section"));
  return edited;
}

bool section_color_row(ui::Context& ctx, Section& section, u64 id, float column) {
  labelled(ctx, tr("Couleur", "Color"), column);
  bool edited = false;
  Rgb rgb = section_color(id, section);
  // Picking a colour stores it explicitly, replacing whatever section_color supplied.
  if (ui::color_button(ctx, "color", rgb)) {
    section.color = rgb;
    edited = true;
  }
  // "Auto" appears only for an explicit colour. Resetting returns the section to the colour
  // section_color derives when none is stored.
  if (section.color) {
    ui::same_line(ctx);
    if (ui::small_button(ctx, "auto", "Auto")) {
      section.color.reset();
      edited = true;
    }
  }
  ui::same_line(ctx);
  ui::label(ctx, tr("(mode « Par section »)", "(“By section” mode)"), {.ink = ui::ink::weak()});
  return edited;
}

bool section_delete_button(ui::Context& ctx, bool in_use) {
  // The button is disabled while in use, and the return value below also masks any click reported
  // then.
  const bool clicked = ui::button(ctx, "delete", tr("Supprimer", "Delete"), !in_use);
  if (in_use) ui::hover_text(ctx, tr("Section utilisée par des segments", "Section in use by segments"));
  return clicked && !in_use;
}

SectionEdit section_editor(ui::Context& ctx, Section& section, u64 id,
                           const std::vector<std::pair<u64, std::string>>& materials, bool in_use) {
  SectionEdit out;
  // A rename is not an edit: it changes no result.
  ui::text_field(ctx, "name", section.name);

  const std::vector<DimensionRow> rows = dimension_rows(section.shape);
  const std::string_view link = tr("Matériau associé", "Linked material");
  const std::string_view colour = tr("Couleur", "Color");
  // The column is the widest of the material label, the colour label and every dimension label,
  // plus the gap. All rows then start their fields at the same point.
  float column = label_column_width(ctx, {link, colour});
  for (const DimensionRow& row : rows) column = std::max(column, label_column_width(ctx, {tr(row.fr, row.en)}));

  // A custom shape has no rows, so this note stands where the dimension fields would be.
  if (rows.empty()) {
    ui::label(ctx, tr("Propriétés personnalisées (voir fichier projet)", "Custom properties (see the project file)"));
  }
  bool dimension_changed = false;
  for (const DimensionRow& row : rows) {
    bool changed = false;
    // The row is drawn and `changed` is set before the || below, so every field is drawn even
    // after an earlier one changed.
    bounded_drag_row(ctx, row.id, tr(row.fr, row.en), *row.value, row.min, row.max, changed, 2, column);
    dimension_changed = dimension_changed || changed;
  }
  if (dimension_changed) {
    // Clamped once after all rows. A wall dragged past its shape's limit is pulled back in the
    // same frame.
    keep_walls_physical(section.shape);
    out.edited = true;
  }

  {
    // The pieces keep their spaces: one space between them.
    ui::ScopedItemSpacing spacing(ctx, {ui::text_size(ctx, " ").x, ImGui::GetStyle().ItemSpacing.y /
                                                                        ctx.pixels_per_point()});
    const ui::TextLook weak{.ink = ui::ink::weak()};
    ui::WrapRow line(ctx);
    for (const std::string& piece : properties_line_pieces(section_properties_line(section.shape))) {
      // Each piece's width is announced before it is drawn, so the row wraps before a piece that
      // would not fit.
      line.next(ui::text_size(ctx, piece, weak).x);
      ui::label(ctx, piece, weak);
    }
  }
  if (section_material_link(ctx, section, id, materials, column)) out.edited = true;
  if (section_color_row(ctx, section, id, column)) out.edited = true;
  out.remove = section_delete_button(ctx, in_use);
  return out;
}

}  // namespace corvane
