/*
 * Builds the result windows of a configuration study and of sensor readings from pure
 * cell-producing functions, then lays the cells out through the kit. Tables go through lazy_grid,
 * which asks for a line's cells only when that line is drawn, so a long study costs only the
 * visible rows each frame. The trade-off window turns each (case, sensor) pair into a
 * TradeoffCellModel of percentage changes against the first row and draws it as a scatter plot.
 * The three frame-loop steps at the end check the app's flags and data, draw the windows, write
 * the close button and the chosen quantity back to the app, and run any export through
 * run_command. Sensor readings are kept across frames in a SensorReadingsCache stored in the
 * context's memory.
 */
#include "app/commands/action_guard.h"
#include "app/panels/study.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/jobs/model_stamp.h"
#include "app/panels/study_plot.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "core/numtext.h"
#include "framework/kit.h"
#include "report/study_page.h"

namespace corvane {

// The bounds are strict: 1.0 fails the first test and passes the second, so it is amber; 2.0 falls
// through to green.
ui::Color32 safety_factor_color(double sf) {
  if (sf < 1) return kSafetyRed;
  if (sf < 2) return kWarningAmber;
  return kGainGreen;
}

namespace {

// Designated initialisers leave every other field at its default: no colour, neither weak nor
// strong, no hover.
TableCell plain(std::string text) { return TableCell{.text = std::move(text)}; }
TableCell strong(std::string text) { return TableCell{.text = std::move(text), .strong = true}; }
TableCell coloured(std::string text, ui::Color32 c) { return TableCell{.text = std::move(text), .color = c}; }
TableCell weak_dash() { return TableCell{.text = "—", .weak = true}; }

// A number of the table in the given form, or a dash when it is not finite
// (the masses of a model whose coordinates overflow).
std::string number(fmt::string_view form, double v) {
  // The form is a run-time string for fmt::vformat, so it is checked only when formatted; callers
  // pass fixed forms such as "{:.2f}".
  return std::isfinite(v) ? fmt::vformat(form, fmt::make_format_args(v)) : std::string("—");
}

// The colour goes by the unrounded value: 0.996 prints "1.00" yet is below 1, so it is drawn red.
TableCell safety_cell(double sf) { return coloured(fmt::format("{:.2f}", sf), safety_factor_color(sf)); }

// The three cells of a reading: |u|, σvm, SF; weak dashes without element.
void append_reading(std::vector<TableCell>& cells, const SensorReading* r) {
  // Three dashes keep every reading at exactly three cells, so the sensor columns stay aligned
  // with the header.
  if (r == nullptr || r->no_element) {
    for (int k = 0; k < 3; ++k) cells.push_back(weak_dash());
    return;
  }
  // Displacement gets three decimals and stress one, as in the study table's own columns.
  cells.push_back(plain(fmt::format("{:.3f}", r->displacement_norm)));
  cells.push_back(plain(fmt::format("{:.1f}", r->max_von_mises)));
  cells.push_back(safety_cell(r->min_safety_factor));
}

// Later tests overwrite the ink, so a colour wins over weak, and weak wins over strong.
void draw_cell(ui::Context& ctx, const TableCell& cell) {
  ui::TextLook look;
  if (cell.strong) look.ink = ui::ink::strong();
  if (cell.weak) look.ink = ui::ink::weak();
  if (cell.color) look.ink = ui::ink::rgb(cell.color->r, cell.color->g, cell.color->b, cell.color->a);
  ui::label(ctx, cell.text, look);
  // The hover text attaches to the label just drawn, so it must come right after it.
  if (!cell.hover.empty()) ui::hover_text(ctx, cell.hover);
}

void weak_text(ui::Context& ctx, std::string_view text) { ui::label(ctx, text, {.ink = ui::ink::weak(), .wrap = 0}); }

// A grid whose lines are built only when drawn; the cells of a line are
// made once for its columns.
template <class Cells>
void lazy_grid(ui::Context& ctx, ui::WidgetId id, const std::vector<TableCell>& header, std::size_t rows,
               const Cells& cells_of) {
  // The row whose cells are held in `line`; empty at first so the first cell asked for builds its
  // row. While the grid asks for a row's columns one after another, cells_of runs once per row;
  // returning to an earlier row rebuilds it.
  std::optional<std::size_t> built;
  std::vector<TableCell> line;
  ui::grid(
      ctx, id, {.columns = static_cast<int>(header.size()), .rows = rows, .striped = true},
      [&](int column) { draw_cell(ctx, header[static_cast<std::size_t>(column)]); },
      [&](std::size_t row, int column) {
        if (built != row) {
          line = cells_of(row);
          built = row;
        }
        const auto c = static_cast<std::size_t>(column);
        // A line shorter than the header, such as the empty one for an out-of-range study line,
        // leaves its remaining columns blank.
        if (c < line.size()) draw_cell(ctx, line[c]);
      });
}

}  // namespace

// ------------------------------------------------------------ study summary

std::string study_summary_headline(const StudyResult& study) {
  // Counts come from the sizes of the rows and of the case names.
  return fmt::format("{} {} · {} {} · {} {}", study.rows.size(), tr("combinaisons", "combinations"),
                     study.case_names.size(), tr("cas", "cases"), tr("structure complète :", "complete structure:"),
                     format_mass(study.base_mass, 2));
}

std::string study_cases_line(const StudyResult& study) {
  std::string joined;
  // Names are joined with " · " between them; with no cases the text ends right after the label.
  for (std::size_t k = 0; k < study.case_names.size(); ++k) {
    if (k > 0) joined += " · ";
    joined += study.case_names[k];
  }
  return fmt::format("{} {}", tr("Cas pris en compte :", "Cases taken into account:"), joined);
}

std::vector<TableCell> study_table_header(const StudyResult& study) {
  std::vector<TableCell> cells;
  // Seven fixed columns, then |u|, σvm and SF for each sensor: two sensors give 13 header cells.
  cells.reserve(7 + 3 * study.sensor_names.size());
  for (const std::string_view t :
       {tr("Configuration", "Configuration"), tr("Masse [kg]", "Mass [kg]"), tr("Δ masse [kg]", "Δ mass [kg]"),
        tr("Cas", "Case"), tr("σvm max [MPa]", "max σvm [MPa]"), tr("|u| max [mm]", "max |u| [mm]"),
        tr("SF min", "min SF")}) {
    cells.push_back(strong(std::string(t)));
  }
  for (const std::string& name : study.sensor_names) {
    cells.push_back(strong(fmt::format("{} |u|", name)));
    cells.push_back(strong(fmt::format("{} σvm", name)));
    cells.push_back(strong(fmt::format("{} SF", name)));
  }
  return cells;
}

std::vector<StudyLine> study_table_lines(const StudyResult& study) {
  std::vector<StudyLine> lines;
  for (std::size_t r = 0; r < study.rows.size(); ++r) {
    // Rows with 2, 0 and 3 case entries give five lines: {0,0}, {0,1}, {2,0}, {2,1}, {2,2}.
    for (std::size_t e = 0; e < study.rows[r].cases.size(); ++e) lines.push_back({r, e});
  }
  return lines;
}

std::vector<TableCell> study_table_cells(const StudyResult& study, StudyLine line) {
  const std::size_t sensors = study.sensor_names.size();
  std::vector<TableCell> cells;
  cells.reserve(7 + 3 * sensors);
  // An out-of-range line yields no cells at all, and lazy_grid then draws that line blank.
  if (line.row >= study.rows.size() || line.entry >= study.rows[line.row].cases.size()) return cells;
  const StudyRow& row = study.rows[line.row];
  const StudyCaseEntry& entry = row.cases[line.entry];

  // Only a row's first entry carries its label, mass and Δ mass; the following entries put three
  // empty cells there so the case columns line up.
  if (line.entry == 0) {
    if (!row.unsolved_cases.empty()) {
      // A row with unsolved cases reads, for instance, "⚠ A (1/3)": solved count over the row's
      // case entries.
      cells.push_back(coloured(fmt::format("⚠ {} ({}/{})", row.label, row.solved_count, row.cases.size()),
                               kUnsolvedRed));
    } else {
      cells.push_back(plain(row.label));
    }
    cells.push_back(plain(number("{:.2f}", row.mass)));
    // Δ mass within 1e-9 of zero prints a dash. A finite negative value (lighter) is green, -0.5
    // giving "-0.50". Positive values, e.g. 1.234 → "+1.23", and non-finite ones go through
    // number(), which dashes NaN and infinities.
    if (std::fabs(row.delta_mass) < 1e-9) {
      cells.push_back(plain("—"));
    } else if (row.delta_mass < -1e-9 && std::isfinite(row.delta_mass)) {
      cells.push_back(coloured(fmt::format("{:+.2f}", row.delta_mass), kGainGreen));
    } else {
      cells.push_back(plain(number("{:+.2f}", row.delta_mass)));
    }
  } else {
    // Empty texts, not dashes: the label, mass and Δ mass columns are blank under the row's first
    // line.
    for (int k = 0; k < 3; ++k) cells.push_back(plain({}));
  }

  // An unsolved case fills the remaining 3 + 3 × sensors cells with weak dashes, keeping the line
  // at 7 + 3 × sensors cells.
  if (!entry.solved) {
    TableCell c = coloured(fmt::format("⚠ {}", entry.case_name), kUnsolvedRed);
    c.hover = std::string(tr("Cas non résolu : mécanisme, appui manquant, ou déplacement supérieur à la taille de la "
                             "structure.",
                             "Unsolved case: mechanism, missing support, or a displacement larger than the structure."));
    cells.push_back(std::move(c));
    for (std::size_t k = 0; k < 3 + 3 * sensors; ++k) cells.push_back(weak_dash());
    return cells;
  }
  cells.push_back(plain(entry.case_name));
  // Stress comes before displacement here, as in the fixed header, while append_reading puts |u|
  // first, as in the sensor headers.
  cells.push_back(plain(fmt::format("{:.1f}", entry.max_von_mises)));
  cells.push_back(plain(fmt::format("{:.3f}", entry.max_displacement)));
  cells.push_back(safety_cell(entry.min_safety_factor));
  // One reading per sensor of the study; a missing one reads as nothing.
  for (std::size_t s = 0; s < sensors; ++s) append_reading(cells, s < entry.readings.size() ? &entry.readings[s] : nullptr);
  return cells;
}

float study_summary_default_width(std::size_t sensors, float screen_width) {
  // Three sensors ask for 1570 points; on a 1600-point screen the 95 % cap, 1520, wins.
  return std::min(1120.0f + 150.0f * static_cast<float>(sensors), 0.95f * screen_width);
}

void show_study_summary_window(ui::Context& ctx, const StudyResult& study, bool& export_requested) {
  ui::align_text_to_frame();
  ui::label(ctx, study_summary_headline(study));
  ui::same_line(ctx);
  if (ui::button(ctx, "export_csv", tr("Exporter en CSV…", "Export as CSV…"))) export_requested = true;
  weak_text(ctx, study_cases_line(study));
  ui::separator();
  // Header and line list are built once per frame; the cells of a line only when lazy_grid draws
  // it.
  const std::vector<TableCell> header = study_table_header(study);
  const std::vector<StudyLine> lines = study_table_lines(study);
  // The lambdas capture header, lines and study by reference, which stay alive for the whole call.
  ui::bounded_scroll(ctx, "study_scroll", {.max_height = 520, .horizontal = true}, [&] {
    lazy_grid(ctx, "study_table", header, lines.size(),
              [&](std::size_t k) { return study_table_cells(study, lines[k]); });
  });
  ui::separator();
  weak_text(ctx, tr("Une ligne par cas de charge et par combinaison. σvm, |u| et SF sont les extrêmes du modèle pour ce "
                    "cas ; les colonnes de capteurs donnent leurs relevés dans ce même cas. Δ masse est compté par "
                    "rapport à la structure complète.",
                    "One line per load case and per combination. σvm, |u| and SF are the model's extremes for that "
                    "case; the sensor columns give their readings in that same case. Δ mass is counted against the "
                    "complete structure."));
}

// ------------------------------------------------------------ sensor readings

SensorReadingsView sensor_readings_inputs(const CorvaneApp& app) {
  // Dereferences the results and, below, the mesh without checks: callers must have both, as the
  // readings step checks before calling.
  const Stamped<StaticResults>& results = *app.static_results;
  const bool stale = !is_current(app, results.stamp);
  // With the mesh that matches the results' stamp, the readings are real, only flagged stale when
  // the model has moved on.
  if (const Mesh* mesh = mesh_for_stamp(app, results.stamp)) {
    return sensor_readings_view(app.model, *mesh, results.value, stale);
  }
  // A mesh of another model copy may number joints and elements otherwise:
  // nothing is read against it.
  SensorReadingsView view = sensor_readings_view(app.model, app.mesh->value, results.value, stale);
  for (std::vector<SensorReading>& column : view.readings) {
    for (SensorReading& r : column) r = SensorReading{.name = r.name, .node = r.node, .no_element = true};
  }
  return view;
}

SensorReadingsView sensor_readings_inputs(const CorvaneApp& app, SensorReadingsCache& cache) {
  const Stamped<StaticResults>& results = *app.static_results;
  // Part of the cache key: the same stamp can gain or lose its matching mesh, which switches
  // readings between real values and dashes.
  const bool results_mesh = mesh_for_stamp(app, results.stamp) != nullptr;
  std::vector<u64> case_ids;
  case_ids.reserve(results.value.cases.size());
  // The case ids in the results' own order, compared as a whole so a case added, removed or
  // reordered forces a new read.
  for (const auto& entry : results.value.cases) case_ids.push_back(entry.first);
  // Any mismatch rereads everything; a change to the model's sensors, such as a rename or a moved
  // node, is enough.
  if (!cache.valid || cache.stamp != results.stamp || cache.results_mesh != results_mesh ||
      cache.case_ids != case_ids || cache.sensors != app.model.sensors) {
    SensorReadingsView view = sensor_readings_inputs(app);
    // case_ids is moved in only after its comparison above; the readings are copied so the
    // returned view keeps its own.
    cache = {true, results.stamp, results_mesh, std::move(case_ids), app.model.sensors, view.readings};
    return view;
  }
  // A cache hit rebuilds only the cheap parts: the stale mark, the case names and the sensors'
  // name and node texts.
  SensorReadingsView view;
  view.stale = !is_current(app, results.stamp);
  for (const u64 id : cache.case_ids) {
    const auto it = app.model.cases.find(id);
    // A case no longer in the model falls back to its id as text: case 7 shows "7".
    view.case_names.push_back(it != app.model.cases.end() ? it->second.name : std::to_string(id));
  }
  view.readings = cache.readings;
  for (const Sensor& sensor : app.model.sensors) view.sensors.push_back({sensor.name, std::to_string(sensor.node)});
  return view;
}

float sensor_readings_default_width(std::size_t cases) {
  // Two cases ask for 630 points; five would ask for 1320, capped at 1250.
  return std::min(170.0f + 230.0f * static_cast<float>(cases), 1250.0f);
}

std::vector<TableCell> readings_table_header(const SensorReadingsView& view) {
  std::vector<TableCell> cells;
  cells.reserve(1 + 3 * view.case_names.size());
  cells.push_back(strong(std::string(tr("Capteur", "Sensor"))));
  for (const std::string& name : view.case_names) {
    cells.push_back(strong(fmt::format("{} — |u| [mm]", name)));
    cells.push_back(strong(fmt::format("{} — σvm [MPa]", name)));
    cells.push_back(strong(fmt::format("{} — SF", name)));
  }
  return cells;
}

std::vector<TableCell> readings_table_cells(const SensorReadingsView& view, std::size_t sensor) {
  std::vector<TableCell> cells;
  if (sensor >= view.sensors.size()) return cells;
  cells.reserve(1 + 3 * view.case_names.size());
  // The first cell reads "name (node)".
  cells.push_back(plain(fmt::format("{} ({})", view.sensors[sensor].name, view.sensors[sensor].node)));
  for (std::size_t c = 0; c < view.case_names.size(); ++c) {
    // A missing case column or sensor reading falls back to three weak dashes through
    // append_reading.
    const SensorReading* r =
        c < view.readings.size() && sensor < view.readings[c].size() ? &view.readings[c][sensor] : nullptr;
    append_reading(cells, r);
  }
  return cells;
}

std::string_view readings_footnote() {
  return tr("σvm et SF sont les extrêmes des éléments qui touchent le nœud ;                          « — » = aucun "
            "élément actif en ce nœud pour ce cas.",
            "σvm and SF are the extremes of the elements touching the joint;                          “—” = no "
            "active element at that joint for that case.");
}

void show_sensor_readings_window(ui::Context& ctx, const SensorReadingsView& view, bool& export_requested) {
  // The stale warning sits above the table, in amber.
  if (view.stale) {
    ui::label(ctx, tr("Modèle modifié depuis le calcul — relevés périmés.",
                      "Model changed since the solve — readings are stale."),
              {.ink = ui::ink::rgb(kWarningAmber.r, kWarningAmber.g, kWarningAmber.b), .wrap = 0});
  }
  const std::vector<TableCell> header = readings_table_header(view);
  ui::bounded_scroll(ctx, "readings_scroll", {.max_height = 460, .horizontal = true}, [&] {
    lazy_grid(ctx, "sensor_readings", header, view.sensors.size(),
              [&](std::size_t k) { return readings_table_cells(view, k); });
  });
  ui::separator();
  weak_text(ctx, readings_footnote());
  if (ui::button(ctx, "export_csv", tr("Exporter en CSV…", "Export as CSV…"))) export_requested = true;
}

// ------------------------------------------------------------ trade-off

namespace {

// The row's value of the quantity, when it has one.
std::optional<double> row_value(const StudyRow& row, std::size_t i, std::size_t n, std::uint8_t quantity) {
  // i selects the row's case entry and n the sensor; an unsolved case or a reading without element
  // has no value.
  if (i >= row.cases.size()) return std::nullopt;
  const StudyCaseEntry& e = row.cases[i];
  if (!e.solved || n >= e.readings.size() || e.readings[n].no_element) return std::nullopt;
  // Quantity 1 reads the stress; every other value reads the displacement norm.
  return quantity == 1 ? e.readings[n].max_von_mises : e.readings[n].displacement_norm;
}

// A signed number in the shortest form that reads back the same.
std::string signed_shortest(double v) { return (std::signbit(v) ? "" : "+") + name_number(v); }

}  // namespace

// The first row of the study is the reference for every other row.
TradeoffCellModel tradeoff_cell_model(const StudyResult& study, std::size_t i, std::size_t n, std::uint8_t quantity) {
  TradeoffCellModel cell;
  if (study.rows.empty()) return cell;
  const std::optional<double> b = row_value(study.rows.front(), i, n, quantity);
  // The negated test also rejects a NaN base; a base within 1e-12 of zero would make the
  // percentages blow up, so the cell returns without reference.
  if (!b || !(std::fabs(*b) > 1e-12)) return cell;
  cell.reference = b;
  cell.points.reserve(study.rows.size());
  std::vector<double> ys;
  ys.reserve(study.rows.size());
  for (const StudyRow& row : study.rows) {
    const std::optional<double> v = row_value(row, i, n, quantity);
    if (!v) {
      ++cell.without_result;
      continue;
    }
    // Percentage change against the base: b = 2.0 and v = 2.5 give y = 25.
    const double y = (*v - *b) / *b * 100;
    // x is the negated Δ mass, so mass saved is positive; the point counts as base when its row's
    // mask is 0.
    cell.points.push_back({row.label, -row.delta_mass, y, row.mask == 0});
    ys.push_back(y);
  }
  cell.frame_limit = frame_limit(ys);
  double extreme = 0;
  // Strict > keeps the first of equal magnitudes, and starting at 0 keeps extreme_y at 0 when
  // every y is 0: ys {3, -8, 8} give -8.
  for (const double y : ys) {
    if (std::fabs(y) > cell.frame_limit) ++cell.off_frame;
    if (std::fabs(y) > std::fabs(extreme)) extreme = y;
  }
  cell.extreme_y = extreme;
  return cell;
}

std::optional<std::string> tradeoff_off_frame_note(const TradeoffCellModel& cell) {
  if (cell.off_frame == 0) return std::nullopt;
  // The note appears only when some point lies beyond the frame limit, quoting the
  // largest-magnitude y with its sign.
  return fmt::format("{} {} {} % — {}", cell.off_frame, tr("point(s) hors cadre, jusqu'à", "point(s) off frame, up to"),
                     signed_shortest(cell.extreme_y), tr("double-clic pour tout voir", "double-click to see them all"));
}

std::optional<std::string> tradeoff_without_result_note(const TradeoffCellModel& cell) {
  if (cell.without_result == 0) return std::nullopt;
  return fmt::format("{} {}", cell.without_result,
                     tr("combinaison(s) sans résultat pour ce cas", "combination(s) without a result for this case"));
}

std::string tradeoff_point_hover(const TradeoffPoint& point, double base_mass) {
  const double change = -point.x + 0.0;  // the mass change, negative when lighter; never "-0"
  // The divisor is at least 1e-9, so a zero base mass gives no division by zero; x = 1.5 kg with a
  // 12 kg base gives change -1.50 kg and share -12.5 %.
  const double share = change / std::max(base_mass, 1e-9) * 100 + 0.0;
  return fmt::format("{}\n{} {} kg ({} %)\n{} {:+.1f} %", point.label, tr("masse", "mass"), number("{:+.2f}", change),
                     number("{:+.1f}", share), tr("capteur", "sensor"), point.y + 0.0);
}

// Values under the pointer: x = 1.234, y = -3.21 read "+1.23 kg / -3.2 %".
std::string tradeoff_pointer_hover(double x, double y) { return fmt::format("{:+.2f} kg / {:+.1f} %", x, y); }

namespace {

// Base point amber; a rise of the sensor's value blue; a drop or no change green.
constexpr ui::Color32 kZeroLine{110, 110, 110, 255};
constexpr ui::Color32 kBaseAmber{255, 200, 60, 255};
constexpr ui::Color32 kWorseBlue{120, 165, 245, 255};
constexpr ui::Color32 kBetterGreen{90, 200, 110, 255};

// A label slanted to the right, for the sensor's name: the font set has no
// italic face, so the letters' vertices are sheared about the text's foot.
void slanted_label(ui::Context& ctx, std::string_view text) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Vertex count before the label, so only the label's own vertices are sheared afterwards.
  const int first = dl->VtxBuffer.Size;
  ui::label(ctx, text);
  const float foot = ImGui::GetItemRectMax().y;
  for (int k = first; k < dl->VtxBuffer.Size; ++k) {
    ImVec2& p = dl->VtxBuffer[k].pos;
    // Vertices at the foot stay put; one 16 points above it moves 3.2 points to the right.
    p.x += (foot - p.y) * 0.2f;
  }
}

}  // namespace

