#include "app/jobs/intake.h"

#include <algorithm>
#include <new>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {

namespace {

constexpr auto kPollAgain = std::chrono::milliseconds(50);

bool english() { return ui_language() == 1; }

// The segment an analysis error names, when it names one.
std::optional<u64> named_segment(const SolverError& error) {
  if (const auto* e = std::get_if<solver_error::NoSection>(&error)) return e->segment;
  if (const auto* e = std::get_if<solver_error::NoMaterial>(&error)) return e->segment;
  return std::nullopt;
}

// The selection that shows the segment an analysis error names, when it
// still exists. A segment identifier of another project's model (an earlier
// epoch) means nothing in this one and selects nothing.
std::optional<std::set<u64>> named_segment_selection(const CorvaneApp& app, std::optional<u64> segment,
                                                     const ModelStamp& stamp) {
  if (!segment || stamp.epoch != app.model_epoch || !app.model.segments.contains(*segment)) return std::nullopt;
  return std::set<u64>{*segment};
}

// Selects it and makes it visible. Never throws.
void show_named_segment(CorvaneApp& app, std::optional<std::set<u64>>&& selection) noexcept {
  if (!selection) return;
  const u64 segment = *selection->begin();
  app.view.selected_segments = std::move(*selection);
  app.view.hidden_segments.erase(segment);
}

// The text of a job (UserAction::Solve, Study or Modal) that ended for want
// of memory: "Mémoire insuffisante : le calcul n'a pas abouti." / "Not
// enough memory: the solve did not complete.", in the error window followed
// by the sentence that the model and the history are unchanged (a job never
// changes them), in the status line without it.
std::string job_short_of_memory_text(UserAction job, bool with_unchanged = true) {
  const std::bad_alloc memory;
  return action_fault_text(job, &memory, with_unchanged);
}

// Polls one receiver: nothing yet → another frame in 50 ms; closed → the
// interrupted text, or, when its job ran out of memory, the job's memory
// message in the error window as a command's (`job` names it); a value of a
// project replaced since its job started (an earlier epoch) → dropped, with
// `dropped` in the status line; any other value → `take`, which prepares
// everything that allocates and returns what commits it. Each outcome is
// taken in as a user action of its own: the receiver and the progress
// record are released only when it completes, and a value whose intake
// fails goes back to its channel for the next frame (a closed channel stays
// closed).
template <class T, class Take>
void poll_receiver(CorvaneApp& app, ui::Context& ctx, std::optional<Stamped<OneShotReceiver<T>>>& rx, UserAction job,
                   std::string (*interrupted)(), std::string (*dropped)(), Take&& take) {
  if (!rx) return;
  ChannelPoll<T> poll = rx->value.try_receive();
  switch (poll.state) {
    case ChannelState::Empty:
      ctx.request_repaint_after(kPollAgain, "job running");
      return;
    case ChannelState::Closed:
      (void)run_user_action(app, UserAction::Command, [&] {
        std::optional<std::string> error;
        std::string text;
        if (poll.short_of_memory) {
          error = job_short_of_memory_text(job);
          text = job_short_of_memory_text(job, false);
        } else {
          text = interrupted();
        }
        rx.reset();
        app.progress.reset();
        app.status = std::move(text);
        if (error) app.error_text = std::move(error);
      });
      return;
    case ChannelState::Value: {
      const ModelStamp stamp = rx->stamp;
      const bool taken = run_user_action(app, UserAction::Command, [&] {
        if (stamp.epoch != app.model_epoch) {
          std::string text = dropped();
          rx.reset();
          app.progress.reset();
          app.status = std::move(text);
          if constexpr (std::is_same_v<T, StudyResult>) app.study_started.reset();
          return;
        }
        auto commit = take(*poll.value, stamp);
        rx.reset();
        app.progress.reset();
        commit();
      });
      if (!taken && rx) rx->value.put_back(std::move(*poll.value));
      if (!taken) ctx.request_repaint_after(kPollAgain, "job running");
      return;
    }
  }
}

// The English words of an analysis error whose cause the interface names in
// its own language; none for the modal analysis' own messages, which stay in
// French.
std::optional<std::string> english_analysis_text(const SolverError& error) {
  if (const auto* e = std::get_if<solver_error::NoSection>(&error)) {
    return fmt::format("Segment {} has no section assigned", e->segment);
  }
  if (const auto* e = std::get_if<solver_error::NoMaterial>(&error)) {
    return fmt::format("Segment {} has no material assigned", e->segment);
  }
  if (const auto* e = std::get_if<solver_error::Mechanism>(&error)) {
    return fmt::format(
        "Structure not properly restrained (mechanism) in case \"{}\" — check the supports and the deactivated "
        "segments",
        e->case_label);
  }
  if (std::holds_alternative<solver_error::MeshOutdated>(error)) {
    return std::string("The mesh does not match the model's revision");
  }
  const auto* e = std::get_if<solver_error::NonFinite>(&error);
  if (!e) return std::nullopt;
  if (e->modal) {
    return fmt::format(
        "Modal analysis: non-finite result (case \"{}\") — a coordinate, a section or a material is out of range.",
        e->case_label);
  }
  return fmt::format("Case \"{}\": non-finite result — a load or a coordinate is out of range.", e->case_label);
}

// The English words of the line a solve that solved nothing ends on (the
// solver writes its lines in French): the case skipped for want of
// supports, the mechanism, the error found while preparing the elements.
// None for a line it does not know.
std::optional<std::string> english_solve_line(const StaticResults& results, const std::string& line) {
  for (const UnsolvedCase& c : results.unsolved_cases) {
    if (c.reason == CaseFailure::NoSupport && line == no_support_message(c.label)) {
      return fmt::format("Case \"{}\": no support — skipped.", c.label);
    }
    const SolverError mechanism{solver_error::Mechanism{c.label}};
    if (c.reason == CaseFailure::Mechanism && line == solver_error_message(mechanism)) {
      return english_analysis_text(mechanism);
    }
  }
  if (const std::optional<u64> segment = results.error_segment) {
    for (const SolverError& error :
         {SolverError{solver_error::NoSection{*segment}}, SolverError{solver_error::NoMaterial{*segment}}}) {
      if (line == preparation_error_message(error)) return "Preparation error: " + *english_analysis_text(error);
    }
  }
  return std::nullopt;
}

// The cases of a solve that have no result, by reason (no support, then
// mechanism, then a result that is not finite): for each reason present,
// "{m} cas non résolus ({reason}) : « A », « B »", joined by " — ". Each
// reason names at most four cases; beyond that, three and how many more.
std::string unsolved_cases_text(const std::vector<UnsolvedCase>& unsolved) {
  constexpr std::size_t kNamedAtMost = 4;
  constexpr CaseFailure kOrder[] = {CaseFailure::NoSupport, CaseFailure::Mechanism, CaseFailure::NonFinite};
  const bool en = english();
  std::string text;
  for (const CaseFailure reason : kOrder) {
    std::vector<const std::string*> labels;
    for (const UnsolvedCase& c : unsolved) {
      if (c.reason == reason) labels.push_back(&c.label);
    }
    if (labels.empty()) continue;
    const std::size_t m = labels.size();
    std::string_view why;
    switch (reason) {
      case CaseFailure::NoSupport: why = tr("aucun appui", "no support"); break;
      case CaseFailure::Mechanism: why = tr("mécanisme", "mechanism"); break;
      case CaseFailure::NonFinite:
        why = tr("résultat non fini : une charge ou une coordonnée est hors d'échelle",
                 "non-finite result: a load or a coordinate is out of range");
        break;
    }
    if (!text.empty()) text += " — ";
    if (en) {
      text += fmt::format("{} unsolved case{} ({}): ", m, m == 1 ? "" : "s", why);
    } else {
      text += fmt::format("{} cas non résolu{} ({}) : ", m, m == 1 ? "" : "s", why);
    }
    const std::size_t named = m <= kNamedAtMost ? m : kNamedAtMost - 1;
    for (std::size_t i = 0; i < named; ++i) {
      if (i > 0) text += ", ";
      text += en ? fmt::format("\"{}\"", *labels[i]) : fmt::format("« {} »", *labels[i]);
    }
    if (named < m) text += en ? fmt::format(" and {} more", m - named) : fmt::format(" et {} autres", m - named);
  }
  return text;
}

// The text of a static case that was not solved because a number was not
// finite, in the interface language.
std::string non_finite_case_text(const std::string& label) {
  return analysis_error_text(SolverError{solver_error::NonFinite{label}});
}

}  // namespace

