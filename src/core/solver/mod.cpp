/*
 * Solves a set of static load cases. solve_cases builds the element table, groups the known
 * requested cases by case_grouping_key, and solves each group with a single stiffness
 * factorisation shared by all its cases. The groups run either in order on the calling thread or
 * through run_in_parallel, with one set of buffers per worker. For each group, solve_group_with
 * checks supports and coordinate ranges, numbers the DOFs from the first case, then assembles and
 * factorises the stiffness. For each case it then builds the loads, solves, and recovers results,
 * recording unsolved cases with their reason. The file also parses CORVANE_THREADS and runs
 * indexed work over threads, passing back the first exception.
 */
#include "core/solver/mod.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <variant>

#include "core/case_key.h"
#include "core/utf8.h"
#include "core/solver/finite.h"
#include "core/solver/linsys.h"
#include "core/solver/loads.h"

namespace corvane {

namespace {

// Fixed-point text with a point and exactly `decimals` decimals; NaN, inf
// and -inf for values that are not finite.
std::string fixed(double v, int decimals) {
  // Non-finite values get fixed words here rather than whatever the formatter would print.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", v, decimals);
}

const LoadCase& group_case(const Model& model, u64 id) {
  const auto it = model.cases.find(id);
  // A case id missing from the model breaks an invariant; it is not skipped.
  solver_invariant(it != model.cases.end(), "grouped case in the model");
  return it->second;
}

// ------------------------------------------------------------ CORVANE_THREADS

// Decodes one UTF-8 sequence at text[i]; false when it is not valid UTF-8.
bool decode_utf8(std::string_view text, std::size_t& i, char32_t& cp) {
  // utf8_decode gives the sequence length, 0 for invalid bytes. On failure i does not move, and
  // the caller stops.
  const std::size_t len = utf8_decode(text, i, cp);
  i += len;
  return len != 0;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  // Covers tab to carriage return, the no-break spaces and the ideographic space, so a value
  // padded with any of them still parses.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ------------------------------------------------------------ the driver

// Progress of the groups: the fraction of grouped case identifiers done,
// scaled into [0.05, 1], in single precision.
struct ReportFraction {
  const std::atomic<u64>& done;
  u64 total;
  const ProgressFn& progress;

  void operator()(u64 position, const std::string& message) const {
    if (!progress) return;
    // done counts the cases of finished groups, and position is the index within the current
    // group. With 10 grouped cases, 4 done and position 2, the fraction is 6/10·0.95+0.05 = 0.62.
    const float sum = static_cast<float>(done.load() + position);
    progress(sum / static_cast<float>(total) * 0.95f + 0.05f, message);
  }
};

struct SolveContext {
  const Model& model;
  const Mesh& mesh;
  const ElementTable& elements;
  std::atomic<u64>& done;
  GroupReport report;
};

// The per-case vectors of one runner (the calling thread or one worker),
// kept from case to case and from group to group.
struct CaseBuffers {
  LoadVector loads;
  // x holds the free-DOF right-hand side and is overwritten in place by the solution. u receives
  // the expanded displacements.
  std::vector<double> x;  // right-hand side, then solution
  std::vector<double> u;
};

void solve_group_with(const Model& model, const Mesh& mesh, const ElementTable& elements,
                      const std::vector<u64>& case_ids, StaticResults& outcome, const GroupReport& report,
                      CaseBuffers& buffers);

StaticResults solve_one_group(const SolveContext& ctx, const std::vector<u64>& group, CaseBuffers& buffers) {
  StaticResults outcome;
  solve_group_with(ctx.model, ctx.mesh, ctx.elements, group, outcome, ctx.report, buffers);
  // done grows only once the whole group is finished; progress within a group comes from the
  // position.
  ctx.done.fetch_add(group.size());
  return outcome;
}

// The group's stiffness assembled straight into the factor's layout and
// factorised: the factor, or why there is none (a stiffness that is not
// positive definite, or one holding values that are not finite). The
// corrections of prescribed values come out on the way.
enum class GroupFactorFailure { NotPositiveDefinite, NotFinite };
std::variant<SparseCholesky, GroupFactorFailure> factorize_group(const Mesh& mesh, const ElementTable& elements,
                                                                 const std::vector<bool>& active, const DofMap& dofs,
                                                                 std::vector<RhsCorrection>& corrections) {
  std::optional<SymbolicCholesky> symbolic;
  {
    // The block ends the layout's life before the numeric factorisation starts.
    GroupLayout layout(mesh, active, dofs);
    symbolic = SymbolicCholesky::analyse(layout.pattern());
    // A failed analysis is reported like a factor that is not positive definite.
    if (!symbolic) return GroupFactorFailure::NotPositiveDefinite;
    corrections = layout.assemble(mesh, elements, active, dofs, symbolic->positions(), symbolic->values());
  }
  // Checked before factorize, which releases the values. This way non-finite stiffness is reported
  // as NotFinite, not as a failed pivot.
  for (const double v : symbolic->values()) {
    if (!std::isfinite(v)) return GroupFactorFailure::NotFinite;
  }
  std::optional<SparseCholesky> factor = symbolic->factorize();
  if (!factor) return GroupFactorFailure::NotPositiveDefinite;
  return std::move(*factor);
}

std::vector<StaticResults> run_case_groups_sequential(const SolveContext& ctx,
                                                      const std::vector<const std::vector<u64>*>& groups) {
  std::vector<StaticResults> outcomes;
  outcomes.reserve(groups.size());
  // One set of buffers serves every group in turn.
  CaseBuffers buffers;
  for (const auto* group : groups) outcomes.push_back(solve_one_group(ctx, *group, buffers));
  return outcomes;
}

}  // namespace

std::string case_label(const std::map<u64, LoadCase>& cases, u64 id) {
  const auto it = cases.find(id);
  // An unknown id is labelled by its number.
  return it != cases.end() ? it->second.name : std::to_string(id);
}

std::optional<u64> parse_thread_count(std::string_view text) {
  // The whole text is decoded first, so invalid UTF-8 anywhere rejects the value.
  std::vector<std::pair<std::size_t, char32_t>> points;  // byte offset, code point
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    char32_t cp = 0;
    if (!decode_utf8(text, i, cp)) return std::nullopt;
    points.emplace_back(at, cp);
  }
  // Whitespace is trimmed by code point, so multibyte spaces are removed too.
  std::size_t first = 0, last = points.size();
  while (first < last && is_white_space(points[first].second)) ++first;
  while (last > first && is_white_space(points[last - 1].second)) --last;
  if (first == last) return std::nullopt;
  const std::size_t begin = points[first].first;
  // end is the byte offset of the first trailing whitespace code point, or the end of the text.
  const std::size_t end = last < points.size() ? points[last].first : text.size();
  std::string_view digits = text.substr(begin, end - begin);
  // One leading '+' is allowed. A bare "+" then leaves nothing and is rejected; "-3" fails the
  // digit test.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  u64 value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const u64 d = static_cast<u64>(c - '0');
    // value·10+d fits only if value ≤ (max−d)/10 in integer division, so the test rejects exactly
    // the digits that would wrap.
    if (value > (~u64{0} - d) / 10) return std::nullopt;  // overflow
    value = value * 10 + d;
  }
  // Zero is rejected, so "0" falls back to the processor count.
  if (value == 0) return std::nullopt;
  return value;
}

