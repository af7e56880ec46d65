/*
 * Builds the left results panel's per-frame view and draws it. summary_view always lists one card
 * per solved case. The reactions, sensor readings and critical segments are added only when the
 * results are current and hold the active case; fill_readouts supplies the readings and segments.
 * results_summary keeps a ReadoutCache in the context's memory, so these readouts are recomputed
 * only when the results stamp, case, mesh availability or sensors change. results_summary_view
 * passes no cache. Each drawn list records its click in a local and applies it after its loop, so
 * every row of a frame is drawn against the same view state.
 */
#include "app/panels/results_summary.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/jobs/model_stamp.h"
#include "app/panels/model_summary.h"
#include "app/panels/panel_layout.h"
#include "app/panels/result_rows.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/kit.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane {

// ------------------------------------------------------------ the view

std::vector<CriticalSegment> critical_segments(const Mesh& mesh, const CaseResult& result) {
  std::vector<CriticalSegment> out;
  for (const auto& [segment, elements] : mesh.segment_elements) {
    double stress = 0;
    // Starts at +infinity so any finite station lowers it. A segment with no stations also keeps 0
    // stress and is dropped below.
    double safety = std::numeric_limits<double>::infinity();
    for (const u64 e : elements) {
      // Element indices past the result's list and elements without a result are skipped rather
      // than read.
      if (e >= result.elements.size() || !result.elements[e]) continue;
      for (const Station& st : result.elements[e]->stations) {
        // Comparisons with NaN are false, so a NaN station never replaces the running maximum or
        // minimum.
        if (st.sigma_vm > stress) stress = st.sigma_vm;
        if (st.safety_factor < safety) safety = st.safety_factor;
      }
    }
    if (stress > 0) out.push_back({segment, stress, safety});
  }
  // Stable and descending. For example, segments 1, 2, 3 with stresses 40, 90, 40 come out as 2,
  // 1, 3, because equal stresses keep their iteration order.
  std::stable_sort(out.begin(), out.end(), [](const CriticalSegment& a, const CriticalSegment& b) {
    return a.max_von_mises > b.max_von_mises;
  });
  if (out.size() > kCriticalSegmentCount) out.resize(kCriticalSegmentCount);
  return out;
}

std::vector<SolvedCaseCard> solved_case_cards(const Model& model, const StaticResults& results,
                                              std::optional<u64> active_case) {
  std::vector<SolvedCaseCard> cards;
  // One card per solved case, in the iteration order of results.cases. Cases the model no longer
  // has still get a card.
  cards.reserve(results.cases.size());
  for (const auto& [id, result] : results.cases) {
    const auto c = model.cases.find(id);
    cards.push_back({id, c != model.cases.end() ? c->second.name : std::to_string(id), active_case == id,
                     result.max_von_mises, result.min_safety_factor});
  }
  return cards;
}

std::optional<std::string> more_reactions_text(std::size_t reactions) {
  // With 15 reactions, the text counts the 15 − kReactionRows rows not shown in the table.
  if (reactions <= kReactionRows) return std::nullopt;
  return fmt::format("… {} {}", reactions - kReactionRows, tr("autres", "more"));
}

namespace {

// The active case's sensor readings and critical segments, kept between
// frames while they cannot differ: same results and mesh (by their stamp),
// same case, same sensors.
struct ReadoutCache {
  // False until the first fill, so a freshly inserted cache never matches.
  bool valid = false;
  ModelStamp stamp;
  u64 case_id = 0;
  // Stored because without a mesh the readouts are empty. They must not be reused once a mesh
  // becomes available.
  bool with_mesh = false;
  std::vector<Sensor> sensors;
  std::vector<SensorReading> readings;
  std::vector<CriticalSegment> critical;
};

// Callers reach this only with static_results set, since the stamp below is read through it.
void fill_readouts(const CorvaneApp& app, u64 case_id, ResultsSummaryView& v, ReadoutCache* cache) {
  const CaseResult* result = current_case_result(app, case_id);
  const Mesh* mesh = current_mesh(app);
  const bool with_mesh = result && mesh;
  const ModelStamp stamp = app.static_results->stamp;
  // The sensors are compared by value, so editing any sensor's data forces a recomputation.
  if (cache && cache->valid && cache->stamp == stamp && cache->case_id == case_id && cache->with_mesh == with_mesh &&
      cache->sensors == app.model.sensors) {
    v.readings = cache->readings;
    v.critical = cache->critical;
    return;
  }
  if (with_mesh) {
    if (!app.model.sensors.empty()) v.readings = collect_sensor_readings(app.model, *mesh, *result);
    v.critical = critical_segments(*mesh, *result);
  }
  // Stored even when with_mesh is false, so the empty lists are reused until the mesh or stamp
  // changes.
  if (cache) *cache = {true, stamp, case_id, with_mesh, app.model.sensors, v.readings, v.critical};
}

ResultsSummaryView summary_view(const CorvaneApp& app, ReadoutCache* cache) {
  ResultsSummaryView v;
  if (!app.static_results) return v;
  const StaticResults& results = app.static_results->value;
  v.cards = solved_case_cards(app.model, results, app.view.active_case);
  // The cards are shown even for stale results. The per-case sections need current results and an
  // active case.
  if (!static_results_current(app) || !app.view.active_case) return v;
  const auto it = results.cases.find(*app.view.active_case);
  if (it == results.cases.end()) return v;
  v.active_details = true;
  v.reactions = it->second.reactions;
  fill_readouts(app, it->first, v, cache);
  return v;
}

}  // namespace

