#pragma once
// The linear static solve: a list of load cases in, one StaticResults out.
// Cases sharing supports and switched-off segments form a group with one
// assembly and one factorisation; groups run on worker threads. Also the
// parallel runner that the configuration study deals its combinations to.
//
// Faults: a broken invariant (SolverFault), memory exhaustion
// (std::bad_alloc, also from the sparse factorisation) or any other
// exception raised while solving ends the call without a result: every
// worker is joined, the solver's parallelism is restored, and the first
// exception is rethrown to the caller, whose job then ends interrupted.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"
#include "core/solver/errors.h"
#include "core/solver/recovery.h"

namespace corvane {

// Solves the listed load cases (order and repetitions kept). Refusals and
// per-case outcomes are French lines of `messages`; only solved cases are in
// `cases`. Progress goes to `progress`, possibly from several threads.
StaticResults solve_cases(const Model& model, const Mesh& mesh, const std::vector<u64>& case_ids,
                          const ProgressFn& progress);

// Progress inside one group: the case's position in the group and a step text.
using GroupReport = std::function<void(u64 position, const std::string& message)>;

// Solves one group of cases with equal grouping keys, appending to the
// outcome's messages and cases. The identifiers must be non-empty and all
// name cases of the model.
void solve_case_group(const Model& model, const Mesh& mesh, const ElementTable& elements,
                      const std::vector<u64>& case_ids, StaticResults& outcome, const GroupReport& report);

// The case's name, or the identifier in decimal when there is no such case.
std::string case_label(const std::map<u64, LoadCase>& cases, u64 id);

// ------------------------------------------------------------ worker threads

// The CORVANE_THREADS rule: valid UTF-8, Unicode white space trimmed, an
// optional "+" then decimal digits fitting 64 bits, above 0. Anything else
// gives nothing.
std::optional<u64> parse_thread_count(std::string_view text);

// CORVANE_THREADS when it parses, else the number of logical processors
// (1 when the system cannot tell).
u64 configured_thread_count();

namespace detail {
// Runs fill(i) for every i below count on `workers` threads: slot i goes to
// worker i mod workers, each worker takes its slots in increasing order. The
// sparse solver runs sequentially meanwhile. When a fill throws, the other
// workers stop before their next slot, all are joined, and the first
// exception is rethrown.
void run_dealt(std::size_t count, u64 workers, const std::function<void(std::size_t)>& fill);
}  // namespace detail

// Deals the slots round-robin to `workers` scoped threads; body(i, slot)
// fills slot i. Each worker writes only its own slots.
template <class T, class Body>
void run_in_parallel(std::vector<std::optional<T>>& slots, u64 workers, Body&& body) {
  detail::run_dealt(slots.size(), workers, [&slots, &body](std::size_t i) { body(i, slots[i]); });
}

// The slot values in slot order; an empty slot is a broken invariant.
template <class T>
std::vector<T> collect_filled_slots(std::vector<std::optional<T>>&& slots) {
  std::vector<T> out;
  out.reserve(slots.size());
  for (std::optional<T>& slot : slots) {
    solver_invariant(slot.has_value(), "every slot filled");
    out.push_back(std::move(*slot));
  }
  return out;
}

}  // namespace corvane
