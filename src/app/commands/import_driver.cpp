#include "app/commands/import_driver.h"

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/shell/file_names.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "io/discretize.h"

namespace corvane {

std::vector<Polyline> discretize_curves(const std::vector<Curve>& curves, double tolerance) {
  std::vector<Polyline> out;
  out.reserve(curves.size());
  for (const Curve& curve : curves) out.push_back(discretize_curve(curve, tolerance));
  return out;
}

std::string import_status(const ImportResult& result, const WireframeImportReport& report, std::size_t joints) {
  std::string s = fmt::format("Import : {} {} → {} segments, {} {} ({} {}).", result.curves.size(),
                              tr("courbes", "curves"), report.segments_created, joints, tr("nœuds", "nodes"),
                              report.merged_points, tr("fusions", "merges"));
  const auto part = [&](u64 n, std::string_view fr, std::string_view en) {
    if (n != 0) s += fmt::format(" {} {}.", n, tr(fr, en));
  };
  u64 unsupported = 0;
  for (const auto& [name, count] : result.unsupported) unsupported += count;
  part(report.isolated_points, "points isolés", "isolated points");
  part(report.links, "liaisons de croisement créées", "crossing links created");
  part(result.surface_curves_skipped,
       "courbes de faces, surfaces ou solides écartées (seul le filaire est importé)",
       "curves of faces, surfaces or solids set aside (wireframe only)");
  part(unsupported, "courbes filaires non prises en charge", "unsupported wireframe curves");
  for (std::size_t i = 0; i < result.warnings.size() && i < 3; ++i) s += " ⚠ " + result.warnings[i];
  return s;
}

void import_cad(CorvaneApp& app, std::string_view path, std::string_view bytes) {
  const std::string name = file_name(path).value_or(std::string());
  ImportOutcome parsed = parse_cad_file(name, bytes);
  if (!parsed) {
    app.error_text = import_error_text(parsed.error());
    return;
  }
  const ImportResult& result = *parsed;
  begin_edit(app);
  const std::vector<Polyline> polylines = discretize_curves(result.curves, app.model.settings.arc_sagitta);
  WireframeImportReport report = weld_wireframe(
      app.model, polylines, result.points, name.empty() ? std::nullopt : std::optional<std::string>(name));
  const CrossingLinkCounts links = link_crossings(app.model);
  report.links = links.links;
  report.splits = links.splits;
  report.end_merges = links.end_merges;
  report.overlaps.clear();
  for (const SegmentOverlap& o : find_overlapping_segments(app.model)) report.overlaps.emplace_back(o.first, o.second);
  app.overlap_pairs = report.overlaps;
  app.status = import_status(result, report, app.model.nodes.size());
  app.import_report = std::move(report);
  camera_fit(app.camera, app.model);
}

}  // namespace corvane
