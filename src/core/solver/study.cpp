/*
 * Runs the configuration study. Each bit mask over the first k configurations names one
 * combination. Its deactivated segments are added to every load case of a model copy before the
 * cases are solved. evaluate_combination turns one solve into a StudyRow of per-case entries, case
 * extremes and per-sensor extremes. run_study_parallel evaluates all 2^k masks, serially or across
 * workers, and run_configuration_study fills the shared StudyContext and the result headers.
 * During evaluation only the atomic started counter in the context changes.
 */
#include "core/solver/study.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/sections.h"
#include "core/solver/mod.h"

namespace corvane {

namespace {

// Shared by every evaluation of one study. The referenced model, mesh, case list and progress
// callback must outlive run_configuration_study.
struct StudyContext {
  const Model& model;
  const Mesh& mesh;
  const std::vector<u64>& case_ids;
  std::size_t k = 0;  // configurations taken
  std::size_t n = 1;  // combinations, 2^k
  std::vector<std::string> sensor_names;
  double base_mass = 0;
  // Diagonal of the model bounds, at least 1. A case whose largest displacement exceeds it is
  // treated as unsolved.
  double characteristic_size = 1;
  const ProgressFn& progress;
  std::atomic<std::size_t> started{0};
};

// For example, bounds from (0,0,0) to (3000,4000,0) give 5000, while a model without bounds or
// with a diagonal of 0.5 gives 1.
double characteristic_size(const Model& model) {
  const auto bounds = model_bounds(model);
  if (!bounds) return 1.0;
  const double diagonal = norm(bounds->max - bounds->min);
  return diagonal > 1.0 ? diagonal : 1.0;
}

StudyRow evaluate_combination(StudyContext& ctx, u32 mask) {
  // fetch_add gives each evaluation a distinct start number, so the reported fraction counts
  // starts rather than masks. The third evaluation to start out of 8 reports 0.25 and "combinaison
  // 3/8".
  const std::size_t s = ctx.started.fetch_add(1);
  if (ctx.progress) {
    ctx.progress(static_cast<float>(s) / static_cast<float>(ctx.n), fmt::format("combinaison {}/{}", s + 1, ctx.n));
  }

  std::set<u64> removed;
  std::string label;
  for (std::size_t i = 0; i < ctx.k; ++i) {
    // Bit i selects configuration i. Mask 5 (binary 101) joins configurations 0 and 2 and is
    // labelled with their names joined by " + ".
    if (!(mask & (u32{1} << i))) continue;
    const Configuration& c = ctx.model.configurations[i];
    removed.insert(c.deactivated.begin(), c.deactivated.end());
    if (!label.empty()) label += " + ";
    label += c.name;
  }

  // The copy keeps the revision, so the given mesh still belongs to it.
  Model copy = ctx.model;
  // The union of the selected sets goes into every load case's own deactivated set, so each case
  // sees the same removal.
  for (auto& [id, load_case] : copy.cases) load_case.deactivated.insert(removed.begin(), removed.end());
  // An empty progress function keeps the inner solve from reporting over the study's own progress.
  const StaticResults results = solve_cases(copy, ctx.mesh, ctx.case_ids, ProgressFn{});

  StudyRow row;
  row.label = label.empty() ? "Base" : label;
  // Mass is taken from the unmodified model with the removed segments excluded, so delta_mass
  // compares against the full model.
  row.mass = model_mass(ctx.model, removed);
  row.delta_mass = row.mass - ctx.base_mass;
  // Starts at infinity so that the first solved case sets it. It is reset to 0 after the loop if
  // no case was solved.
  row.min_safety_factor = std::numeric_limits<double>::infinity();
  for (const std::string& name : ctx.sensor_names) row.sensor_extremes.push_back(SensorExtreme{name});

  for (const u64 id : ctx.case_ids) {
    const auto known = ctx.model.cases.find(id);
    const std::string name = known != ctx.model.cases.end() ? known->second.name : fmt::format("cas {}", id);
    const auto solved = results.cases.find(id);
    // The case is unsolved when its result is missing, its largest displacement is not finite, or
    // that displacement exceeds the characteristic size. Its entry then keeps only the name, with
    // zeros.
    if (solved == results.cases.end() || !std::isfinite(solved->second.max_displacement) ||
        solved->second.max_displacement > ctx.characteristic_size) {
      row.cases.push_back(StudyCaseEntry{name});
      row.unsolved_cases.push_back(name);
      // The solver's non_finite_cases list is matched by case label, but the row records the case
      // by its name.
      const std::string label = case_label(ctx.model.cases, id);
      if (std::find(results.non_finite_cases.begin(), results.non_finite_cases.end(), label) !=
          results.non_finite_cases.end()) {
        row.non_finite_cases.push_back(name);
      }
      continue;
    }
    const CaseResult& r = solved->second;
    ++row.solved_count;
    StudyCaseEntry entry{name};
    read_sensors(ctx.model.sensors, ctx.mesh, r, entry.readings);
    entry.max_von_mises = r.max_von_mises;
    entry.max_displacement = r.max_displacement;
    entry.min_safety_factor = r.min_safety_factor;
    entry.solved = true;

    if (r.max_von_mises > row.max_von_mises) {
      row.max_von_mises = r.max_von_mises;
      row.max_von_mises_case = name;
    }
    if (r.max_displacement > row.max_displacement) {
      row.max_displacement = r.max_displacement;
      row.max_displacement_case = name;
    }
    if (r.min_safety_factor < row.min_safety_factor) {
      row.min_safety_factor = r.min_safety_factor;
      row.min_safety_factor_case = name;
    }
    // Readings follow the model's sensor order, as sensor_extremes does, so index j pairs them.
    // Strict comparisons keep the first case that reaches an extreme.
    for (std::size_t j = 0; j < row.sensor_extremes.size() && j < entry.readings.size(); ++j) {
      SensorExtreme& x = row.sensor_extremes[j];
      const SensorReading& reading = entry.readings[j];
      if (reading.displacement_norm > x.max_displacement) {
        x.max_displacement = reading.displacement_norm;
        x.max_displacement_case = name;
      }
      if (reading.max_von_mises > x.max_von_mises) {
        x.max_von_mises = reading.max_von_mises;
        x.max_von_mises_case = name;
      }
    }
    row.cases.push_back(std::move(entry));
  }
  if (!std::isfinite(row.min_safety_factor)) row.min_safety_factor = 0;
  row.deactivated = std::move(removed);
  row.mask = mask;
  return row;
}

std::vector<StudyRow> run_study_parallel(StudyContext& ctx) {
  std::vector<StudyRow> rows;
  u64 workers = 1;
  // The worker count is capped at the number of combinations. A single combination, or a
  // configured count below 2, runs serially.
  if (ctx.n > 1) workers = std::min<u64>(configured_thread_count(), ctx.n);
  if (workers < 2) {
    rows.reserve(ctx.n);
    for (std::size_t m = 0; m < ctx.n; ++m) rows.push_back(evaluate_combination(ctx, static_cast<u32>(m)));
    return rows;
  }
  // Slot m receives only mask m's row, so each row's position is independent of the order in which
  // evaluations finish.
  std::vector<std::optional<StudyRow>> slots(ctx.n);
  run_in_parallel(slots, workers, [&ctx](std::size_t m, std::optional<StudyRow>& slot) {
    slot = evaluate_combination(ctx, static_cast<u32>(m));  // the body of study_combination_worker
  });
  return collect_filled_slots(std::move(slots));
}

}  // namespace

// Sums area × length × density over the counted segments, then multiplies by 1000. A segment whose
// section or material identifier has no entry is skipped.
double model_mass(const Model& model, const std::set<u64>& excluded) {
  double tonnes = 0;
  for (const auto& [id, s] : model.segments) {
    if (s.disabled || s.rigid || excluded.count(id) || !s.section || !s.material) continue;
    const auto section = model.sections.find(*s.section);
    const auto material = model.materials.find(*s.material);
    if (section == model.sections.end() || material == model.materials.end()) continue;
    tonnes += section_properties(section->second.shape).a * segment_length(model, s) * material->second.density;
  }
  return tonnes * 1000;
}

StudyResult run_configuration_study(const Model& model, const Mesh& mesh, const std::vector<u64>& case_ids,
                                    const ProgressFn& progress) {
  // k is clamped to kMaxStudyConfigurations, so at most 2^12 = 4096 combinations are evaluated.
  StudyContext ctx{model, mesh, case_ids, std::min(model.configurations.size(), kMaxStudyConfigurations),
                   1, {}, 0, 1, progress};
  ctx.n = std::size_t{1} << ctx.k;
  ctx.base_mass = model_mass(model, {});
  ctx.characteristic_size = characteristic_size(model);
  for (const Sensor& s : model.sensors) ctx.sensor_names.push_back(s.name);

  StudyResult result;
  for (std::size_t i = 0; i < ctx.k; ++i) result.configuration_names.push_back(model.configurations[i].name);
  result.sensor_names = ctx.sensor_names;
  result.case_names = collect_case_names(model, case_ids);
  result.base_mass = ctx.base_mass;
  result.rows = run_study_parallel(ctx);
  if (progress) progress(1.0f, "terminé");
  return result;
}

}  // namespace corvane
