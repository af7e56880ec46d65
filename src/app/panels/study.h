#pragma once
// The result windows of sensors and of the configuration study: the sensor
// readings, the study's summary table and the mass / sensor trade-off plots,
// with the frame-loop steps that host them.
//
// Every table is first a view model: its cells (text, colour, weak, hover)
// come from pure functions, built only for the lines in sight; the drawing
// only lays them out through the kit. User texts (sensor, case and
// combination names) are drawn as written and never name a widget.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/table_export.h"
#include "app/jobs/model_stamp.h"
#include "core/solver/study.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// ------------------------------------------------------------ cells

struct TableCell {
  std::string text;
  std::optional<ui::Color32> color;  // a fixed colour; none: the style's
  bool weak = false;
  bool strong = false;
  std::string hover;  // empty: none
  bool operator==(const TableCell&) const = default;
};

inline constexpr ui::Color32 kUnsolvedRed{230, 90, 90, 255};
inline constexpr ui::Color32 kSafetyRed{230, 60, 60, 255};
inline constexpr ui::Color32 kWarningAmber{230, 160, 40, 255};
inline constexpr ui::Color32 kGainGreen{70, 190, 90, 255};

// Red below 1, amber from 1 to below 2, green otherwise (a value that does
// not compare included).
ui::Color32 safety_factor_color(double sf);

// ------------------------------------------------------------ study summary

// "8 combinaisons · 2 cas · structure complète : 12.50 kg"
std::string study_summary_headline(const StudyResult& study);
// "Cas pris en compte : C1 · C2"
std::string study_cases_line(const StudyResult& study);

// 7 + 3 × sensors header cells.
std::vector<TableCell> study_table_header(const StudyResult& study);

// One table line: an entry of a row.
struct StudyLine {
  std::size_t row = 0, entry = 0;
  bool operator==(const StudyLine&) const = default;
};
// Every line in order: per row, one per case entry (a row without entries
// has none).
std::vector<StudyLine> study_table_lines(const StudyResult& study);
// The 7 + 3 × sensors cells of a line.
std::vector<TableCell> study_table_cells(const StudyResult& study, StudyLine line);

// min(1120 + 150 × sensors, 95 % of the screen width), points.
float study_summary_default_width(std::size_t sensors, float screen_width);

// The window body; the export button sets `export_requested`.
void show_study_summary_window(ui::Context& ctx, const StudyResult& study, bool& export_requested);

// ------------------------------------------------------------ sensor readings

// What the readings window shows this frame. A case's readings are read only
// against the stored mesh made from the same model copy as the results
// (same epoch and revision); otherwise they count as having no element.
SensorReadingsView sensor_readings_inputs(const CorvaneApp& app);

// The readings of the last frame, kept while they cannot differ: the same
// results (stamp and solved cases), read against the same mesh, for the same
// sensors. Case names and the stale mark are taken afresh every frame.
struct SensorReadingsCache {
  bool valid = false;
  ModelStamp stamp;
  bool results_mesh = false;  // read against the mesh of the results' model copy
  std::vector<u64> case_ids;
  std::vector<Sensor> sensors;
  std::vector<std::vector<SensorReading>> readings;
};
// sensor_readings_inputs, reading the sensors again only when `cache` does
// not hold this frame's readings (and then keeping them there).
SensorReadingsView sensor_readings_inputs(const CorvaneApp& app, SensorReadingsCache& cache);

// min(170 + 230 × cases, 1250), points.
float sensor_readings_default_width(std::size_t cases);

// 1 + 3 × cases header cells, and the cells of one sensor's line.
std::vector<TableCell> readings_table_header(const SensorReadingsView& view);
std::vector<TableCell> readings_table_cells(const SensorReadingsView& view, std::size_t sensor);

// The footnote under the table, its two sentences 26 spaces apart.
std::string_view readings_footnote();

void show_sensor_readings_window(ui::Context& ctx, const SensorReadingsView& view, bool& export_requested);

// ------------------------------------------------------------ trade-off

// One plotted combination: x the mass it saves (kg), y the change of the
// sensor's value against the base combination (%).
struct TradeoffPoint {
  std::string_view label;  // the row's label, valid while the study result is
  double x = 0, y = 0;
  bool is_base = false;
};

// Everything a plot cell shows but the plot's view.
struct TradeoffCellModel {
  std::optional<double> reference;  // b; none: no usable reference
  std::vector<TradeoffPoint> points;
  std::size_t without_result = 0;   // rows without a reading
  double frame_limit = 5;           // P, %
  std::size_t off_frame = 0;        // points with |y| > P
  double extreme_y = 0;             // y of largest magnitude, the first one on a tie
};

// Case i, sensor n, quantity 0 (displacement norm) or 1 (von Mises stress).
TradeoffCellModel tradeoff_cell_model(const StudyResult& study, std::size_t i, std::size_t n, std::uint8_t quantity);

// The notes under a plot, when there is something to say.
std::optional<std::string> tradeoff_off_frame_note(const TradeoffCellModel& cell);
std::optional<std::string> tradeoff_without_result_note(const TradeoffCellModel& cell);

// Hover texts: over a point, and elsewhere at the pointer's values.
std::string tradeoff_point_hover(const TradeoffPoint& point, double base_mass);
std::string tradeoff_pointer_hover(double x, double y);

// One cell (340 × 250 points at most) of the trade-off window's row.
void tradeoff_plot_cell(ui::Context& ctx, const StudyResult& study, std::size_t i, std::size_t n,
                        std::string_view sensor_name, std::uint8_t quantity);

// The window body. The plots show `shown`; the quantity labels write `chosen`.
void show_tradeoff_window(ui::Context& ctx, const StudyResult& study, std::uint8_t shown, std::uint8_t& chosen,
                          bool& export_requested);

// min(80 % of the screen, 1180 × 760), points.
ui::Vec2 tradeoff_default_size(ui::Vec2 screen);

// ------------------------------------------------------------ frame-loop steps

// Each shows its window while its flag and its data allow, binds the close
// button to the flag and runs the export asked for in the frame.
void sensor_readings_window_step(CorvaneApp& app, ui::Context& ctx);
void study_summary_window_step(CorvaneApp& app, ui::Context& ctx);
void tradeoff_window_step(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