std::string analysis_error_text(const SolverError& error) {
  if (english()) {
    if (auto text = english_analysis_text(error)) return std::move(*text);
  }
  return solver_error_message(error);
}

std::string modal_interrupted_text() {
  return std::string(
      tr("L'analyse modale a échoué (thread interrompu).", "The modal analysis failed (thread interrupted)."));
}
std::string study_interrupted_text() {
  return std::string(tr("L'étude a échoué (thread interrompu).", "The study failed (thread interrupted)."));
}
std::string solve_interrupted_text() {
  return std::string(tr("Le calcul a échoué (thread interrompu).", "The solve failed (thread interrupted)."));
}

std::string modal_dropped_text() {
  return std::string(tr("Analyse modale terminée pour le projet précédent : résultats ignorés.",
                        "Modal analysis finished for the previous project: results dropped."));
}
std::string study_dropped_text() {
  return std::string(
      tr("Étude terminée pour le projet précédent : résultats ignorés.", "Study finished for the previous project: results dropped."));
}
std::string solve_dropped_text() {
  return std::string(tr("Calcul terminé pour le projet précédent : résultats ignorés.",
                        "Solve finished for the previous project: results dropped."));
}

namespace {

// ---- the three intakes, each in two halves: what allocates (reading the
// value only), then what commits (moves and flags, which cannot fail)

struct ModalIntake {
  std::string supports_label;
  std::string status;                                    // computed modes
  std::optional<std::string> error;                      // or the analysis error
  std::optional<std::set<u64>> selection;                // the segment it names
};

ModalIntake prepare_modal(const CorvaneApp& app, const ModalOutcome& outcome, const ModelStamp& stamp) {
  ModalIntake in;
  in.supports_label = tr("libre-libre", "free-free");
  if (app.modal_case) {
    if (const auto it = app.model.cases.find(*app.modal_case); it != app.model.cases.end()) {
      in.supports_label = it->second.name;
    }
  }
  if (outcome) {
    const std::size_t n = outcome->frequencies.size();
    in.status = english() ? fmt::format("Modal analysis: {} modes computed.", n)
                          : fmt::format("Analyse modale : {} modes calculés.", n);
    return in;
  }
  const SolverError& error = outcome.error();
  std::string text = analysis_error_text(error);
  in.selection = named_segment_selection(app, named_segment(error), stamp);
  if (in.selection) {
    text += "\n\n";
    text += tr("Le segment concerné est sélectionné dans la vue.", "The segment in question is selected in the view.");
  }
  in.error = std::move(text);
  return in;
}

void commit_modal(CorvaneApp& app, ModalIntake&& in, ModalOutcome&& outcome, const ModelStamp& stamp) noexcept {
  if (outcome) {
    ModalResult& result = *outcome;
    app.modal_generation += 1;
    ModalResults stored;
    stored.selected_mode = result.frequencies.empty() ? std::nullopt : std::optional<std::size_t>(0);
    stored.frequencies = std::move(result.frequencies);
    stored.shapes = std::move(result.shapes);
    stored.supports_label = std::move(in.supports_label);
    stored.stamp = stamp;
    app.modal_results = std::move(stored);
    app.status = std::move(in.status);
    return;
  }
  show_named_segment(app, std::move(in.selection));
  app.error_text = std::move(in.error);
}

struct StudyIntake {
  std::string status;
};

StudyIntake prepare_study(const CorvaneApp& app, const StudyResult& result,
                          std::chrono::steady_clock::time_point now) {
  // Rows with a case that did not solve for want of supports (a mechanism),
  // and rows with a case whose result was not finite: each named for its cause.
  const auto u = std::count_if(result.rows.begin(), result.rows.end(), [](const StudyRow& row) {
    return row.unsolved_cases.size() > row.non_finite_cases.size();
  });
  const auto v = std::count_if(result.rows.begin(), result.rows.end(),
                               [](const StudyRow& row) { return !row.non_finite_cases.empty(); });
  std::string elapsed;
  if (const auto& started = app.study_started) {
    const double t = std::max(0.0, std::chrono::duration<double>(now - *started).count());
    elapsed = fmt::format(" ({:.1f} s)", t);
  }
  std::string unsolved;
  if (u > 0) {
    unsolved += english() ? fmt::format(" — {} with unsolved cases (mechanism)", u)
                          : fmt::format(" — {} avec des cas non résolus (mécanisme)", u);
  }
  if (v > 0) {
    unsolved += english() ? fmt::format(" — {} with unsolved cases (non-finite result: a load or a coordinate is out "
                                        "of range)",
                                        v)
                          : fmt::format(" — {} avec des cas non résolus (résultat non fini : une charge ou une "
                                        "coordonnée est hors d'échelle)",
                                        v);
  }
  unsolved += '.';
  const std::size_t k = result.rows.size();
  return {english() ? fmt::format("Study finished: {} combinations{}{}", k, elapsed, unsolved)
                    : fmt::format("Étude terminée : {} combinaisons{}{}", k, elapsed, unsolved)};
}

void commit_study(CorvaneApp& app, StudyIntake&& in, StudyResult&& result, const ModelStamp& stamp) noexcept {
  app.study_started.reset();
  app.status = std::move(in.status);
  app.study_results = Stamped<StudyResult>{std::move(result), stamp};
  app.study_summary_open = true;
}

struct StaticIntake {
  std::string status;
  std::optional<std::set<u64>> selection;
};

StaticIntake prepare_static(const CorvaneApp& app, const StaticResults& results, const ModelStamp& stamp) {
  StaticIntake in;
  const std::size_t n = results.cases.size();
  const std::vector<std::string>& non_finite = results.non_finite_cases;
  if (n > 0) {
    // The cases that failed are never hidden behind the count of the others.
    if (results.unsolved_cases.empty()) {
      in.status = english() ? fmt::format("Solve finished: {} cases solved.", n)
                            : fmt::format("Calcul terminé : {} cas résolus.", n);
    } else {
      in.status = english() ? fmt::format("Solve finished: {} cases solved — {}.", n,
                                          unsolved_cases_text(results.unsolved_cases))
                            : fmt::format("Calcul terminé : {} cas résolus — {}.", n,
                                          unsolved_cases_text(results.unsolved_cases));
    }
    return in;
  }
  if (results.unsolved_cases.size() > 1) {
    // Several cases failed and none solved: each named with its reason, not
    // only the one whose message came last.
    in.status = english() ? fmt::format("Solve failed: {}.", unsolved_cases_text(results.unsolved_cases))
                          : fmt::format("Calcul échoué : {}.", unsolved_cases_text(results.unsolved_cases));
    return in;
  }
  std::string last = results.messages.empty() ? std::string() : results.messages.back();
  // The non-finite failure in the interface language (the other messages
  // of the analysis are French in both).
  if (!non_finite.empty() && last == solver_error_message(SolverError{solver_error::NonFinite{non_finite.back()}})) {
    last = non_finite_case_text(non_finite.back());
    // The other cases that failed so are counted, as beside solved ones.
    if (non_finite.size() > 1) last += fmt::format(" (+{})", non_finite.size() - 1);
  } else if (english()) {
    if (std::optional<std::string> line = english_solve_line(results, last)) last = std::move(*line);
  }
  in.status = english() ? fmt::format("Solve failed: {}", last) : fmt::format("Calcul échoué : {}", last);
  in.selection = named_segment_selection(app, results.error_segment, stamp);
  if (in.selection) in.status += tr(" (segment sélectionné dans la vue)", " (segment selected in the view)");
  return in;
}

void commit_static(CorvaneApp& app, StaticIntake&& in, StaticResults&& results, const ModelStamp& stamp) noexcept {
  // The stamp may have been carried to a new revision of the same model
  // while the job ran (a failed action taken back): the results belong to
  // the model copy of that stamp.
  for (auto& [id, result] : results.cases) result.revision = stamp.revision;
  app.status = std::move(in.status);
  show_named_segment(app, std::move(in.selection));
  show_static_results(app.view, results);
  app.static_results = Stamped<StaticResults>{std::move(results), stamp};
  if (app.results_mesh && app.results_mesh->stamp != stamp) app.results_mesh.reset();
}

}  // namespace

