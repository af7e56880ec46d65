#pragma once
// The CAD-import driver: the bytes of a STEP or IGES file become joints and
// segments of the current model in one undoable edit, with a status line, the
// import report and the list of overlapping segment pairs to arbitrate.

#include <string>
#include <string_view>
#include <vector>

#include "core/weld.h"
#include "io/cad_import.h"

namespace corvane {

struct CorvaneApp;

// One polyline per curve, in order, each within `tolerance` (mm) of its curve.
std::vector<Polyline> discretize_curves(const std::vector<Curve>& curves, double tolerance);

// What was left out of an import for lying beyond the coordinate limit.
struct OutOfRange {
  u64 curves = 0;
  u64 points = 0;
  bool operator==(const OutOfRange&) const = default;
};

// Removes the polylines that hold a point not finite or beyond ±1e9 mm on an
// axis (the limit of typed coordinates), and such isolated points, and
// counts them: joints there could not be saved, exported or solved.
OutOfRange set_aside_out_of_range(std::vector<Polyline>& polylines, std::vector<Vec3>& points);

// Reads the file (the format chosen by the extension of the path's last
// component), then, as one edit: discretises the curves with the model's arc
// sagitta, sets aside what lies beyond the coordinate limit (a file with
// nothing inside it is refused like an unreadable one), welds them with the file name as the segments' source, links the
// crossings, lists the overlaps, writes the status line, stores the report and
// the overlap pairs and fits the camera. A file that cannot be read or
// recognised only sets the error window.
void import_cad(CorvaneApp& app, std::string_view path, std::string_view bytes);

// The status line of a successful import; `joints` is the number of joints
// the model holds after it.
std::string import_status(const ImportResult& result, const WireframeImportReport& report, std::size_t joints);

// The words after the number of curves, and of isolated points, set aside
// beyond the limit (status line and import report), in the interface language.
std::string_view out_of_range_curves_words();
std::string_view out_of_range_points_words();

// The error of an import whose curves and points all lie beyond the limit.
std::string out_of_range_error_text(const OutOfRange& left_out);

}  // namespace corvane
