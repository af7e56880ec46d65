#include "app/commands/import_driver.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/commands/editing.h"
#include "app/shell/file_names.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/value_limits.h"
#include "io/discretize.h"

namespace corvane {

std::vector<Polyline> discretize_curves(const std::vector<Curve>& curves, double tolerance) {
  std::vector<Polyline> out;
  out.reserve(curves.size());
  for (const Curve& curve : curves) out.push_back(discretize_curve(curve, tolerance));
  return out;
}

Result<std::vector<Polyline>, PieceLimitReached> discretize_curves(std::span<const Curve> curves, double tolerance,
                                                                   u64 limit) {
  std::vector<Polyline> out;
  out.reserve(curves.size());
  u64 used = 0;
  for (const Curve& curve : curves) {
    auto points = discretize_curve(curve, tolerance, limit - used);
    if (!points) return fail(PieceLimitReached{used + points.error().reached, limit});
    if (!points->empty()) used += points->size() - 1;
    out.push_back(std::move(*points));
  }
  return out;
}

std::string crossing_limit_error_text(u64 segments) {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : les liaisons de croisement portent l'import à au moins "
                                     "{} segments, au-delà de la limite de {} segments par import",
                                     "File too large: the crossing links take the import to at least {} segments, "
                                     "beyond the limit of {} segments per import")),
                     segments, kImportPieceLimit);
}

std::string overlap_limit_error_text() {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : plus de {} paires de segments superposés à départager, "
                                     "la limite par import",
                                     "File too large: more than {} pairs of overlapping segments to settle, the limit "
                                     "per import")),
                     kImportOverlapLimit);
}

std::string overlapping_words(u64 overlapping) {
  if (overlapping == 0) return {};
  return fmt::format(fmt::runtime(tr(" — au moins {} paires de segments superposés",
                                     " — at least {} pairs of overlapping segments")),
                     overlapping);
}

namespace {

// The segments of a search that ran out of work: "12 segments trop serrés"
// when they lie close together (the work allowed would have searched that
// many segments lying apart); else too many for it, however far apart they
// lie: "Fichier trop volumineux : 12 segments, trop nombreux …" for a
// project that held no segment, "Modèle trop volumineux pour cet import :
// 1621801 segments (dont 1621800 du projet), trop nombreux …" when the
// project's segments were searched with the file's.
std::string segments_for_the_work(u64 segments, u64 project, u64 allowed, std::string_view search_fr,
                                  std::string_view search_en) {
  if (!too_many_for(segments, allowed)) {
    return fmt::format(fmt::runtime(tr("Fichier trop volumineux : {} segments trop serrés pour la recherche {} dans le "
                                       "travail permis par import",
                                       "File too large: {} segments too closely packed to search for {} within the "
                                       "work allowed per import")),
                       segments, tr(search_fr, search_en));
  }
  const std::string subject =
      project == 0 ? fmt::format(fmt::runtime(tr("Fichier trop volumineux : {}", "File too large: {}")),
                                 counted(segments, "segment", "segments"))
                   : fmt::format(fmt::runtime(tr("Modèle trop volumineux pour cet import : {} (dont {} du projet)",
                                                 "Model too large for this import: {} ({} of them the project's)")),
                                 counted(segments, "segment", "segments"), project);
  return fmt::format(fmt::runtime(tr("{}, trop nombreux pour la recherche {} dans le travail permis par import",
                                     "{}, too many to search for {} within the work allowed per import")),
                     subject, tr(search_fr, search_en));
}

}  // namespace

