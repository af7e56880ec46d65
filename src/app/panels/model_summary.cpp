/*
 * Builds the texts of the left panel's model figures, of the unassigned-segment warning and of the
 * reactions table, then draws them with kit widgets. The text functions take no drawing context
 * and feed the drawing ones. model_summary_tiles lays out what model_summary_texts returns.
 * unassigned_segments_warning builds its text from `n`, and on a click on its link it replaces the
 * selection with unassigned_segments computed over the whole segment map. reactions_table_rows
 * fills a grid from reactions_header and reaction_force_text, at most kReactionRows rows.
 */
#include "app/panels/model_summary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/panels/panel_layout.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "framework/kit.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane {

// ------------------------------------------------------------ texts and actions

std::array<SummaryTile, 3> model_summary_texts(std::size_t joints, std::size_t segments, double mass_kg) {
  // The tiles come in the order segments, joints, mass, although the parameters list joints first.
  // The "segments" caption is the same in both languages, so it is not passed through tr.
  return {{
      {std::to_string(segments), "segments"},
      {std::to_string(joints), std::string(tr("nœuds", "nodes"))},
      {format_fixed(mass_kg, 1) + " kg", std::string(tr("masse", "mass"))},
  }};
}

std::string unassigned_warning_text(std::size_t n) {
  return fmt::format("{} {}", n, tr("segments sans section/matériau", "segments without section/material"));
}

bool is_unassigned(const Segment& segment) { return !segment.rigid && (!segment.section || !segment.material); }

std::set<u64> unassigned_segments(const std::map<u64, Segment>& segments) {
  std::set<u64> out;
  for (const auto& [id, s] : segments) {
    // The map yields ids in ascending order, so each id belongs at the set's end; the end hint
    // makes each insertion amortised constant.
    if (is_unassigned(s)) out.insert(out.end(), id);
  }
  return out;
}

std::string reaction_force_text(double newtons) {
  // The sign of what is shown: a small negative force reads "-0".
  if (!std::isfinite(newtons)) return format_signed_fixed(newtons, 0);
  // The '+' flag always writes the sign: 1234.4 gives "+1234", -0.3 rounds to "-0" and 0 gives
  // "+0". Infinities and NaN go through format_signed_fixed above instead.
  return fmt::format("{:+.0f}", newtons);
}

std::array<std::string, 4> reactions_header() {
  return {std::string(tr("nœud", "joint")), "Fx [N]", "Fy [N]", "Fz [N]"};
}

std::array<std::string, 4> reaction_row(const Reaction& reaction) {
  return {std::to_string(reaction.node), reaction_force_text(reaction.force[0]),
          reaction_force_text(reaction.force[1]), reaction_force_text(reaction.force[2])};
}

// ------------------------------------------------------------ drawing

void model_summary_tiles(ui::Context& ctx, std::size_t joints, std::size_t segments, double mass_kg) {
  bool first = true;
  for (const SummaryTile& tile : model_summary_texts(joints, segments, mass_kg)) {
    // Each tile after the first sits 10 points to the right of the previous one.
    if (!first) ui::same_line(ctx, 10);
    first = false;
    ui::kpi_tile(ctx, tile.value, tile.caption);
  }
}

void unassigned_segments_warning(ui::Context& ctx, std::size_t n, const std::map<u64, Segment>& segments,
                                 std::set<u64>& selected_segments) {
  // The link is centred on the callout's height (when the callout fits on
  // one line; a wrapped one keeps the link at its top).
  const std::string text = unassigned_warning_text(n);
  const std::string_view show = tr("Voir", "Show");
  const ui::Margin m = ui::CALLOUT_MARGIN;
  const ui::Vec2 text_size = ui::text_size(ctx, text, {.size = ui::callout_font().size});
  const ui::Vec2 callout{text_size.x + m.left + m.right, text_size.y + m.top + m.bottom};
  const ui::Vec2 link_size = ui::text_size(ctx, show, {.size = 11.5f});
  bool clicked = false;
  // The row fits when the padded callout, the link and one item spacing fit in the free width. For
  // example, a 180-point text with 20 points of side margins, a 30-point link and an 8-point
  // spacing need 238 points, so a 230-point region takes the wrapped branch.
  if (callout.x + link_size.x + ctx.style().spacing.item_spacing.x <= ui::available_width(ctx)) {
    // The row is as tall as the callout, and each next() places the following item centred in that
    // height.
    ui::CentredRow row(ctx, callout.y);
    row.next(callout);
    ui::tinted_callout(ctx, ui::CalloutKind::Warning, text);
    row.next(link_size);
    clicked = action_link(ctx, "show_unassigned", show, 11.5f);
    ui::hover_text(ctx, tr("Sélectionner ces segments dans la vue", "Select those segments in the view"));
  } else {
    // In this branch the callout may wrap, and same_line puts the link beside it at its top.
    ui::tinted_callout(ctx, ui::CalloutKind::Warning, text);
    ui::same_line(ctx);
    clicked = action_link(ctx, "show_unassigned", show, 11.5f);
    ui::hover_text(ctx, tr("Sélectionner ces segments dans la vue", "Select those segments in the view"));
  }
  // `n` only feeds the text; the selection is recomputed from the full segment map and replaces
  // the previous selection rather than adding to it.
  if (clicked) selected_segments = unassigned_segments(segments);
}

void reactions_table_rows(ui::Context& ctx, const std::vector<Reaction>& reactions) {
  const std::array<std::string, 4> header = reactions_header();
  // With more reactions than kReactionRows, the rest are simply not listed.
  const std::size_t rows = std::min(reactions.size(), kReactionRows);
  ui::grid(
      ctx, "reactions", {.columns = 4, .rows = rows, .striped = false},
      [&](int column) {
        // The header callback runs once per column, and its labels are smaller and dimmer than the
        // cells.
        ui::label(ctx, header[static_cast<std::size_t>(column)],
                  {.size = 10.5f, .ink = ui::ink::role(ui::role::text, 115)});
      },
      [&](std::size_t row, int column) {
        const Reaction& r = reactions[row];
        // Column 0 holds the joint id, and columns 1 to 3 map to force[0] to force[2]; for
        // example, column 2 shows force[1], under "Fy [N]".
        const std::string text = column == 0 ? std::to_string(r.node)
                                             : reaction_force_text(r.force[static_cast<std::size_t>(column - 1)]);
        ui::label(ctx, text, {.size = 11.5f});
      });
}

}  // namespace corvane