void take_job_results(CorvaneApp& app, ui::Context& ctx) {
  poll_receiver(app, ctx, app.modal_rx, UserAction::Modal, &modal_interrupted_text, &modal_dropped_text,
                [&](ModalOutcome& v, const ModelStamp& s) {
                  return [&app, &v, s, in = prepare_modal(app, v, s)]() mutable noexcept {
                    commit_modal(app, std::move(in), std::move(v), s);
                  };
                });
  poll_receiver(app, ctx, app.study_rx, UserAction::Study, &study_interrupted_text, &study_dropped_text,
                [&](StudyResult& v, const ModelStamp& s) {
                  return [&app, &v, s, in = prepare_study(app, v, std::chrono::steady_clock::now())]() mutable noexcept {
                    commit_study(app, std::move(in), std::move(v), s);
                  };
                });
  poll_receiver(app, ctx, app.solve_rx, UserAction::Solve, &solve_interrupted_text, &solve_dropped_text,
                [&](StaticResults& v, const ModelStamp& s) {
                  return [&app, &v, s, in = prepare_static(app, v, s)]() mutable noexcept {
                    commit_static(app, std::move(in), std::move(v), s);
                  };
                });
}

void take_modal_value(CorvaneApp& app, ModalOutcome outcome, const ModelStamp& stamp) {
  commit_modal(app, prepare_modal(app, outcome, stamp), std::move(outcome), stamp);
}

void take_study_value(CorvaneApp& app, StudyResult result, const ModelStamp& stamp,
                      std::chrono::steady_clock::time_point now) {
  commit_study(app, prepare_study(app, result, now), std::move(result), stamp);
}

void take_static_value(CorvaneApp& app, StaticResults results, const ModelStamp& stamp) {
  commit_static(app, prepare_static(app, results, stamp), std::move(results), stamp);
}

void show_static_results(ViewState& view, const StaticResults& results) {
  const std::size_t n = results.cases.size();
  if (!view.active_case || !results.cases.contains(*view.active_case)) {
    view.active_case = n > 0 ? std::optional<u64>(results.cases.begin()->first) : std::nullopt;
  }
  if (n > 0) {
    if (!is_result_mode(view.color_mode)) {
      view.previous_color_mode = view.color_mode;
      view.color_mode = ColorMode::VonMises;
    }
    view.results_mode = true;
  }
}

}  // namespace corvane