// No cache: every call recomputes the readings and critical segments.
ResultsSummaryView results_summary_view(const CorvaneApp& app) { return summary_view(app, nullptr); }

void choose_solved_case(ViewState& view, u64 case_id) { view.active_case = case_id; }

// Replaces the whole joint selection with this joint.
void select_sensor_joint(ViewState& view, u64 node) {
  view.selected_nodes = {node};
  view.selected_segments.clear();
}

// Replaces only the segment selection. selected_nodes is left as it is.
void select_critical_segment(ViewState& view, u64 segment) { view.selected_segments = {segment}; }

// ------------------------------------------------------------ drawing

namespace {

constexpr CardLook kCardLook{ui::role::card_fill, ui::role::border};
constexpr CardLook kActiveCardLook{ui::role::accent_tint, ui::role::accent};
// The one context-memory key shared by every results_summary call, so all draws of the panel share
// one cache.
constexpr const char* kCacheId = "corvane::results_summary::readouts";

void sensor_cards(CorvaneApp& app, ui::Context& ctx, const std::vector<SensorReading>& readings) {
  ui::rule_line(ctx);
  sensors_caption_row(ctx, app.sensor_readings_open);
  std::optional<u64> chosen;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    // Cards are identified by list position, not by sensor, so identity follows the row index.
    if (card(ctx, ui::WidgetId("sensor", i), kCardLook, [&] { sensor_reading_body(ctx, readings[i]); })) {
      chosen = readings[i].node;
    }
    ui::space(ctx, 3);
  }
  // When several cards report a click, the last one wins.
  if (chosen) select_sensor_joint(app.view, *chosen);
}

void critical_rows(CorvaneApp& app, ui::Context& ctx, const std::vector<CriticalSegment>& critical) {
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Segments critiques", "Critical segments"));
  std::optional<u64> chosen;
  for (const CriticalSegment& c : critical) {
    if (critical_segment_row(ctx, c.segment, c.max_von_mises, c.min_safety_factor, app.view.selected_segments)) {
      chosen = c.segment;
    }
  }
  if (chosen) select_critical_segment(app.view, *chosen);
}

void reactions_section(ui::Context& ctx, const std::vector<Reaction>& reactions) {
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Réactions", "Reactions"));
  reactions_table_rows(ctx, reactions);
  if (const auto more = more_reactions_text(reactions.size())) {
    ui::label(ctx, *more, {.size = 10.5f, .ink = ui::ink::role(ui::role::text, 115)});
  }
}

}  // namespace

void results_summary(CorvaneApp& app, ui::Context& ctx) {
  if (!app.static_results) return;
  // The first frame finds nothing: a default cache is inserted, then fetched again to get a
  // pointer to the stored copy.
  ReadoutCache* cache = ctx.memory_get<ReadoutCache>(kCacheId);
  if (!cache) {
    ctx.memory_insert(kCacheId, ReadoutCache{});
    cache = ctx.memory_get<ReadoutCache>(kCacheId);
  }
  const ResultsSummaryView v = summary_view(app, cache);

  ui::section_caption(ctx, tr("Cas résolus", "Solved cases"));
  std::optional<u64> chosen;
  for (const SolvedCaseCard& c : v.cards) {
    if (card(ctx, ui::WidgetId("solved_case", c.case_id), c.active ? kActiveCardLook : kCardLook,
             [&] { solved_case_body(ctx, c.name, c.active, c.max_von_mises, c.min_safety_factor); })) {
      chosen = c.case_id;
    }
    ui::space(ctx, 3);
  }
  // Applied after all cards are drawn, so this frame's cards and details still show the previous
  // active case. The new one appears on the next frame.
  if (chosen) choose_solved_case(app.view, *chosen);
  if (!v.active_details) return;
  if (!v.readings.empty()) sensor_cards(app, ctx, v.readings);
  if (!v.critical.empty()) critical_rows(app, ctx, v.critical);
  if (!v.reactions.empty()) reactions_section(ctx, v.reactions);
}

}  // namespace corvane
