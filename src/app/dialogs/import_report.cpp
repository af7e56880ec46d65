/*
 * Turns a wireframe import's report into lines of text in the interface language and shows them in
 * a window over the central area. import_report_lines only reads the report. It returns lines in a
 * fixed order, each marked as a warning or not: first the counts of points and segments, then
 * optional lines for isolated points, links, settled overlaps, the project, curves and points out
 * of range, control-point curves, dangling ends and near misses. show_import_report_window draws
 * the lines and reports the close button through a flag. show_import_report acts on that flag only
 * after the window call returns.
 */
#include "app/dialogs/import_report.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/commands/import_driver.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane {

// A compile-time check, so the listing loop below never asks for more near misses than an import
// stores; raising LISTED_NEAR_MISSES above kImportNearMissesKept stops the build.
static_assert(LISTED_NEAR_MISSES <= kImportNearMissesKept, "an import keeps the near misses its report lists");

std::vector<ReportLine> import_report_lines(const WireframeImportReport& r) {
  std::vector<ReportLine> lines;
  // Each count agrees with its words (the singular for one).
  const auto count = [](u64 n, std::string_view one_fr, std::string_view many_fr, std::string_view one_en,
                        std::string_view many_en) { return counted(n, tr(one_fr, one_en), tr(many_fr, many_en)); };
  // The two summary lines are always present, even when every count in them is zero.
  lines.push_back({fmt::format(
      "{}, {}", count(r.imported_points, "point importé", "points importés", "point imported", "points imported"),
      count(r.merged_points, "fusion de nœuds", "fusions de nœuds", "node merge", "node merges"))});
  lines.push_back({fmt::format(
      "{} ({}, {})", count(r.segments_created, "segment créé", "segments créés", "segment created", "segments created"),
      count(r.degenerate, "dégénéré", "dégénérés", "degenerate", "degenerate"),
      count(r.duplicates, "doublon ignoré", "doublons ignorés", "duplicate dropped", "duplicates dropped"))});
  // Every line from here on appears only when its own count is non-zero, so a plain import shows
  // just the two summary lines and whatever the project line adds.
  if (r.isolated_points > 0) {
    lines.push_back(
        {count(r.isolated_points, "point isolé importé (nœud libre — utilisable comme ancrage d'un élément rigide)",
               "points isolés importés (nœuds libres — utilisables comme ancrage d'un élément rigide)",
               "isolated point imported (a free joint — usable as a rigid-link anchor)",
               "isolated points imported (free joints — usable as rigid-link anchors)")});
  }
  if (r.links > 0) {
    lines.push_back(
        {fmt::format("{} ({}, {})",
                     count(r.links, "liaison entre segments proches (croisements/T)",
                           "liaisons entre segments proches (croisements/T)",
                           "link between nearby segments (crossings/T)", "links between nearby segments (crossings/T)"),
                     count(r.splits, "coupe", "coupes", "split", "splits"),
                     count(r.end_merges, "fusion de bouts", "fusions de bouts", "end merge", "end merges"))});
  }
  // Segments drawn along one another, cut and merged: not crossings.
  if (r.overlap_cuts > 0 || r.overlap_merges > 0) {
    lines.push_back(
        {fmt::format("{} {}, {}", tr("Segments superposés réglés :", "Overlapping segments settled:"),
                     count(r.overlap_cuts, "coupe", "coupes", "split", "splits"),
                     count(r.overlap_merges, "fusion de bouts", "fusions de bouts", "end merge", "end merges"))});
  }
  // An empty string from project_settled_words means there is nothing to report, and no line is
  // added.
  if (const std::string project = project_settled_words(r); !project.empty()) lines.push_back({project});
  // These three lines are warnings, marked by the second field. The number stands before words
  // that don't change with it, so only these lines skip count().
  if (r.out_of_range_curves > 0) {
    lines.push_back({fmt::format("{} {}", r.out_of_range_curves, out_of_range_curves_words()), true});
  }
  if (r.control_point_curves > 0) {
    lines.push_back({fmt::format("{} {}", r.control_point_curves, control_point_curves_words()), true});
  }
  if (r.out_of_range_points > 0) {
    lines.push_back({fmt::format("{} {}", r.out_of_range_points, out_of_range_points_words()), true});
  }
  if (!r.dangling_nodes.empty()) {
    lines.push_back({count(r.dangling_nodes.size(), "extrémité pendante (valence 1) — vérifier la connectivité",
                           "extrémités pendantes (valence 1) — vérifier la connectivité",
                           "dangling end (valence 1) — check the connectivity",
                           "dangling ends (valence 1) — check the connectivity"),
                     true});
  }
  // All the near misses are counted; the report may keep only those listed.
  const u64 near_misses = std::max<u64>(r.near_miss_count, r.near_misses.size());
  if (near_misses > 0) {
    lines.push_back({count(near_misses, "paire de nœuds presque soudée (< 5 × tolérance) :",
                           "paires de nœuds presque soudées (< 5 × tolérance) :",
                           "node pair almost welded (< 5 × tolerance):", "node pairs almost welded (< 5 × tolerance):"),
                     true});
    // The entries listed are capped both by what is stored and by LISTED_NEAR_MISSES, so the loop
    // never indexes beyond near_misses.
    const std::size_t listed = std::min(r.near_misses.size(), LISTED_NEAR_MISSES);
    for (std::size_t i = 0; i < listed; ++i) {
      const auto& [a, b, d] = r.near_misses[i];
      // Always millimetres, whatever the length display unit.
      lines.push_back({fmt::format("  {} {} – {} : {} mm", tr("nœuds", "nodes"), a, b, format_fixed(d, 3))});
    }
    // The advice follows whenever the near-miss heading does, in the default ink.
    lines.push_back({std::string(tr("Ajuster la tolérance (onglet Modèle) et réimporter si besoin.",
                                    "Adjust the tolerance (Model tab) and re-import if needed."))});
  }
  return lines;
}

// The lines are rebuilt on each call and not cached. This body only reads the report; the button
// only sets the caller's flag.
void show_import_report_window(ui::Context& ctx, const WireframeImportReport& report, bool& close) {
  for (const ReportLine& line : import_report_lines(report)) {
    ui::TextLook look{.wrap = 0};
    if (line.warning) look.ink = ui::ink::rgb(IMPORT_WARNING_COLOR.r, IMPORT_WARNING_COLOR.g, IMPORT_WARNING_COLOR.b);
    ui::label(ctx, line.text, look);
  }
  if (ui::button(ctx, "close", tr("Fermer", "Close"))) close = true;
}

void show_import_report(CorvaneApp& app, ui::Context& ctx) {
  // Nothing is drawn while no report is held. show_overlaps also returns early while a report is
  // present, so the overlaps window waits until this report is closed.
  if (!app.import_report) return;
  bool close = false;
  const ui::Rect screen = ctx.screen_rect();
  // Centred on the central area that central_area derives from the screen size, not on the whole
  // screen, and resizable, unlike the About window.
  const ui::Rect area = central_area(app, {screen.width(), screen.height()});
  ui::window(ctx,
             {.title = tr("Rapport d'import", "Import report"), .id = "import_report",
              .anchor = ui::WindowAnchor{area, {0.5f, 0.5f}, {0, 0}}, .default_width = 520,
              .resizable = true},
             [&] { show_import_report_window(ctx, *app.import_report, close); });
  // The report is dropped only after ui::window has returned, so the lambda that read
  // *app.import_report never sees it go away during drawing.
  if (close) close_import_report(app);
}

}  // namespace corvane