void tradeoff_plot_cell(ui::Context& ctx, const StudyResult& study, std::size_t i, std::size_t n,
                        std::string_view sensor_name, std::uint8_t quantity) {
  // Wrap width of the notes, matching the 340 points that the window's row gives each cell.
  constexpr float kCellWidth = 340;
  const TradeoffCellModel cell = tradeoff_cell_model(study, i, n, quantity);
  ImGui::BeginGroup();
  slanted_label(ctx, sensor_name);
  // Without reference only the explanation is shown; the group is still closed so the row sees one
  // item.
  if (!cell.reference) {
    ui::label(ctx,
              tr("Pas de référence exploitable pour ce cas (valeur de base nulle ou cas non résolu).",
                 "No usable reference for this case (base value is zero or the case did not solve)."),
              {.ink = ui::ink::weak(), .wrap = kCellWidth});
    ImGui::EndGroup();
    return;
  }
  std::vector<PlotMarker> markers;
  markers.reserve(cell.points.size());
  // The x extent starts at {0, 0} so x = 0 always lies inside; both extents then grow to hold
  // every finite point, while y_first keeps the first view to ±P.
  PlotRange x_extent{0, 0};
  PlotRange y_extent{-cell.frame_limit, cell.frame_limit};
  for (const TradeoffPoint& p : cell.points) {
    PlotMarker m;
    m.x = p.x;
    m.y = p.y;
    if (p.is_base) {
      m.shape = MarkerShape::Diamond;
      m.radius = 6;
      m.color = kBaseAmber;
    } else {
      m.radius = 4;
      // A positive y means the sensor's value went up against the base, drawn blue; zero or below
      // is green.
      m.color = p.y > 0 ? kWorseBlue : kBetterGreen;
    }
    markers.push_back(m);
    if (std::isfinite(p.x)) x_extent = {std::min(x_extent.min, p.x), std::max(x_extent.max, p.x)};
    if (std::isfinite(p.y)) y_extent = {std::min(y_extent.min, p.y), std::max(y_extent.max, p.y)};
  }
  // The id holds both the case and the sensor index, so every plot cell gets its own widget id.
  const std::string id = fmt::format("tradeoff_{}_{}", i, n);
  scatter_plot(ctx, ScatterPlotOptions{
                        .id = ui::WidgetId(std::string_view(id)),
                        .size = {330, 200},
                        .x_label = tr("Masse gagnée [kg]", "Mass saved [kg]"),
                        .y_label = tr("Écart au capteur [%]", "Sensor difference [%]"),
                        .zero_lines = kZeroLine,
                        .markers = markers,
                        .x_extent = x_extent,
                        .y_extent = y_extent,
                        .y_first = PlotRange{-cell.frame_limit, cell.frame_limit},
                        .marker_hover =
                            [&](std::size_t k) { return tradeoff_point_hover(cell.points[k], study.base_mass); },
                        .pointer_hover = tradeoff_pointer_hover,
                    });
  if (const auto note = tradeoff_off_frame_note(cell)) {
    ui::label(ctx, *note, {.ink = ui::ink::rgb(kWarningAmber.r, kWarningAmber.g, kWarningAmber.b), .wrap = kCellWidth});
  }
  if (const auto note = tradeoff_without_result_note(cell)) {
    ui::label(ctx, *note, {.ink = ui::ink::weak(), .wrap = kCellWidth});
  }
  ImGui::EndGroup();
}