std::string linking_work_error_text(const LinkingWork& spent, u64 segments, u64 overlapping, u64 project, u64 allowed) {
  if (spent.touching == 0) {
    return segments_for_the_work(segments, project, allowed, "des croisements", "crossings") +
           overlapping_words(overlapping);
  }
  if (!spent.counted_all) {
    return fmt::format(fmt::runtime(tr("Fichier trop volumineux : au moins {} paires de segments se croisent ou se "
                                       "touchent à la tolérance de soudure près sans nœud commun, trop pour les lier "
                                       "dans le travail permis par import",
                                       "File too large: at least {} pairs of segments cross or touch within the weld "
                                       "tolerance without a common joint, too many to link within the work allowed "
                                       "per import")),
                       spent.touching);
  }
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : {} paires de segments se croisent ou se touchent à la "
                                     "tolérance de soudure près sans nœud commun, trop pour les lier dans le travail "
                                     "permis par import",
                                     "File too large: {} pairs of segments cross or touch within the weld tolerance "
                                     "without a common joint, too many to link within the work allowed per import")),
                     spent.touching);
}

std::string overlap_work_error_text(u64 segments, u64 overlapping, u64 project, u64 allowed) {
  return segments_for_the_work(segments, project, allowed, "des segments superposés", "overlapping segments") +
         overlapping_words(overlapping);
}

std::string settling_work_error_text(const OverlapSettling& settling, u64 segments, u64 overlapping, u64 project,
                                     u64 allowed) {
  if (settling.pairs == 0) return overlap_work_error_text(segments, overlapping, project, allowed);
  return fmt::format(fmt::runtime(settling.counted_all
                                      ? tr("Fichier trop volumineux : {} paires de segments superposés, trop pour les "
                                           "régler dans le travail permis par import",
                                           "File too large: {} pairs of overlapping segments, too many to settle "
                                           "within the work allowed per import")
                                      : tr("Fichier trop volumineux : au moins {} paires de segments superposés, trop "
                                           "pour les régler dans le travail permis par import",
                                           "File too large: at least {} pairs of overlapping segments, too many to "
                                           "settle within the work allowed per import")),
                     settling.counted_all ? settling.pairs : std::max(settling.pairs, overlapping));
}

std::string point_limit_error_text(u64 points) {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : {} points (sommets des courbes et points isolés), "
                                     "au-delà de la limite de {} points par import",
                                     "File too large: {} points (curve vertices and isolated points), beyond the "
                                     "limit of {} points per import")),
                     points, kImportPointLimit);
}

std::string weld_work_error_text(u64 points) {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : {} points trop serrés pour les souder dans le travail "
                                     "permis par import",
                                     "File too large: {} points too closely packed to weld within the work allowed "
                                     "per import")),
                     points);
}

std::string chain_work_error_text(u64 segments) {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : ses segments longent des chaînes des {} segments du "
                                     "modèle trop longues pour les comparer dans le travail permis par import",
                                     "File too large: its segments run along chains of the model's {} segments too "
                                     "long to compare within the work allowed per import")),
                     segments);
}

std::string near_miss_work_error_text(u64 joints) {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : {} nœuds trop serrés pour la recherche des paires "
                                     "presque soudées dans le travail permis par import",
                                     "File too large: {} nodes too closely packed to search for node pairs almost "
                                     "welded within the work allowed per import")),
                     joints);
}

std::string piece_limit_error_text(const PieceLimitReached& stop) {
  return fmt::format(fmt::runtime(tr("Fichier trop volumineux : la discrétisation atteint {} segments, au-delà de la "
                                     "limite de {} segments par import",
                                     "File too large: discretisation reaches {} segments, beyond the limit of {} "
                                     "segments per import")),
                     stop.reached, stop.limit);
}

OutOfRange set_aside_far_curves(std::vector<Curve>& curves) {
  const auto far = std::stable_partition(curves.begin(), curves.end(),
                                         [](const Curve& c) { return curve_within_limit(c, kCoordinateLimit); });
  OutOfRange left_out;
  for (auto it = far; it != curves.end(); ++it) {
    ++(std::holds_alternative<curve::Nurbs>(*it) ? left_out.control_points : left_out.curves);
  }
  return left_out;
}

