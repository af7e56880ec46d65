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

// Reads the file (the format chosen by the extension of the path's last
// component), then, as one edit: discretises the curves with the model's arc
// sagitta, welds them with the file name as the segments' source, links the
// crossings, lists the overlaps, writes the status line, stores the report and
// the overlap pairs and fits the camera. A file that cannot be read or
// recognised only sets the error window.
void import_cad(CorvaneApp& app, std::string_view path, std::string_view bytes);

// The status line of a successful import; `joints` is the number of joints
// the model holds after it.
std::string import_status(const ImportResult& result, const WireframeImportReport& report, std::size_t joints);

}  // namespace corvane
