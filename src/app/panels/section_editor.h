#pragma once
// The body of one section's entry in the Library tab: name, dimensions,
// properties line, linked material, colour and delete button. The section
// is edited in place; the tab raises the revision for an edit and carries
// out a removal.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/model.h"
#include "framework/context.h"
#include "framework/kit.h"

namespace corvane {

// A label and a drag value (speed 0.1 per point) bounded to [minimum,
// maximum], in a horizontal row; `changed` tells whether the value changed
// in this frame. Typed values that are not finite numbers are refused. The
// field starts `label_column` points after the label's start (at least a
// gap after the label), so the rows of an editor line up.
void bounded_drag_row(ui::Context& ctx, ui::WidgetId id, std::string_view label, double& value, double minimum,
                      double maximum, bool& changed, int decimals = 2, float label_column = 0);

// The label column of an editor: its widest label and a gap, points.
float label_column_width(ui::Context& ctx, std::initializer_list<std::string_view> labels);

// The properties line cut at its " · " separators, each piece after the
// first keeping its "· "; drawn as a wrapped row so a line never breaks
// inside a number.
std::vector<std::string> properties_line_pieces(const std::string& line);

// Keeps the walls of a hollow shape within the solid section: t ≤ d/2 for a
// round tube, t ≤ min(h, b)/2 for a rectangular tube, tf ≤ h/2 and tw ≤ b
// for an I-beam. Returns whether a wall was thinned.
bool keep_walls_physical(SectionShape& shape);

// "A = {:.0} mm² · Iy = {:.3e} mm⁴ · Wy = {:.3e} mm³ · J = {:.3e} mm⁴".
std::string section_properties_line(const SectionShape& shape);

// What the editor reports for one frame.
struct SectionEdit {
  bool edited = false;   // a dimension, the linked material or the colour changed
  bool remove = false;   // "Supprimer" was clicked
};

// The editor's body for the section `id`; `materials` are the project's
// (identifier, name) pairs in identifier order.
SectionEdit section_editor(ui::Context& ctx, Section& section, u64 id,
                           const std::vector<std::pair<u64, std::string>>& materials, bool in_use);

// Rows of the body, each in a horizontal row; each returns whether it edited.
// `column`: where the widget starts after its label (label_column_width).
bool section_material_link(ui::Context& ctx, Section& section, u64 id,
                           const std::vector<std::pair<u64, std::string>>& materials, float column = 0);
// The entries of the open combo box: the choice clicked (none = "(aucun)").
std::optional<std::optional<u64>> section_material_items(ui::Context& ctx, const std::optional<u64>& linked,
                                                         const std::vector<std::pair<u64, std::string>>& materials);
bool section_color_row(ui::Context& ctx, Section& section, u64 id, float column = 0);
// True when clicked (never while the section is in use).
bool section_delete_button(ui::Context& ctx, bool in_use);

}  // namespace corvane