OutOfRange set_aside_out_of_range(std::vector<Polyline>& polylines, std::vector<Vec3>& points) {
  const auto outside = [](const Vec3& p) { return !within_limit(p, kCoordinateLimit); };
  OutOfRange left_out;
  const auto kept_curves = std::remove_if(polylines.begin(), polylines.end(), [&](const Polyline& pl) {
    return std::any_of(pl.begin(), pl.end(), outside);
  });
  left_out.curves = static_cast<u64>(polylines.end() - kept_curves);
  polylines.erase(kept_curves, polylines.end());
  const auto kept_points = std::remove_if(points.begin(), points.end(), outside);
  left_out.points = static_cast<u64>(points.end() - kept_points);
  points.erase(kept_points, points.end());
  return left_out;
}

std::string_view out_of_range_curves_words() {
  return tr("courbe(s) hors limites (au-delà de ±1e9 mm) écartée(s)", "curve(s) out of range (beyond ±1e9 mm) set aside");
}

std::string_view control_point_curves_words() {
  return tr("B-spline(s) écartée(s) : un point de contrôle au-delà de ±1e9 mm ou non fini",
            "B-spline(s) set aside: a control point beyond ±1e9 mm or not finite");
}

std::string_view out_of_range_points_words() {
  return tr("point(s) isolé(s) hors limites (au-delà de ±1e9 mm) écarté(s)",
            "isolated point(s) out of range (beyond ±1e9 mm) set aside");
}

std::string out_of_range_error_text(const OutOfRange& left_out) {
  if (left_out.control_points > 0) {
    // Such a B-spline may lie inside: say which rule set it aside.
    return fmt::format(fmt::runtime(tr("Fichier invalide : rien n'est retenu — {} courbe(s) hors limites (au-delà de "
                                       "±1e9 mm), {} B-spline(s) dont un point de contrôle est au-delà de ±1e9 mm ou "
                                       "non fini et {} point(s) isolé(s) hors limites écartés",
                                       "Invalid file: nothing is kept — {} curve(s) out of range (beyond ±1e9 mm), {} "
                                       "B-spline(s) with a control point beyond ±1e9 mm or not finite and {} isolated "
                                       "point(s) out of range set aside")),
                       left_out.curves, left_out.control_points, left_out.points);
  }
  return fmt::format(fmt::runtime(tr("Fichier invalide : rien n'est dans les limites des coordonnées (±1e9 mm) — {} "
                                     "courbe(s) et {} point(s) isolé(s) écartés",
                                     "Invalid file: nothing lies within the coordinate limits (±1e9 mm) — {} curve(s) "
                                     "and {} isolated point(s) set aside")),
                     left_out.curves, left_out.points);
}