u64 configured_thread_count() {
  if (const char* env = std::getenv("CORVANE_THREADS")) {
    if (const auto n = parse_thread_count(env)) return *n;
  }
  // hardware_concurrency may answer 0, which becomes 1.
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus > 0 ? cpus : 1;
}

namespace detail {

// Deals indices round-robin: worker w takes w, w+workers, and so on. With 7 items and 3 workers,
// worker 0 takes 0, 3 and 6.
void run_dealt(std::size_t count, u64 workers, const std::function<void(std::size_t)>& fill) {
  if (count == 0) return;
  // At least one worker, and never more workers than items.
  workers = std::clamp<u64>(workers, 1, count);
  // The sparse solver stays sequential for the whole run, so the parallelism comes from the
  // workers alone.
  SequentialSolverScope sequential;

  std::atomic<bool> stop{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  auto record = [&](std::exception_ptr e) {
    std::lock_guard lock(error_mutex);
    // Only the first exception is kept. The stop flag makes the other workers quit before their
    // next index, though a fill already running finishes.
    if (!error) error = std::move(e);
    stop.store(true);
  };
  auto worker = [&](u64 w) {
    try {
      for (std::size_t i = w; i < count; i += workers) {
        if (stop.load()) return;
        fill(i);
      }
    } catch (...) {
      record(std::current_exception());
    }
  };

  {
    std::vector<std::thread> threads;
    try {
      threads.reserve(workers);
      for (u64 w = 0; w < workers; ++w) threads.emplace_back(worker, w);
    } catch (...) {  // no thread or no memory for one: end with what started
      // Threads already started are still joined below; destroying a joinable std::thread would
      // call std::terminate.
      record(std::current_exception());
    }
    for (std::thread& t : threads) t.join();
  }
  // Rethrown only after every thread has been joined, so no worker still uses the locals.
  if (error) std::rethrow_exception(error);
}

}  // namespace detail

void solve_case_group(const Model& model, const Mesh& mesh, const ElementTable& elements,
                      const std::vector<u64>& case_ids, StaticResults& outcome, const GroupReport& report) {
  CaseBuffers buffers;
  solve_group_with(model, mesh, elements, case_ids, outcome, report, buffers);
}

namespace {

void solve_group_with(const Model& model, const Mesh& mesh, const ElementTable& elements,
                      const std::vector<u64>& case_ids, StaticResults& outcome, const GroupReport& report,
                      CaseBuffers& buffers) {
  solver_invariant(!case_ids.empty(), "non-empty case group");
  const LoadCase& first = group_case(model, case_ids.front());
  // The supports of the first case decide for the group: none means every case of the group is
  // reported as unsupported.
  if (first.supports.empty()) {
    for (const u64 id : case_ids) {
      std::string label = case_label(model.cases, id);
      outcome.messages.push_back(no_support_message(label));
      outcome.unsolved_cases.push_back(UnsolvedCase{std::move(label), CaseFailure::NoSupport});
    }
    return;
  }
  auto say = [&report](u64 position, const std::string& message) {
    if (report) report(position, message);
  };
  say(0, fmt::format("assemblage — {}", first.name));

  // A case that is not solved because a number would not be finite.
  auto not_finite = [&](u64 id) {
    std::string label = case_label(model.cases, id);
    outcome.messages.push_back(solver_error_message(solver_error::NonFinite{label}));
    outcome.unsolved_cases.push_back(UnsolvedCase{label, CaseFailure::NonFinite});
    outcome.non_finite_cases.push_back(std::move(label));
  };

  // The active mask and the DOF numbering come from the first case and are shared by every case of
  // the group.
  const std::vector<bool> active = active_element_mask(model, mesh, first);
  if (!active_coordinates_in_range(mesh, active)) {
    for (const u64 id : case_ids) not_finite(id);
    return;
  }
  const DofMap dofs = number_dofs(mesh, first, active);
  std::vector<RhsCorrection> corrections;
  std::optional<SparseCholesky> factor;
  // With no free DOF nothing is factorised, factor stays empty, and each case skips the solve.
  if (dofs.free_count > 0) {
    auto factored = factorize_group(mesh, elements, active, dofs, corrections);
    // A factorisation failure fails every case of the group with the same reason.
    if (const auto* failure = std::get_if<GroupFactorFailure>(&factored)) {
      for (const u64 id : case_ids) {
        if (*failure == GroupFactorFailure::NotFinite) {
          not_finite(id);
        } else {
          std::string label = case_label(model.cases, id);
          outcome.messages.push_back(solver_error_message(solver_error::Mechanism{label}));
          outcome.unsolved_cases.push_back(UnsolvedCase{std::move(label), CaseFailure::Mechanism});
        }
      }
      return;
    }
    factor.emplace(std::move(std::get<SparseCholesky>(factored)));
  }

  for (std::size_t position = 0; position < case_ids.size(); ++position) {
    const u64 id = case_ids[position];
    const LoadCase& load_case = group_case(model, id);
    say(position, fmt::format("résolution — {}", load_case.name));
    // Loads out of range are reported as not finite before anything is built.
    if (!case_loads_in_range(model, load_case)) {
      not_finite(id);
      continue;
    }

    build_load_vector(model, mesh, elements, active, load_case, buffers.loads);
    // Reduces the full load vector to the free DOFs, applying the corrections that assembly gave
    // for prescribed values.
    free_rhs(dofs, buffers.loads.f, corrections, buffers.x);
    // A block of one column, solved in place in buffers.x.
    if (factor) solve_factored_block(*factor, buffers.x, 1);
    expand_solution(dofs, buffers.x, buffers.u);

    CaseResult result =
        recover_case_results(model, mesh, elements, active, load_case, id, buffers.u, buffers.loads, dofs);
    // A result holding a non-finite number is dropped and the case is reported as not finite.
    if (!case_result_finite(result)) {
      not_finite(id);
      continue;
    }
    outcome.messages.push_back(fmt::format("Cas « {} » : OK ({} ddl libres, |u|max = {} mm, SF min = {})",
                                           load_case.name, dofs.free_count, fixed(result.max_displacement, 3),
                                           fixed(result.min_safety_factor, 2)));
    // A repeated id in the group overwrites its earlier result.
    outcome.cases.insert_or_assign(id, std::move(result));
  }
}

}  // namespace

StaticResults solve_cases(const Model& model, const Mesh& mesh, const std::vector<u64>& case_ids,
                          const ProgressFn& progress) {
  auto say = [&progress](float fraction, const std::string& message) {
    if (progress) progress(fraction, message);
  };
  StaticResults result;
  // A mesh from another model revision is refused before any work.
  if (mesh.revision != model.revision) {
    result.messages.push_back("Maillage périmé — recalculer le maillage avant le calcul.");
    return result;
  }

  say(0.02f, "préparation des éléments");
  auto built = build_element_table(model, mesh);
  if (!built) {
    const SolverError& error = built.error();
    // Only missing-section and missing-material errors name a segment.
    if (const auto* e = std::get_if<solver_error::NoSection>(&error)) result.error_segment = e->segment;
    if (const auto* e = std::get_if<solver_error::NoMaterial>(&error)) result.error_segment = e->segment;
    result.messages.push_back(preparation_error_message(error));
    return result;
  }
  const ElementTable& elements = built.value();

  // Groups by key, ordered byte by byte; identifiers in input order.
  std::map<std::string, std::vector<u64>> by_key;
  u64 grouped = 0;
  for (const u64 id : case_ids) {
    const auto it = model.cases.find(id);
    if (it == model.cases.end()) {
      result.messages.push_back(fmt::format("Cas {} inconnu — ignoré.", id));
      continue;
    }
    by_key[case_grouping_key(id, it->second)].push_back(id);
    // Only known ids count, once per occurrence.
    ++grouped;
  }
  std::vector<const std::vector<u64>*> groups;
  groups.reserve(by_key.size());
  // These pointers into by_key stay valid because the map is not changed afterwards.
  for (const auto& [key, ids] : by_key) groups.push_back(&ids);

  std::atomic<u64> done{0};
  // At least 1, so progress never divides by zero when no case was known.
  const u64 total = grouped > 0 ? grouped : 1;
  const SolveContext ctx{model, mesh, elements, done, ReportFraction{done, total, progress}};

  u64 workers = 1;
  // The worker count is capped by the number of groups; a single group runs on the calling thread.
  if (groups.size() >= 2) workers = std::min<u64>(configured_thread_count(), groups.size());
  std::vector<StaticResults> outcomes;
  if (workers < 2) {
    outcomes = run_case_groups_sequential(ctx, groups);
  } else {
    std::vector<std::optional<StaticResults>> slots(groups.size());
    std::vector<CaseBuffers> buffers(workers);  // slot i goes to worker i mod workers
    run_in_parallel(slots, workers, [&](std::size_t i, std::optional<StaticResults>& slot) {
      slot = solve_one_group(ctx, *groups[i], buffers[i % workers]);  // the body of case_group_worker
    });
    outcomes = collect_filled_slots(std::move(slots));
  }

  for (StaticResults& outcome : outcomes) {
    // Outcomes are merged in the order collected; a later case result with the same id replaces an
    // earlier one.
    for (auto& [id, case_result] : outcome.cases) result.cases.insert_or_assign(id, std::move(case_result));
    for (std::string& line : outcome.messages) result.messages.push_back(std::move(line));
    for (std::string& label : outcome.non_finite_cases) result.non_finite_cases.push_back(std::move(label));
    for (UnsolvedCase& unsolved : outcome.unsolved_cases) result.unsolved_cases.push_back(std::move(unsolved));
  }
  say(1.0f, "terminé");
  return result;
}

}  // namespace corvane