void show_tradeoff_window(ui::Context& ctx, const StudyResult& study, std::uint8_t shown, std::uint8_t& chosen,
                          bool& export_requested) {
  ui::align_text_to_frame();
  ui::label(ctx, tr("Grandeur relevée :", "Quantity read:"));
  ui::same_line(ctx);
  constexpr ui::SelectableSpan kWord = ui::SelectableSpan::Text;
  // The plots draw `shown`; a click only writes `chosen`, which the step stores afterwards, so the
  // new quantity appears from the next frame.
  if (ui::selectable(ctx, "quantity_u", tr("Déplacement |u|", "Displacement |u|"), shown == 0, {}, kWord)) chosen = 0;
  ui::same_line(ctx);
  if (ui::selectable(ctx, "quantity_s", tr("Contrainte σvm", "Stress σvm"), shown == 1, {}, kWord)) chosen = 1;
  ui::same_line(ctx);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ui::same_line(ctx);
  if (ui::button(ctx, "export_html", tr("🌐 Exporter en HTML…", "🌐 Export as HTML…"))) export_requested = true;
  ui::hover_text(ctx, tr("Page HTML autonome : les graphiques restent interactifs (survol d'un point = configuration), "
                         "les deux grandeurs sont embarquées, et le tableau de détail suit. Aucun fichier externe, elle "
                         "s'ouvre hors ligne.",
                         "Self-contained HTML page: the charts stay interactive (hovering a point names the "
                         "configuration), both quantities are embedded, and the detail table follows. No external "
                         "file, it opens offline."));
  weak_text(ctx, tr("Un point par combinaison. X : masse gagnée par rapport à la structure complète. Y : écart au "
                    "capteur par rapport à la configuration de base, en %. Survoler un point donne la configuration. "
                    "En bas à droite : plus léger sans dégrader le capteur.",
                    "One point per combination. X: mass saved against the complete structure. Y: difference at the "
                    "sensor against the base configuration, in %. Hover a point for the configuration. Bottom right: "
                    "lighter without hurting the sensor."));
  ui::separator();
  ui::bounded_scroll(ctx, "tradeoff_scroll", {.max_height = 620}, [&] {
    // One bold heading per case, then its sensors' plots in a row that wraps every 340 points.
    for (std::size_t i = 0; i < study.case_names.size(); ++i) {
      ui::label(ctx, study.case_names[i], {.ink = ui::ink::strong()});
      ui::WrapRow row(ctx);
      for (std::size_t n = 0; n < study.sensor_names.size(); ++n) {
        row.next(340);
        tradeoff_plot_cell(ctx, study, i, n, study.sensor_names[n], shown);
      }
      ui::space(ctx, 6);
    }
  });
}