namespace {

// Whether two models hold the same records and settings, whatever their
// revisions and identifier counters.
bool same_content(Model& now, const Model& before) {
  const u64 revision = now.revision, next_id = now.next_id;
  now.revision = before.revision;
  now.next_id = before.next_id;
  const bool same = now == before;
  now.revision = revision;
  now.next_id = next_id;
  return same;
}

// The sentences after the first of the status line of a successful import.
void append_import_notes(std::string& s, const ImportResult& result, const WireframeImportReport& report) {
  const auto words = [&](u64 n, std::string_view text) {
    if (n != 0) s += fmt::format(" {} {}.", n, text);
  };
  // A count and its words, in the singular for one.
  const auto part = [&](u64 n, std::string_view one_fr, std::string_view many_fr, std::string_view one_en,
                        std::string_view many_en) {
    if (n != 0) s += fmt::format(" {}.", counted(n, tr(one_fr, one_en), tr(many_fr, many_en)));
  };
  u64 unsupported = 0;
  for (const auto& [name, count] : result.unsupported) unsupported += count;
  part(report.isolated_points, "point isolé", "points isolés", "isolated point", "isolated points");
  part(report.links, "liaison de croisement créée", "liaisons de croisement créées", "crossing link created",
       "crossing links created");
  if (!report.overlaps.empty()) s += fmt::format(" {}.", waiting_pairs_words(report.overlaps.size()));
  if (const std::string project = project_settled_words(report); !project.empty()) s += " " + project + ".";
  part(result.surface_curves_skipped, "courbe de face, surface ou solide écartée (seul le filaire est importé)",
       "courbes de faces, surfaces ou solides écartées (seul le filaire est importé)",
       "curve of a face, surface or solid set aside (wireframe only)",
       "curves of faces, surfaces or solids set aside (wireframe only)");
  part(unsupported, "courbe filaire non prise en charge", "courbes filaires non prises en charge",
       "unsupported wireframe curve", "unsupported wireframe curves");
  words(report.out_of_range_curves, out_of_range_curves_words());
  words(report.control_point_curves, control_point_curves_words());
  words(report.out_of_range_points, out_of_range_points_words());
  // The reader's warnings are French; the last, when the file holds no
  // wire, is said in the interface language.
  for (std::size_t i = 0; i < result.warnings.size() && i < 3; ++i) {
    const bool no_wire = result.no_wire != WireLack::None && i + 1 == result.warnings.size();
    s += " ⚠ ";
    s += no_wire ? std::string(no_wire_warning(result.no_wire, ui_language() == 1)) : result.warnings[i];
  }
}

// "Import : 3 courbes" in French, "Import: 3 curves" in English.
std::string import_curves(std::size_t curves) {
  return fmt::format("{} {}", tr("Import :", "Import:"),
                     counted(curves, tr("courbe", "curve"), tr("courbes", "curves")));
}

std::string merges_words(u64 merges) { return counted(merges, tr("fusion", "merge"), tr("fusions", "merges")); }

}  // namespace

std::string waiting_pairs_words(u64 pairs) {
  return counted(
      pairs, tr("paire de segments superposés attend votre choix", "pair of overlapping segments awaits your choice"),
      tr("paires de segments superposés attendent votre choix", "pairs of overlapping segments await your choice"));
}

std::string project_settled_words(const WireframeImportReport& report) {
  std::vector<std::string> parts;
  if (report.project_duplicates > 0) {
    parts.push_back(counted(
        report.project_duplicates,
        tr("doublon réuni (mêmes données, charges conservées)", "duplicate merged (same data, loads kept)"),
        tr("doublons réunis (mêmes données, charges conservées)", "duplicates merged (same data, loads kept)")));
  }
  if (report.project_cuts > 0) {
    parts.push_back(counted(report.project_cuts, tr("coupe", "split"), tr("coupes", "splits")));
  }
  if (report.project_merges > 0) {
    parts.push_back(
        counted(report.project_merges, tr("fusion de nœuds", "node merge"), tr("fusions de nœuds", "node merges")));
  }
  if (parts.empty()) return {};
  return fmt::format("{} {}",
                     tr("Segments du projet réglés au passage :", "The project's own segments settled on the way:"),
                     fmt::join(parts, ", "));
}

std::string import_status(const ImportResult& result, const WireframeImportReport& report, std::size_t segments,
                          std::size_t joints) {
  std::string s =
      fmt::format("{} → {}, {} ({}).", import_curves(result.curves.size()), counted(segments, "segment", "segments"),
                  counted(joints, tr("nœud", "node"), tr("nœuds", "nodes")), merges_words(report.merged_points));
  append_import_notes(s, result, report);
  return s;
}

std::string unchanged_import_status(const ImportResult& result, const WireframeImportReport& report) {
  std::string s = fmt::format("{} → {} ({}).", import_curves(result.curves.size()),
                              tr("rien de nouveau, le modèle est inchangé", "nothing new, the model is unchanged"),
                              merges_words(report.merged_points));
  append_import_notes(s, result, report);
  return s;
}

