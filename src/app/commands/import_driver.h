#pragma once
// The CAD-import driver: the bytes of a STEP or IGES file become joints and
// segments of the current model in one undoable edit, with a status line, the
// import report and the list of overlapping segment pairs to arbitrate.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/repair/collinear.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"
#include "core/repair/weld.h"
#include "io/cad_import.h"

namespace corvane {

struct CorvaneApp;

// One polyline per curve, in order, each within `tolerance` (mm) of its curve.
std::vector<Polyline> discretize_curves(const std::vector<Curve>& curves, double tolerance);

// Segments one import may make of all its curves together: it bounds the
// memory an import and the first drawing of what it brings can take,
// whatever the file asks for. A segment costs up to about 9 KiB until the
// first frame has drawn it (unconnected straight pieces, two joints each;
// about 7 KiB along chains of arcs): its joints and segment in the model,
// the welding, crossing and overlap searches, the scene of the view in
// volumes and the renderer's copy of it. So at most about 2 GiB above the
// program's own memory at the limit.
inline constexpr u64 kImportPieceLimit = 230000;

// Points one import may weld: the vertices of its curves once discretised
// and its isolated points together. Twice the segment limit, the points of
// that many separate lines: a point cloud becomes one joint a point, and
// every joint of the model is searched for its near misses.
inline constexpr u64 kImportPointLimit = 2 * kImportPieceLimit;

// The near misses an import's report keeps, besides their count: those its
// window lists.
inline constexpr std::size_t kImportNearMissesKept = 8;

// The most pairs of overlapping segments one import may list for the user
// to settle (about 60 bytes each, kept with the report).
inline constexpr std::size_t kImportOverlapLimit = 1000000;

// The work that the crossing search and the overlap search of one import
// may each do (units of SearchLimits::work, some 10 to 40 ns each: cells
// and entries of their indexes listed and walked, pairs of segments handed
// out, kept, looked at or carried to the pieces of a cut, pieces made).
// The largest buildings the segment limit admits, drawn as in CAD with plan
// and facade bracing, take some 230 million units of linking, along the
// model's axes or at any angle to them (turned in plan, tilted); 150,000
// loose lines some 110 million of overlap search; a thousand lines through
// one point some 355 million of linking. A drawing that spends the linking's
// share (a line over the whole coordinate range crossed by members of every
// scale, the most costly a unit) holds the import about one and a half
// times as long as those loose lines (bench/crossings_bench.cpp holds both
// kinds of drawing).
inline constexpr u64 kImportLinkingWork = 380000000;
inline constexpr u64 kImportOverlapWork = 200000000;
// The work of settling the segments that overlap along a line (the first
// round looks at every pair of segments, as the overlap search does, and
// the overlap search then runs only when a pair may be left).
inline constexpr u64 kImportSettlingWork = 200000000;
// The work of the weld and of the near-miss search together (units of
// WeldRun::work: points placed in a grid, cells looked for, pairs of points
// compared, segments followed along a chain; about two nanoseconds each).
// The densest isolated points the point limit admits (460,000 points
// packed more than the tolerance apart, each within 5t of some 630
// others) take some 970 million; 150,000 loose lines some 28 million.
inline constexpr u64 kImportWeldWork = 1500000000;

// The work of all of one import's searches together, in units of the
// linking's kind; a unit of the weld's kind counts a third of one (it takes
// about a third as long). Each share alone admits what its own search
// meets in the largest drawings; a file that costs much in several
// searches at once stops here. The most costly ordinary drawings take some
// 295 million (200,000 loose lines, mostly linking and settling), the
// largest buildings some 260 million, a thousand lines through one point
// 370 million; a file made of a thousand such lines, a fan of 1,500 along
// one line and 300,000 packed points, each within its share, would take
// some 700 million (bench/crossings_bench.cpp).
inline constexpr u64 kImportTotalWork = 500000000;
inline constexpr u64 kWeldUnitsPerUnit = 3;

// The shares of work of one import's searches: the linking (all its
// rounds), the settling of overlaps (all its rounds), the overlap search,
// the weld with the near-miss search, and all of them together.
struct ImportWork {
  u64 linking = kImportLinkingWork;
  u64 overlap = kImportOverlapWork;
  u64 settling = kImportSettlingWork;
  u64 weld = kImportWeldWork;
  u64 total = kImportTotalWork;
};

// The bounds of the crossing search of one import, and of the Edit menu's
// command that links nearby segments, given the segments welded so far.
inline constexpr SearchLimits crossing_limits(u64 welded) {
  return {kImportPieceLimit - std::min(welded, kImportPieceLimit), kImportLinkingWork};
}

// A discretisation stopped for passing the piece limit of an import.
// `reached`: the pieces of the curves before the one that stopped it, plus
// that curve's own count (known in closed form for a line, a polyline or an
// arc, before any of its points is made) or, for a B-spline, the pieces it
// had when one more would pass the limit; so always above `limit`.
struct PieceLimitReached {
  u64 reached = 0;
  u64 limit = 0;
  bool operator==(const PieceLimitReached&) const = default;
};

// discretize_curves making at most `limit` pieces over all the curves: fails
// at the first curve that would pass it, before making any point beyond it.
Result<std::vector<Polyline>, PieceLimitReached> discretize_curves(std::span<const Curve> curves, double tolerance,
                                                                   u64 limit);

// The error of an import refused for passing the piece limit.
std::string piece_limit_error_text(const PieceLimitReached& stop);
// The errors of an import refused, after its welding, because the cuts of its
// crossings would pass the same limit (`segments`: those that linking
// reaches at least, CrossingLinkCounts::splits_reached after the welded
// ones), or because it lists more than kImportOverlapLimit overlapping
// pairs. The model is then put back as it was.
std::string crossing_limit_error_text(u64 segments);
std::string overlap_limit_error_text();
// Units of work a search spends, at most, on a segment of a drawing whose
// segments lie apart (some 120 to 200 for the crossing search and the
// settling of overlaps on floor grids of 1 m bays, bench/crossings_bench.cpp).
inline constexpr u64 kSparseSegmentWork = 200;
// Whether `segments` are too many for a search allowed `allowed` units of
// work, however far apart they lie; else, when it ran out, they lie close
// together.
inline constexpr bool too_many_for(u64 segments, u64 allowed) { return segments >= allowed / kSparseSegmentWork; }

// The errors of an import refused, after its welding, because its searches
// ran out of work (the model then put back as it was), naming what the file
// holds: the pairs of its segments that cross or touch without a common
// joint (`spent.touching`, "at least" when the first pass did not count them
// all), or, when none was found, the `segments` of the model it searched
// (the project's, `project` of them, and the file's, once linked): too many
// for the search's `allowed` work (too_many_for: a file of them, or a model
// too large for this import when the project held some), or too closely
// packed; with the `overlapping` pairs of lines drawn along one another
// that the model holds at least (count_collinear_overlaps), when it holds
// any: what makes every search costly.
std::string linking_work_error_text(const LinkingWork& spent, u64 segments, u64 overlapping = 0, u64 project = 0,
                                    u64 allowed = kUnlimited);
// What a refusal for segments too many or too closely packed adds when the
// model holds `overlapping` pairs of lines drawn along one another (nothing
// for none): " — au moins N paires de segments superposés".
std::string overlapping_words(u64 overlapping);
std::string overlap_work_error_text(u64 segments, u64 overlapping = 0, u64 project = 0, u64 allowed = kUnlimited);
// The error of an import whose settling of overlapping segments ran out of
// work: the overlapping pairs it had found ("at least" unless it had found
// them all, and then the larger of them and `overlapping`), or, when it had
// found none, the `segments` of the model it searched
// (overlap_work_error_text).
std::string settling_work_error_text(const OverlapSettling& settling, u64 segments, u64 overlapping = 0,
                                     u64 project = 0, u64 allowed = kUnlimited);
// The error of an import refused, before anything is made, for passing
// kImportPointLimit: `points`, the vertices of its curves and its isolated
// points.
std::string point_limit_error_text(u64 points);
// The errors of an import refused because its weld ran out of work: the
// points it welded (the project's joints and the file's points), too
// closely packed; or following, for pieces whose ends are both on joints
// of the project, the chains of the project's segments (`segments`) along
// them; or, once linked, because the search of the model's joints for near
// misses did.
std::string weld_work_error_text(u64 points);
std::string chain_work_error_text(u64 segments);
std::string near_miss_work_error_text(u64 joints);

// Moves the curves that reach beyond ±1e9 mm on an axis, or hold a value
// that is not finite, behind the others (whose order stays) and returns how
// many were moved, B-splines apart. Judged from the curves themselves (an
// arc's exact box, a B-spline's control points), before any discretisation:
// a B-spline with a control point beyond may still lie inside.
struct OutOfRange;
OutOfRange set_aside_far_curves(std::vector<Curve>& curves);

// What was left out of an import for lying beyond the coordinate limit:
// curves (by their own points), B-splines by a control point (beyond the
// limit or not finite, wherever their points lie), isolated points.
struct OutOfRange {
  u64 curves = 0;
  u64 points = 0;
  u64 control_points = 0;
  bool operator==(const OutOfRange&) const = default;
};

// Removes the polylines that hold a point not finite or beyond ±1e9 mm on an
// axis (the limit of typed coordinates), and such isolated points, and
// counts them: joints there could not be saved, exported or solved. After
// set_aside_far_curves it only meets the few polylines that rounding, or
// weights that take a B-spline outside its control points, carry beyond.
OutOfRange set_aside_out_of_range(std::vector<Polyline>& polylines, std::vector<Vec3>& points);

// Reads the file (the format chosen by the extension of the path's last
// component), sets aside the curves beyond the coordinate limit, discretises
// the others with the model's arc sagitta within kImportPieceLimit pieces
// (a file over it is refused), sets aside the points beyond the limit (a
// file with nothing inside it is refused like an unreadable one), refuses a
// file of more than kImportPointLimit points, then, as one edit: welds them
// with the file name as the segments' source, links the crossings and
// settles the segments overlapping along a line, in rounds
// (link_and_settle; their cuts within what the limit leaves; the report's
// links, splits and end merges are those of the crossings that stay, its
// overlap cuts and merges those of segments along one another, its
// project counts what was done to the project's own segments among
// themselves), lists the overlaps left, if any may be (at most
// kImportOverlapLimit; those the user kept both of, unchanged since, are
// not listed), searches the linked model for
// near misses (the report keeps their count and the first
// kImportNearMissesKept), each step within its share of `work`; counts the
// dangling ends of the linked model, the segments it brought once linked
// (the report's segments_created; its duplicates take in the pieces of the
// import linking and settling left out, its degenerate pieces those a
// merge squeezed onto one joint: so created + degenerate + duplicates are
// the file's pieces and the cuts of crossings and overlaps), writes the
// status line, stores the report and the overlap pairs and fits the
// camera. An import that leaves the model as it was takes no undo step and
// says so. A file that cannot be read or
// recognised, or that is refused, only sets the error window; one refused
// after its welding is taken back whole. `work`: what each search may do
// (tests give less).
void import_cad(CorvaneApp& app, std::string_view path, std::string_view bytes, ImportWork work = {});

// ---- the import report through undo and redo
//
// The report describes the model an import left; undo and redo carry it
// with that model. Each edit that changes the report shown (an import, a
// linking that counts its dangling ends again) is noted with its place in
// the undo history and the report it replaced: undo below it shows that one
// again (none: the window closes), its redo shows its own again. Closing
// the window, New and Open forget them all.

// Shows `report`, noting the edit that made it, whose snapshot was taken
// and whose model is on screen. The note's room is made first: a refused
// allocation leaves the report shown and the notes as they were.
void show_report_of_edit(CorvaneApp& app, WireframeImportReport report);
// After undo: the noted edits the undo went below give back the reports
// they replaced, the newest first. Never throws.
void report_follows_undo(CorvaneApp& app) noexcept;
// After redo, `kept` being the revision the restored model had on the redo
// stack: the edit that left that model shows its report again. Never throws.
void report_follows_redo(CorvaneApp& app, u64 kept) noexcept;
// The report's window closes: no undo or redo brings it back. Never throws.
void close_import_report(CorvaneApp& app) noexcept;

// The status line of a successful import, "Import : 4 courbes → 4
// segments, 4 nœuds (4 fusions)." ("Import: 1 curve → 1 segment, 2 nodes
// (0 merges)." in English: each count agrees with its words); `segments`
// and `joints` are the numbers of segments and joints it brought to the
// model, its crossings linked (the report's segments_created, once the
// import has set it), apart from what it did to the project's own segments
// among themselves, which a sentence of its own tells
// (project_settled_words).
std::string import_status(const ImportResult& result, const WireframeImportReport& report, std::size_t segments,
                          std::size_t joints);
// The status line of an import that left the model as it was: "Import : N
// courbes → rien de nouveau, le modèle est inchangé (M fusions)." and the
// same further sentences as import_status.
std::string unchanged_import_status(const ImportResult& result, const WireframeImportReport& report);
// The status line of an import that brought no point at all (a file without
// any wire): "Import : N courbes → 0 segments, 0 nœuds." and the same
// further sentences (the reader's warning among them).
std::string empty_import_status(const ImportResult& result, const WireframeImportReport& report);

// "1 paire de segments superposés attend votre choix", "2 paires … attendent
// votre choix" (the import's and the linking command's status).
std::string waiting_pairs_words(u64 pairs);
// What an import did to the project's own segments among themselves,
// without a full stop: "Segments du projet réglés au passage : 9940 doublons
// réunis (mêmes données, charges conservées), 2 coupes, 1 fusion de
// nœuds" (the parts that are not zero); empty when it did nothing of it.
std::string project_settled_words(const WireframeImportReport& report);

// The words after the number of curves, of B-splines set aside for a
// control point, and of isolated points, set aside beyond the limit (status
// line and import report), in the interface language.
std::string_view out_of_range_curves_words();
std::string_view control_point_curves_words();
std::string_view out_of_range_points_words();

// The error of an import whose curves and points all lie beyond the limit.
std::string out_of_range_error_text(const OutOfRange& left_out);

}  // namespace corvane
