#pragma once
// The self-contained HTML calculation report: the report's data built from a
// model and its static results (every cell already formatted as text), the
// two fixed label sets, and the document itself with its embedded style
// sheet. Pure text building: nothing is read from or written to disk here.

#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model.h"
#include "core/result.h"
#include "core/solver/recovery.h"

namespace corvane {

// One captured 3D view, shown in list order.
struct ViewImage {
  std::string caption;  // alternative text and caption
  std::string src;      // image address, normally a PNG data URI
};

namespace report_error {
// A document could not be written to its file (made by the application).
struct Write {
  std::string description;
};
// Writing the document into its output text failed.
struct Render {
  std::string description;
};
}  // namespace report_error

using ReportError = std::variant<report_error::Write, report_error::Render>;

// One language's fixed texts of the report, in document order.
struct ReportLabels {
  const char* lang;                  // 0
  const char* window_title;          // 1
  const char* heading;               // 2
  const char* generated_by;          // 3
  const char* units;                 // 4
  const char* analysis;              // 5, closed by the document
  const char* shear_disabled;        // 6, begins with a blank
  const char* model_heading;         // 7
  const char* nodes;                 // 8
  const char* segments;              // 9
  const char* length;                // 10
  const char* mass;                  // 11
  const char* solved_cases;          // 12
  const char* sections_heading;      // 13
  const char* col_section;           // 14
  const char* col_description;       // 15
  const char* col_used_by;           // 16
  const char* used_by_unit;          // 17
  const char* materials_heading;     // 18
  const char* col_material;          // 19
  const char* summary_heading;       // 20
  const char* col_case;              // 21
  const char* col_max_displacement;  // 22
  const char* col_max_von_mises;     // 23
  const char* col_critical_segment;  // 24
  const char* col_min_sf;            // 25
  const char* col_residual;          // 26
  const char* summary_legend;        // 27
  const char* details_heading;       // 28
  const char* fig_max_displacement;  // 29
  const char* fig_max_von_mises;     // 30
  const char* fig_min_sf;            // 31
  const char* fig_deactivated;       // 32
  const char* view_legend;           // 33
  const char* view_legend_end;       // 34
  const char* reactions_heading;     // 35
  const char* col_node;              // 36
  const char* stressed_heading;      // 37
  const char* assumptions;           // 38
};

extern const ReportLabels kReportLabelsEn;
extern const ReportLabels kReportLabelsFr;

struct SectionRow {
  std::string name, description, area, iy, iz, j, wy;
  u64 used_by = 0;
};

struct MaterialRow {
  std::string name, e, nu, g, density, fy;
  u64 used_by = 0;
};

struct ReactionRow {
  std::string node, fx, fy, fz, mx, my, mz;
};

struct StressedSegmentRow {
  std::string segment, section, n, v, t, m, von_mises, safety_factor, sf_class;
};

struct CaseReport {
  std::string name, max_displacement, max_von_mises, critical_segment, min_safety_factor, sf_class, residual;
  std::string svg;
  std::vector<ReactionRow> reactions;
  std::vector<StressedSegmentRow> stressed;  // at most 10, most stressed first
  u64 deactivated_count = 0;
};

// Working record of one segment within one case.
struct SegmentPeak {
  double max_von_mises = 0;
  double min_safety_factor = INFINITY;
  double n = 0, v = 0, t = 0, m = 0;
};

// Everything the document writes.
struct ReportContext {
  std::string model_name;
  std::string date;
  std::string total_length, total_mass;
  std::string model_svg;
  std::vector<SectionRow> sections;
  std::vector<MaterialRow> materials;
  std::vector<CaseReport> cases;
  std::vector<ViewImage> images;
  const ReportLabels* labels = &kReportLabelsFr;
  u64 node_count = 0, segment_count = 0, solved_case_count = 0;
  bool shear_deformation = true;
};

// The name under which the report presents the model, from the path of the
// report file: the file's stem with every "_rapport" removed; "Modèle" when
// the path has no last component or the stem is not valid UTF-8.
std::string report_file_stem(std::string_view path);

// The report's data at the given time; fails only when the mesh of the model
// cannot be built.
Result<ReportContext, ReportError> build_report_context(const Model& model, const StaticResults& results,
                                                        std::string model_name, bool english,
                                                        std::vector<ViewImage> images,
                                                        std::chrono::system_clock::time_point now);

// The whole HTML document (lines end with CR LF). The results must stem from
// the current model.
Result<std::string, ReportError> build_report(const Model& model, const StaticResults& results,
                                              std::string model_name, bool english, std::vector<ViewImage> images);

// Appends the document of the context to `out`.
Status render_report_document(const ReportContext& context, std::string& out);

// The message shown to the user (French in both languages).
std::string report_error_text(const ReportError& error);

// Number format of most table cells: "0", scientific with three decimals for
// |x| ≥ 1e6 or |x| < 0.01, no decimals from 100, two decimals below; "—" for
// a value that is not finite.
std::string format_report_number(double x);

// Style class of a safety factor: "bad" below 1, "warn" below 2, else "ok".
std::string safety_class(double sf);

// "dd/mm/yyyy hh:mm UTC"; a time before 1970 gives 01/01/1970 00:00.
std::string report_date_text(std::chrono::system_clock::time_point t);

// The report's escaping: & < > " ' become &#38; &#60; &#62; &#34; &#39;.
std::string report_escape(std::string_view text);

}  // namespace corvane