std::string empty_import_status(const ImportResult& result, const WireframeImportReport& report) {
  std::string s = fmt::format("{} → 0 segments, 0 {}.", import_curves(result.curves.size()), tr("nœuds", "nodes"));
  append_import_notes(s, result, report);
  return s;
}

void import_cad(CorvaneApp& app, std::string_view path, std::string_view bytes, ImportWork work) {
  const std::string name = file_name(path).value_or(std::string());
  ImportOutcome parsed = parse_cad_file(name, bytes);
  if (!parsed) {
    app.error_text = import_error_text(parsed.error());
    return;
  }
  ImportResult& result = *parsed;
  // Far curves are left out before they are discretised: they cost nothing.
  const OutOfRange far = set_aside_far_curves(result.curves);
  const std::span<const Curve> inside(result.curves.data(), result.curves.size() - far.curves - far.control_points);
  auto discretised = discretize_curves(inside, app.model.settings.arc_sagitta, kImportPieceLimit);
  if (!discretised) {
    app.error_text = piece_limit_error_text(discretised.error());
    return;
  }
  std::vector<Polyline>& polylines = *discretised;
  OutOfRange left_out = set_aside_out_of_range(polylines, result.points);
  left_out.curves += far.curves;
  left_out.control_points = far.control_points;
  if (left_out != OutOfRange{} && polylines.empty() && result.points.empty()) {
    app.error_text = out_of_range_error_text(left_out);
    return;
  }
  // Every point becomes or meets a joint, searched for near misses with
  // all the model's: their number is bounded before anything is made.
  u64 received = result.points.size();
  for (const Polyline& pl : polylines) received += pl.size();
  if (received > kImportPointLimit) {
    app.error_text = point_limit_error_text(received);
    return;
  }
  const std::size_t segments_before = app.model.segments.size();
  const std::size_t joints_before = app.model.nodes.size();
  TentativeEdit edit(app);
  // Segments from this identifier on are the import's own.
  const u64 imported_from = app.model.next_id;
  // What is left of the work of all the searches together, in the
  // linking's units; the weld's are counted by kWeldUnitsPerUnit.
  u64 total_left = work.total;
  const auto in_weld_units = [](u64 units) {
    return units > kUnlimited / kWeldUnitsPerUnit ? kUnlimited : units * kWeldUnitsPerUnit;
  };
  const auto spend = [&total_left](u64 units) { total_left -= std::min(units, total_left); };
  WeldRun welded = weld_within_work(app.model, polylines, result.points,
                                    name.empty() ? std::nullopt : std::optional<std::string>(name),
                                    std::min(work.weld, in_weld_units(total_left)));
  if (welded.exhausted) {
    edit.take_back();
    app.error_text = welded.on_chains ? chain_work_error_text(welded.segments) : weld_work_error_text(welded.points);
    return;
  }
  spend((welded.work + kWeldUnitsPerUnit - 1) / kWeldUnitsPerUnit);
  WireframeImportReport report = std::move(welded.report);
  report.out_of_range_curves = left_out.curves;
  report.out_of_range_points = left_out.points;
  report.control_point_curves = left_out.control_points;
  // Each cut of a crossing or of an overlap adds a segment, and the
  // crossings of a few long lines can number as their square: they count
  // within the same limit. Each search has its own share of work, within
  // what is left of the whole.
  const u64 welded_segments = report.segments_created;
  // The work each search of the topology may do at most, for the refusals.
  const u64 linking_allowed = std::min(work.linking, total_left),
            settling_allowed = std::min(work.settling, total_left);
  const LinkedTopology linked =
      link_and_settle(app.model, {kImportPieceLimit - std::min(welded_segments, kImportPieceLimit), work.linking,
                                  work.settling, total_left},
                      imported_from);
  if (linked.refused()) {
    // Counted before the import is taken back.
    const u64 searched = app.model.segments.size();
    const u64 overlapping = linked.counts.stopped || linked.settling.stopped ? 0 : count_collinear_overlaps(app.model);
    edit.take_back();
    if (linked.counts.stopped || linked.settling.stopped) {
      app.error_text = crossing_limit_error_text(welded_segments + linked.new_segments_reached);
    } else if (linked.counts.exhausted) {
      app.error_text = linking_work_error_text(linked.linking, searched, overlapping, segments_before, linking_allowed);
    } else {
      app.error_text =
          settling_work_error_text(linked.settling, searched, overlapping, segments_before, settling_allowed);
    }
    return;
  }
  spend(linked.linking.work);
  spend(linked.settling.work);
  // The links counted are the crossings and contacts that stay (two
  // segments not along one line, a piece of each kept at their joint); the
  // cuts and merges of lines drawn along each other are told apart, and so
  // is what was done to the project's own segments among themselves.
  report.links = linked.told.links;
  report.splits = linked.told.link_splits;
  report.end_merges = linked.told.link_merges;
  report.overlap_cuts = linked.told.overlap_cuts;
  report.overlap_merges = linked.told.overlap_merges;
  // The pieces of the cuts between joints already joined, with the welding's.
  report.duplicates += linked.told.duplicates;
  report.project_duplicates = linked.project.duplicates;
  report.project_cuts = linked.project.link_splits + linked.project.overlap_cuts;
  report.project_merges = linked.project.link_merges + linked.project.overlap_merges;
  // Segments squeezed onto one joint by a merge: the cuts and the segments
  // left out account for every other change of the number of segments.
  const u64 expected = segments_before + welded_segments + linked.crossings.splits + linked.settling.cuts -
                       linked.crossings.duplicates - linked.settling.duplicates;
  report.degenerate += expected - std::min<u64>(expected, app.model.segments.size());
  report.overlaps.clear();
  if (linked.overlaps_left) {
    OverlapSearch overlaps =
        find_overlapping_segments(app.model, kImportOverlapLimit, {kUnlimited, std::min(work.overlap, total_left)});
    if (overlaps.exhausted || overlaps.pairs.size() > kImportOverlapLimit) {
      // Counted before the import is taken back.
      const u64 searched = app.model.segments.size();
      const u64 overlapping = overlaps.exhausted ? count_collinear_overlaps(app.model) : 0;
      edit.take_back();
      app.error_text = overlaps.exhausted ? overlap_work_error_text(searched, overlapping, segments_before,
                                                                    std::min(work.overlap, total_left))
                                          : overlap_limit_error_text();
      return;
    }
    spend(overlaps.work);
    // Less the pairs the user chose to keep both of, unchanged since.
    report.overlaps = pairs_after_search(app.model, {}, overlaps.pairs, app.overlap_memory.kept);
  }
  // The near misses and the dangling ends of the model the import leaves,
  // its crossings linked (a joint merged away by linking is no longer
  // there to be named), within what the weld left of its share.
  NearMissSearch near = find_near_misses(app.model, kImportNearMissesKept,
                                         std::min(work.weld - std::min(welded.work, work.weld), in_weld_units(total_left)));
  if (near.exhausted) {
    const u64 searched = app.model.nodes.size();  // counted before the import is taken back
    edit.take_back();
    app.error_text = near_miss_work_error_text(searched);
    return;
  }
  report.near_misses = std::move(near.listed);
  report.near_miss_count = near.count;
  report.dangling_nodes = dangling_joints(app.model);
  std::vector<std::pair<u64, u64>> overlap_pairs = report.overlaps;
  // The segments and joints the import brought, its crossings linked (a cut
  // of a segment already there adds one segment, a cut merged into a joint
  // none), apart from what was done to the project's own segments among
  // themselves (its duplicates left out, its cuts, its joints merged): the
  // status line and the report say the same.
  const auto brought = [](std::size_t now, std::size_t before, std::int64_t own) {
    const std::int64_t added = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(before) - own;
    return static_cast<std::size_t>(std::max<std::int64_t>(added, 0));
  };
  report.segments_created =
      brought(app.model.segments.size(), segments_before,
              static_cast<std::int64_t>(report.project_cuts) - static_cast<std::int64_t>(report.project_duplicates));
  const std::size_t joints_added =
      brought(app.model.nodes.size(), joints_before,
              static_cast<std::int64_t>(linked.project.new_joints) - static_cast<std::int64_t>(report.project_merges));
  // An import that leaves the model as it was (every point on a joint there,
  // every piece on segments there, whatever linking made and left out
  // again) takes no undo step: the model, its revision and its identifier
  // counter go back to what they were, and the status line says so.
  const bool unchanged = same_content(app.model, app.undo_stack.back());
  if (unchanged) {
    // Whatever the weld made, linking merged or left out again: every point
    // ended on a joint there before, every piece that is not degenerate on
    // segments there before, and no link stays.
    u64 pieces = 0;
    for (const Polyline& pl : polylines) pieces += pl.empty() ? 0 : pl.size() - 1;
    report.nodes_created = 0;
    report.merged_points = report.imported_points;
    report.duplicates = pieces - report.degenerate;
    report.links = report.splits = report.end_merges = 0;
    report.overlap_cuts = report.overlap_merges = 0;
    report.project_duplicates = report.project_cuts = report.project_merges = 0;
  }
  // A file that brought nothing to weld says what it held, not that all it
  // brought was there already.
  std::string status = received == 0 ? empty_import_status(result, report)
                       : unchanged   ? unchanged_import_status(result, report)
                                     : import_status(result, report, report.segments_created, joints_added);
  status += support_clash_sentence(app.model, linked.trail.support_clashes);
  RepairedView view = repaired_view(app, linked.trail);
  if (unchanged) edit.take_back();
  show_report_of_edit(app, std::move(report));
  app.status = std::move(status);
  app.overlap_pairs = std::move(overlap_pairs);
  note_pairs_checked(app);
  if (!unchanged) show_repaired_view(app, std::move(view));
  camera_fit(app.camera, app.model);
}