ui::Vec2 tradeoff_default_size(ui::Vec2 screen) {
  // A 1920 × 1080 screen gives 1180 × 760, both caps winning over 80 %.
  return {std::min(0.8f * screen.x, 1180.0f), std::min(0.8f * screen.y, 760.0f)};
}

// ------------------------------------------------------------ frame-loop steps

constexpr const char* kReadingsCacheId = "corvane::study::readings";

void sensor_readings_window_step(CorvaneApp& app, ui::Context& ctx) {
  // Without results or mesh the window waits, its flag kept.
  if (!app.sensor_readings_open || !app.static_results || !app.mesh) return;
  // The cache lives in the context's memory under a fixed key, so it survives from frame to frame;
  // it is created empty on first use.
  auto* cache = ctx.memory_get<SensorReadingsCache>(kReadingsCacheId);
  if (!cache) {
    ctx.memory_insert(kReadingsCacheId, SensorReadingsCache{});
    cache = ctx.memory_get<SensorReadingsCache>(kReadingsCacheId);
  }
  const SensorReadingsView view = sensor_readings_inputs(app, *cache);
  // open starts true each frame and the window clears it when its close button is pressed; it is
  // then written back to the flag.
  bool open = true, export_requested = false;
  ui::window(ctx,
             {.title = tr("Relevés aux capteurs", "Sensor readings"),
              .id = "readings_window",
              .open = &open,
              .default_width = sensor_readings_default_width(view.case_names.size()),
              .collapsible = true,
              .resizable = true,
              .fit_height = true},
             [&] { show_sensor_readings_window(ctx, view, export_requested); });
  app.sensor_readings_open = open;
  // The results and mesh are tested again before the export runs; run_command's result is
  // discarded.
  if (export_requested && app.static_results && app.mesh) {
    (void)run_command(app, UserAction::Export, [&] {
      export_sensor_readings_csv(app, app.static_results->value, static_results_current(app));
    });
  }
}

