#pragma once
// The HTML page of the configuration study: header with the study's figures,
// one scatter chart of mass saved against the change at the sensor per load
// case, sensor and quantity, the extremes table and the values and
// differences tables, with a small inline script for the tooltips and the
// two quantity buttons. Pure text building.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/solver/study.h"

namespace corvane {

// One language's fixed texts of the study page, in order.
struct StudyLabels {
  const char* lang;                // "fr" or "en"
  const char* title;               // 0
  const char* intro;               // 1
  const char* quantity_caption;    // 2
  const char* button_u;            // 3
  const char* button_s;            // 4
  const char* axis_x;              // 5
  const char* axis_y;              // 6
  const char* base_mass;           // 7
  const char* case_count;          // 8
  const char* configuration_count; // 9
  const char* off_frame;           // 10
  const char* no_reference;        // 11
  const char* values_heading;      // 12
  const char* differences_heading; // 13
  const char* differences_intro;   // 14
  const char* col_mass_percent;    // 15
  const char* base_unsolved;       // 16
  const char* extremes_heading;    // 17
  const char* extremes_intro;      // 18
  const char* worst;               // 19
  const char* best;                // 20
  const char* extreme_source;      // 21
  const char* extreme_missing;     // 22
  const char* col_configuration;   // 23
  const char* col_mass;            // 24
  const char* col_mass_delta;      // 25
  const char* col_case;            // 26
  const char* col_solved;          // 27
  const char* yes;                 // 28
  const char* no;                  // 29
  const char* generated_by;        // 30
  const char* intro_off_frame;     // 31
};

extern const StudyLabels kStudyLabelsFr;
extern const StudyLabels kStudyLabelsEn;

// The page's escaping: & < > and the double quote become &amp; &lt; &gt;
// &quot;; the apostrophe is kept (every attribute is double-quoted).
std::string html_escape(std::string_view text);

// The quantity read at a sensor: its displacement norm |u| or its largest
// von Mises stress σvm.
enum class StudyMetric { Displacement, Stress };

// One point of a trade-off chart.
struct StudyPoint {
  std::string label;       // the combination's label
  double mass_saved = 0;   // kg, −delta_mass
  double change = 0;       // %, against the base combination
  bool is_base = false;    // the combination without any configuration
};

// The vertical half-range P of a trade-off chart, in %: 2.5 times the
// magnitude at position ⌊k/2⌋ of the k changes' magnitudes sorted upwards
// (the upper middle one), at least 5; 5 without any change. A change that is
// not a number sorts last. The page's charts and the program's plots frame
// their points with it.
double frame_limit(std::span<const double> changes);

// Appends the chart of these points (nothing when there is none): a 380 × 260
// SVG with the points off the vertical range pinned to the border as
// triangles, and the count of those under it.
void append_study_chart(std::string& out, const std::vector<StudyPoint>& points, StudyMetric metric,
                        double base_mass, const StudyLabels& labels);

// A number with its sign and `decimals` decimals; a value that rounds to
// zero (negative zero included) is written positive ("+0.00").
std::string signed_fixed(double x, int decimals);

// The points of the chart of load case c and sensor s, in row order, against
// the base combination's value of the quantity.
std::vector<StudyPoint> study_points(const StudyResult& study, size_t c, size_t s, StudyMetric metric,
                                     double base_value);

// The names of the entries that did not solve, in order.
std::vector<std::string> unsolved_case_names(const std::vector<StudyCaseEntry>& entries);

// The values table (differences false) or the differences to the base
// combination in percent (true).
std::string study_detail_table(const StudyResult& study, const StudyLabels& labels, bool differences);

// The whole page; the time text is shown as given.
std::string build_study_page(const StudyResult& study, std::string_view model_name, std::string_view time_text,
                             bool english);

}  // namespace corvane