// ---------------------------------------------------------------- the report through undo and redo

void show_report_of_edit(CorvaneApp& app, WireframeImportReport report) {
  std::vector<ReportEdit>& edits = app.report_edits;
  edits.reserve(edits.size() + 1);  // the only step that may fail
  // The edits undone before this one can no longer be redone (an edit empties
  // the redo stack), nor those whose snapshot fell off the full undo stack
  // undone.
  const u64 lowest = app.undo_dropped;
  std::erase_if(edits, [lowest](const ReportEdit& e) { return e.undone_at.has_value() || e.position <= lowest; });
  edits.push_back({history_position(app), std::nullopt, std::move(app.import_report)});
  app.import_report = std::move(report);
}

void report_follows_undo(CorvaneApp& app) noexcept {
  if (app.redo_stack.empty()) return;
  const u64 at = history_position(app);
  const u64 kept = app.redo_stack.back().revision;
  for (auto e = app.report_edits.rbegin(); e != app.report_edits.rend(); ++e) {
    if (e->undone_at || e->position <= at) continue;
    std::swap(app.import_report, e->other);
    e->undone_at = kept;
  }
}

void report_follows_redo(CorvaneApp& app, u64 kept) noexcept {
  // Revisions only grow once a model went to the redo stack: no other model
  // can come back from it with that one.
  const u64 at = history_position(app);
  for (ReportEdit& e : app.report_edits) {
    if (e.undone_at != kept || e.position != at) continue;
    std::swap(app.import_report, e.other);
    e.undone_at.reset();
    return;
  }
}

void close_import_report(CorvaneApp& app) noexcept {
  app.import_report.reset();
  app.report_edits.clear();
}

}  // namespace corvane