void study_summary_window_step(CorvaneApp& app, ui::Context& ctx) {
  if (!app.study_summary_open) return;
  // Unlike the readings window, this one closes its flag when there is no study result.
  if (!app.study_results) {
    app.study_summary_open = false;
    return;
  }
  // The frame's copy of the study result: nothing changes it while the
  // window draws.
  const StudyResult& study = app.study_results->value;
  bool open = true, export_requested = false;
  ui::window(ctx,
             {.title = tr("Étude des configurations", "Configuration study"),
              .id = "study_window",
              .open = &open,
              .default_width = study_summary_default_width(study.sensor_names.size(), ctx.screen_rect().width()),
              .collapsible = true,
              .resizable = true,
              .fit_height = true},
             [&] { show_study_summary_window(ctx, study, export_requested); });
  app.study_summary_open = open;
  // The export reads the study result again through app, not the frame's reference.
  if (export_requested && app.study_results) {
    (void)run_command(app, UserAction::Export, [&] { export_study_csv(app, app.study_results->value); });
  }
}

void tradeoff_window_step(CorvaneApp& app, ui::Context& ctx) {
  if (!app.tradeoff_open) return;
  // Plot cells need a base row and at least one sensor, so the window closes without them.
  if (!app.study_results || app.study_results->value.sensor_names.empty() || app.study_results->value.rows.empty()) {
    app.tradeoff_open = false;
    return;
  }
  const StudyResult& study = app.study_results->value;
  // Read before drawing and written back after: the window body never changes the app's quantity
  // directly.
  const std::uint8_t shown = app.tradeoff_quantity;
  std::uint8_t chosen = shown;
  bool open = true, export_requested = false;
  const ui::Rect screen = ctx.screen_rect();
  const ui::Vec2 size = tradeoff_default_size({screen.width(), screen.height()});
  ui::window(ctx,
             {.title = tr("Compromis masse / capteurs", "Mass / sensor trade-off"),
              .id = "tradeoff_window",
              .open = &open,
              .default_width = size.x,
              .collapsible = true,
              .resizable = true,
              .default_height = size.y},
             [&] { show_tradeoff_window(ctx, study, shown, chosen, export_requested); });
  app.tradeoff_open = open;
  app.tradeoff_quantity = chosen;
  if (export_requested && app.study_results) {
    (void)run_command(app, UserAction::Export, [&] { export_study_page(app, app.study_results->value); });
  }
}

}  // namespace corvane
