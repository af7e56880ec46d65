/*
 * Checks how the results of background jobs enter the application state: modal analyses, static
 * solves and studies. take_modal_value, take_static_value and take_study_value write the status or
 * error text in the interface language, store the results with the stamp the job started under,
 * and select the segment an error names. take_job_results polls the three receivers of CorvaneApp:
 * it takes values, reports channels closed without a value, drops values stamped with an earlier
 * project, and asks for a repaint while a job runs. Small builders make fake results. Tables of
 * rows run each case on a fresh intake_app under a ScopedLanguage, where 0 gives French and 1
 * English.
 */
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/job_fixture.h"
#include "app/jobs/intake.h"
#include "app/state.h"
#include "support/measured.h"

namespace corvane {
namespace {

using test::ScopedLanguage;
using Clock = std::chrono::steady_clock;

// Mode i has the frequency 10 × (i + 1), so modes(3) gives 10, 20 and 30. Each shape has two
// entries, one for each of the two nodes of intake_app.
ModalResult modes(std::size_t n) {
  ModalResult r;
  for (std::size_t i = 0; i < n; ++i) {
    r.frequencies.push_back(10.0 * static_cast<double>(i + 1));
    r.shapes.push_back(std::vector<std::array<double, 6>>(2));
  }
  return r;
}

// Only case_id is set in each entry. The intake only counts the solved cases and chooses the case
// to show, so that is enough.
StaticResults solved(std::initializer_list<u64> ids) {
  StaticResults r;
  for (const u64 id : ids) r.cases[id].case_id = id;
  return r;
}

// Marks the odd rows 1, 3, … as unsolved with "Vent": study(16, 2) marks rows 1 and 3. It needs
// rows ≥ 2 × unsolved.
StudyResult study(std::size_t rows, std::size_t unsolved) {
  StudyResult r;
  r.rows.resize(rows);
  for (std::size_t i = 0; i < unsolved; ++i) r.rows[2 * i + 1].unsolved_cases = {"Vent"};
  return r;
}

// An application with cases 3, 4 and 5 ("Vent" is case 4), segments 11 and
// 12, in its first epoch.
CorvaneApp intake_app() {
  CorvaneApp app;
  app.model.nodes[1] = Node{{0, 0, 0}};
  app.model.nodes[2] = Node{{1000, 0, 0}};
  app.model.segments[11] = Segment{1, 2};
  app.model.segments[12] = Segment{2, 1};
  app.model.cases[3].name = "Poids";
  app.model.cases[4].name = "Vent";
  app.model.cases[5].name = "Neige";
  // next_id lies past the highest id in use, 12. The status "avant" lets the rows tell whether the
  // intake wrote a status at all.
  app.model.next_id = 13;
  app.model.revision = 7;
  raise_model_epoch(app);
  app.status = "avant";
  return app;
}

// arrange prepares the application, act makes the one intake call under test, and check holds the
// assertions. language is the value given to ScopedLanguage.
struct IntakeRow {
  const char* what;
  std::uint8_t language;
  std::function<void(CorvaneApp&)> arrange;
  std::function<void(CorvaneApp&)> act;
  std::function<void(const CorvaneApp&)> check;
};

TEST(ResultIntake, EdgeCases) {
  const Clock::time_point now = Clock::now();
  const auto nothing = [](CorvaneApp&) {};
  const IntakeRow rows[] = {
      {"modal, no mode", 0, nothing,
       [](CorvaneApp& a) { take_modal_value(a, modes(0), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Analyse modale : 0 modes calculés.");
         ASSERT_TRUE(a.modal_results);
         EXPECT_FALSE(a.modal_results->selected_mode);
         // modal_generation counts the modal results stored. It is 1 after one accepted value and
         // stays 0 when the value is an error.
         EXPECT_EQ(a.modal_generation, 1u);
       }},
      {"modal, three modes, English, supports of case 4", 1, [](CorvaneApp& a) { a.modal_case = 4; },
       [](CorvaneApp& a) { take_modal_value(a, modes(3), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Modal analysis: 3 modes computed.");
         ASSERT_TRUE(a.modal_results);
         // With at least one mode, the first is selected; with none, nothing is.
         EXPECT_EQ(a.modal_results->selected_mode, std::optional<std::size_t>(0));
         EXPECT_EQ(a.modal_results->frequencies, (std::vector<double>{10, 20, 30}));
         EXPECT_EQ(a.modal_results->shapes.size(), 3u);
         // supports_label is the name of modal_case, here case 4, "Vent". With no case, or a case
         // that no longer exists, it is the free-free label of the language.
         EXPECT_EQ(a.modal_results->supports_label, "Vent");
         EXPECT_EQ(a.modal_results->stamp, current_stamp(a));
       }},
      {"modal, case deleted while it ran", 0, [](CorvaneApp& a) { a.modal_case = 9; },
       [](CorvaneApp& a) { take_modal_value(a, modes(1), current_stamp(a)); },
       [](const CorvaneApp& a) { EXPECT_EQ(a.modal_results->supports_label, "libre-libre"); }},
      {"modal, free-free, English", 1, nothing,
       [](CorvaneApp& a) { take_modal_value(a, modes(1), current_stamp(a)); },
       [](const CorvaneApp& a) { EXPECT_EQ(a.modal_results->supports_label, "free-free"); }},
      {"modal NoMaterial on hidden segment 12", 0,
       [](CorvaneApp& a) {
         // The failing segment 12 is hidden and segment 11 is selected. The intake unhides 12,
         // makes it the only selection and adds a sentence to the error text, while the status and
         // the earlier modal results stay as they were.
         a.view.hidden_segments = {11, 12};
         a.view.selected_segments = {11};
         a.modal_results = ModalResults{0, {5.0}, {}, "Vent", current_stamp(a)};
       },
       [](CorvaneApp& a) { take_modal_value(a, fail(SolverError(solver_error::NoMaterial{12})), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.view.selected_segments, (std::set<u64>{12}));
         EXPECT_EQ(a.view.hidden_segments, (std::set<u64>{11}));
         EXPECT_EQ(a.error_text, solver_error_message(solver_error::NoMaterial{12}) +
                                     "\n\nLe segment concerné est sélectionné dans la vue.");
         EXPECT_EQ(a.status, "avant");
         EXPECT_EQ(a.modal_results->frequencies, (std::vector<double>{5.0}));  // kept
         EXPECT_EQ(a.modal_generation, 0u);
       }},
      {"modal NoSection on a segment that is gone, English", 1, nothing,
       [](CorvaneApp& a) { take_modal_value(a, fail(SolverError(solver_error::NoSection{40})), current_stamp(a)); },
       [](const CorvaneApp& a) {
         // Segment 40 is not in the model, so nothing is selected and no sentence about the view
         // is added.
         EXPECT_EQ(a.error_text, "Segment 40 has no section assigned");
         EXPECT_TRUE(a.view.selected_segments.empty());
       }},
      {"modal error naming a segment, English", 1, nothing,
       [](CorvaneApp& a) { take_modal_value(a, fail(SolverError(solver_error::NoSection{11})), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.error_text, "Segment 11 has no section assigned\n\nThe segment in question is selected in the view.");
       }},
      {"modal error of the previous project naming a segment", 0, nothing,
       [](CorvaneApp& a) {
         // A stamp one epoch back stands for the project that came before. Its error is still
         // shown, but segment 12 is not selected and no sentence is added.
         const ModelStamp previous{a.model_epoch - 1, a.model.revision};
         take_modal_value(a, fail(SolverError(solver_error::NoMaterial{12})), previous);
       },
       [](const CorvaneApp& a) {
         EXPECT_TRUE(a.view.selected_segments.empty());
         EXPECT_EQ(a.error_text, solver_error_message(solver_error::NoMaterial{12}));
       }},
      {"static, nothing solved, no message", 0, nothing,
       [](CorvaneApp& a) { take_static_value(a, StaticResults{}, current_stamp(a)); },
       [](const CorvaneApp& a) {
         // Empty results are still stored. The status is the failure prefix with nothing after it,
         // and neither an active case nor results mode is set.
         EXPECT_EQ(a.status, "Calcul échoué : ");
         ASSERT_TRUE(a.static_results);  // stored all the same
         EXPECT_TRUE(a.static_results->value.cases.empty());
         EXPECT_FALSE(a.view.active_case);
         EXPECT_FALSE(a.view.results_mode);
       }},
      {"static, nothing solved, segment 12 named", 0, [](CorvaneApp& a) { a.view.hidden_segments = {12}; },
       [](CorvaneApp& a) {
         StaticResults r;
         // Of the two messages, only the second reaches the status. The note about the view
         // follows because segment 12 exists and is now selected.
         r.messages = {"Préparation", "Section manquante pour le segment 12"};
         r.error_segment = 12;
         take_static_value(a, r, current_stamp(a));
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Calcul échoué : Section manquante pour le segment 12 (segment sélectionné dans la vue)");
         EXPECT_EQ(a.view.selected_segments, (std::set<u64>{12}));
         EXPECT_TRUE(a.view.hidden_segments.empty());
       }},
      {"static, nothing solved, English, segment gone", 1, nothing,
       [](CorvaneApp& a) {
         StaticResults r;
         r.messages = {"Section manquante pour le segment 40"};
         r.error_segment = 40;
         take_static_value(a, r, current_stamp(a));
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Solve failed: Section manquante pour le segment 40");
         EXPECT_TRUE(a.view.selected_segments.empty());
       }},
      {"static, 3 and 5 solved while 4 is shown", 0, [](CorvaneApp& a) { a.view.active_case = 4; },
       [](CorvaneApp& a) { take_static_value(a, solved({3, 5}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Calcul terminé : 2 cas résolus.");
         // The shown case 4 was not solved, so the view moves to case 3, the first one solved. In
         // the next row the shown case 5 was solved and stays.
         EXPECT_EQ(a.view.active_case, std::optional<u64>(3));
       }},
      {"static, 3 and 5 solved while 5 is shown, English", 1, [](CorvaneApp& a) { a.view.active_case = 5; },
       [](CorvaneApp& a) { take_static_value(a, solved({3, 5}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Solve finished: 2 cases solved.");
         EXPECT_EQ(a.view.active_case, std::optional<u64>(5));
       }},
      {"static, SafetyFactor kept", 0,
       [](CorvaneApp& a) {
         a.view.color_mode = ColorMode::SafetyFactor;
         a.view.previous_color_mode = ColorMode::BySection;
       },
       [](CorvaneApp& a) { take_static_value(a, solved({3}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         // SafetyFactor is a results colour and is kept. The next row shows that ByMaterial is
         // replaced by VonMises and saved as the previous mode.
         EXPECT_EQ(a.view.color_mode, ColorMode::SafetyFactor);
         EXPECT_EQ(a.view.previous_color_mode, ColorMode::BySection);
         EXPECT_TRUE(a.view.results_mode);
       }},
      {"static, ByMaterial becomes VonMises", 0, [](CorvaneApp& a) { a.view.color_mode = ColorMode::ByMaterial; },
       [](CorvaneApp& a) { take_static_value(a, solved({3}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.view.color_mode, ColorMode::VonMises);
         EXPECT_EQ(a.view.previous_color_mode, ColorMode::ByMaterial);
         EXPECT_TRUE(a.view.results_mode);
       }},
      {"study, 16 rows, 2 unsolved, started 12.34 s before", 0,
       [now](CorvaneApp& a) {
         // The duration is written with one decimal: 12.34 s shows as "12.3 s". study_started is
         // cleared and the summary opens.
         a.study_started = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(12.34));
       },
       [now](CorvaneApp& a) { take_study_value(a, study(16, 2), current_stamp(a), now); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Étude terminée : 16 combinaisons (12.3 s) — 2 avec des cas non résolus (mécanisme).");
         EXPECT_FALSE(a.study_started);
         EXPECT_TRUE(a.study_summary_open);
         ASSERT_TRUE(a.study_results);
         EXPECT_EQ(a.study_results->value.rows.size(), 16u);
         EXPECT_EQ(a.study_results->stamp, current_stamp(a));
       }},
      {"study, English, no start instant, all solved", 1, nothing,
       [now](CorvaneApp& a) { take_study_value(a, study(4, 0), current_stamp(a), now); },
       [](const CorvaneApp& a) { EXPECT_EQ(a.status, "Study finished: 4 combinations."); }},
      {"study, English, clock earlier than the start", 1,
       [now](CorvaneApp& a) { a.study_started = now + std::chrono::seconds(3); },
       [now](CorvaneApp& a) { take_study_value(a, study(2, 1), current_stamp(a), now); },
       [](const CorvaneApp& a) {
         // When the start lies after now, the duration shows as 0.0 s and never as a negative
         // number.
         EXPECT_EQ(a.status, "Study finished: 2 combinations (0.0 s) — 1 with unsolved cases (mechanism).");
       }},
      {"study, a case not finite in every row", 0, nothing,
       [now](CorvaneApp& a) {
         StudyResult r = study(2, 0);
         // A row whose unsolved case is also non-finite counts under the non-finite reason and not
         // as a mechanism.
         for (StudyRow& row : r.rows) row.unsolved_cases = row.non_finite_cases = {"Vent"};
         take_study_value(a, r, current_stamp(a), now);
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Étude terminée : 2 combinaisons — 2 avec des cas non résolus (résultat non fini : une "
                             "charge ou une coordonnée est hors d'échelle).");
       }},
      {"study, English, one row of each cause and one row of both", 1, nothing,
       [now](CorvaneApp& a) {
         // Rows 1 and 3 have a case that is unsolved but finite, so they count as mechanisms. Rows
         // 2 and 3 have a non-finite case. Row 3 therefore counts under both reasons, which gives
         // 2 and 2.
         StudyResult r = study(4, 0);
         r.rows[1].unsolved_cases = {"Neige"};
         r.rows[2].unsolved_cases = r.rows[2].non_finite_cases = {"Vent"};
         r.rows[3].unsolved_cases = {"Neige", "Vent"};
         r.rows[3].non_finite_cases = {"Vent"};
         take_study_value(a, r, current_stamp(a), now);
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Study finished: 4 combinations — 2 with unsolved cases (mechanism) — 2 with unsolved "
                             "cases (non-finite result: a load or a coordinate is out of range).");
       }},
  };
  // Every row starts from a new application under its own language guard, so no row sees what
  // another left behind.
  for (const IntakeRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedLanguage lang(row.language);
    CorvaneApp app = intake_app();
    row.arrange(app);
    row.act(app);
    row.check(app);
  }
}

// The tests that compare a status line whole with another run's mask its
// measured time: the study's lines of a quick and a slow study agree once
// masked, in either language, and what else they say still counts.
TEST(ResultIntake, StudyLinesOfOtherDurationsAgreeOnlyOnceTheTimeIsMasked) {
  // Gives the status line of a four-row study that took `seconds`, in the given language.
  const auto line = [](std::uint8_t language, double seconds, std::size_t unsolved) {
    ScopedLanguage lang(language);
    CorvaneApp app = intake_app();
    const Clock::time_point now = Clock::now();
    app.study_started = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    take_study_value(app, study(4, unsolved), current_stamp(app), now);
    return app.status;
  };
  for (const std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(language);
    // 0.04 s shows as "0.0" and 73.26 s as "73.3". The two lines differ but match once masked, and
    // the masked quick line no longer contains "0.0". A different number of unsolved rows must
    // still differ after masking.
    const std::string quick = line(language, 0.04, 1), slow = line(language, 73.26, 1);
    EXPECT_NE(quick, slow);
    EXPECT_EQ(test::mask_measured_times(quick), test::mask_measured_times(slow));
    EXPECT_EQ(test::mask_measured_times(quick).find("0.0"), std::string::npos) << quick;
    EXPECT_NE(test::mask_measured_times(quick), test::mask_measured_times(line(language, 0.04, 0)));
  }
  EXPECT_EQ(test::mask_measured_times(line(0, 12.34, 2)),
            "Étude terminée : 4 combinaisons (… s) — 2 avec des cas non résolus (mécanisme).");
}

// A case not solved because a number was not finite is a failure the status
// line names, in the interface language, also beside the cases that solved;
// the modal one goes to the error window the same way.
StaticResults with_non_finite(StaticResults r, std::initializer_list<const char*> labels) {
  // Each label adds three things the intake reads: its message, an entry in non_finite_cases, and
  // an UnsolvedCase marked NonFinite.
  for (const char* label : labels) {
    r.messages.push_back(solver_error_message(solver_error::NonFinite{label}));
    r.non_finite_cases.emplace_back(label);
    r.unsolved_cases.push_back(UnsolvedCase{label, CaseFailure::NonFinite});
  }
  return r;
}

TEST(ResultIntake, NonFiniteCasesAreFailuresInEitherLanguage) {
  const auto nothing = [](CorvaneApp&) {};
  const IntakeRow rows[] = {
      {"the only case", 0, nothing,
       [](CorvaneApp& a) { take_static_value(a, with_non_finite({}, {"Vent"}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         // When the only case fails, the status shows the case's own message after the failure
         // prefix, and results mode stays off because nothing was solved.
         EXPECT_EQ(a.status,
                   "Calcul échoué : Cas « Vent » : résultat non fini — une charge ou une coordonnée est hors d'échelle.");
         EXPECT_TRUE(a.static_results->value.cases.empty());
         EXPECT_FALSE(a.view.results_mode);
       }},
      {"the only case, English", 1, nothing,
       [](CorvaneApp& a) { take_static_value(a, with_non_finite({}, {"Vent"}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status, "Solve failed: Case \"Vent\": non-finite result — a load or a coordinate is out of range.");
       }},
      {"two cases, neither solved", 0, nothing,
       [](CorvaneApp& a) { take_static_value(a, with_non_finite({}, {"Vent", "Neige"}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         // With two failed cases and none solved, the status uses the grouped form, with a count,
         // the reason and the names in input order.
         EXPECT_EQ(a.status, "Calcul échoué : 2 cas non résolus (résultat non fini : une charge ou une coordonnée "
                             "est hors d'échelle) : « Vent », « Neige ».");
         EXPECT_TRUE(a.static_results->value.cases.empty());
       }},
      {"beside a solved case", 0, nothing,
       [](CorvaneApp& a) { take_static_value(a, with_non_finite(solved({3}), {"Vent"}), current_stamp(a)); },
       [](const CorvaneApp& a) {
         // The solved count is written "1 cas résolus", as the code words it. The solved case 3
         // becomes the shown case.
         EXPECT_EQ(a.status,
                   "Calcul terminé : 1 cas résolus — 1 cas non résolu (résultat non fini : une charge ou une "
                   "coordonnée est hors d'échelle) : « Vent ».");
         EXPECT_EQ(a.view.active_case, std::optional<u64>(3));
       }},
      {"two beside a solved case, English", 1, nothing,
       [](CorvaneApp& a) {
         take_static_value(a, with_non_finite(solved({3}), {"Vent", "Neige"}), current_stamp(a));
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status,
                   "Solve finished: 1 cases solved — 2 unsolved cases (non-finite result: a load or a coordinate is "
                   "out of range): \"Vent\", \"Neige\".");
       }},
      {"the only case a mechanism, in English", 1, nothing,
       [](CorvaneApp& a) {
         StaticResults r;
         r.messages.push_back(solver_error_message(solver_error::Mechanism{"Neige"}));
         r.unsolved_cases.push_back(UnsolvedCase{"Neige", CaseFailure::Mechanism});
         take_static_value(a, r, current_stamp(a));
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.status,
                   "Solve failed: Structure not properly restrained (mechanism) in case \"Neige\" — check the "
                   "supports and the deactivated segments");
       }},
      {"modal", 0, nothing,
       [](CorvaneApp& a) {
         take_modal_value(a, fail(SolverError(solver_error::NonFinite{"Vent", true})), current_stamp(a));
       },
       [](const CorvaneApp& a) {
         // A modal failure goes to error_text, and no modal results are stored.
         EXPECT_EQ(a.error_text, "Analyse modale : résultat non fini (cas « Vent ») — une coordonnée, une section ou "
                                 "un matériau est hors d'échelle.");
         EXPECT_FALSE(a.modal_results);
       }},
      {"modal, English", 1, nothing,
       [](CorvaneApp& a) {
         take_modal_value(a, fail(SolverError(solver_error::NonFinite{"libre-libre", true})), current_stamp(a));
       },
       [](const CorvaneApp& a) {
         EXPECT_EQ(a.error_text, "Modal analysis: non-finite result (case \"libre-libre\") — a coordinate, a section "
                                 "or a material is out of range.");
       }},
  };
  for (const IntakeRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedLanguage lang(row.language);
    CorvaneApp app = intake_app();
    row.arrange(app);
    row.act(app);
    row.check(app);
  }
}

// A solve in which some of the cases asked for failed says how many and
// which, with the reason, as the study does; each reason is one part, in the
// order no support, mechanism, non-finite, whatever the order of the cases.
StaticResults failing(StaticResults r, std::initializer_list<UnsolvedCase> cases) {
  // NoSupport has its message written out here, while the other reasons take theirs from
  // solver_error_message. A NonFinite case is also listed in non_finite_cases, as a solve would
  // list it.
  for (const UnsolvedCase& c : cases) {
    switch (c.reason) {
      case CaseFailure::NoSupport: r.messages.push_back("Cas « " + c.label + " » : aucun appui — ignoré."); break;
      case CaseFailure::Mechanism: r.messages.push_back(solver_error_message(solver_error::Mechanism{c.label})); break;
      case CaseFailure::NonFinite:
        r.messages.push_back(solver_error_message(solver_error::NonFinite{c.label}));
        r.non_finite_cases.push_back(c.label);
        break;
    }
    r.unsolved_cases.push_back(c);
  }
  return r;
}

// A solve stopped by an error found while it prepared the elements.
StaticResults preparation_failed(const SolverError& error) {
  StaticResults r;
  if (const auto* e = std::get_if<solver_error::NoSection>(&error)) r.error_segment = e->segment;
  if (const auto* e = std::get_if<solver_error::NoMaterial>(&error)) r.error_segment = e->segment;
  r.messages.push_back(preparation_error_message(error));
  return r;
}

TEST(ResultIntake, PartialSolveNamesTheFailedCasesInEitherLanguage) {
  constexpr auto none = CaseFailure::NoSupport;
  constexpr auto mechanism = CaseFailure::Mechanism;
  constexpr auto non_finite = CaseFailure::NonFinite;
  struct Row {
    const char* what;
    StaticResults results;
    std::string french, english;
  };
  // The rows fix the rules. Within the status, reasons come in the order no support, mechanism,
  // non-finite, whatever the input order, and the names under one reason keep their input order
  // ("Vent" before "Grue"). When every case fails and there is only one, its own message is shown.
  // Up to four names are listed; beyond that, three are named and the rest counted, so six become
  // "A", "B", "C" and 3 more.
  const Row rows[] = {
      {"all solved", solved({3, 5}), "Calcul terminé : 2 cas résolus.", "Solve finished: 2 cases solved."},
      {"one mechanism among two", failing(solved({3}), {{"Vent", mechanism}}),
       "Calcul terminé : 1 cas résolus — 1 cas non résolu (mécanisme) : « Vent ».",
       "Solve finished: 1 cases solved — 1 unsolved case (mechanism): \"Vent\"."},
      {"one without supports among two", failing(solved({3}), {{"Vent", none}}),
       "Calcul terminé : 1 cas résolus — 1 cas non résolu (aucun appui) : « Vent ».",
       "Solve finished: 1 cases solved — 1 unsolved case (no support): \"Vent\"."},
      {"several, with different reasons, beside a solved case",
       failing(solved({3}), {{"Séisme", non_finite}, {"Vent", mechanism}, {"Neige", none}, {"Grue", mechanism}}),
       "Calcul terminé : 1 cas résolus — 1 cas non résolu (aucun appui) : « Neige » — 2 cas non résolus (mécanisme) : "
       "« Vent », « Grue » — 1 cas non résolu (résultat non fini : une charge ou une coordonnée est hors d'échelle) : "
       "« Séisme ».",
       "Solve finished: 1 cases solved — 1 unsolved case (no support): \"Neige\" — 2 unsolved cases (mechanism): "
       "\"Vent\", \"Grue\" — 1 unsolved case (non-finite result: a load or a coordinate is out of range): "
       "\"Séisme\"."},
      {"all failed, for two reasons", failing({}, {{"Vent", mechanism}, {"Neige", none}}),
       "Calcul échoué : 1 cas non résolu (aucun appui) : « Neige » — 1 cas non résolu (mécanisme) : « Vent ».",
       "Solve failed: 1 unsolved case (no support): \"Neige\" — 1 unsolved case (mechanism): \"Vent\"."},
      {"all failed, one case: the analysis' own text", failing({}, {{"Vent", mechanism}}),
       "Calcul échoué : Structure mal contrainte (mécanisme) dans le cas « Vent » — vérifier les appuis et les "
       "segments désactivés",
       "Solve failed: Structure not properly restrained (mechanism) in case \"Vent\" — check the supports and the "
       "deactivated segments"},
      {"all failed, one case without supports", failing({}, {{"Neige", none}}),
       "Calcul échoué : Cas « Neige » : aucun appui — ignoré.", "Solve failed: Case \"Neige\": no support — skipped."},
      {"all failed, one case not finite", failing({}, {{"Séisme", non_finite}}),
       "Calcul échoué : Cas « Séisme » : résultat non fini — une charge ou une coordonnée est hors d'échelle.",
       "Solve failed: Case \"Séisme\": non-finite result — a load or a coordinate is out of range."},
      {"a segment without a section", preparation_failed(solver_error::NoSection{12}),
       "Calcul échoué : Erreur de préparation : Le segment 12 n'a pas de section affectée (segment sélectionné dans "
       "la vue)",
       "Solve failed: Preparation error: Segment 12 has no section assigned (segment selected in the view)"},
      {"a segment without a material", preparation_failed(solver_error::NoMaterial{12}),
       "Calcul échoué : Erreur de préparation : Le segment 12 n'a pas de matériau affecté (segment sélectionné dans "
       "la vue)",
       "Solve failed: Preparation error: Segment 12 has no material assigned (segment selected in the view)"},
      {"four of one reason: all named",
       failing(solved({3}), {{"A", mechanism}, {"B", mechanism}, {"C", mechanism}, {"D", mechanism}}),
       "Calcul terminé : 1 cas résolus — 4 cas non résolus (mécanisme) : « A », « B », « C », « D ».",
       "Solve finished: 1 cases solved — 4 unsolved cases (mechanism): \"A\", \"B\", \"C\", \"D\"."},
      {"many of one reason: three named and the count of the others",
       failing(solved({3}), {{"A", mechanism}, {"B", mechanism}, {"C", mechanism}, {"D", mechanism},
                             {"E", mechanism}, {"F", mechanism}, {"G", none}}),
       "Calcul terminé : 1 cas résolus — 1 cas non résolu (aucun appui) : « G » — 6 cas non résolus (mécanisme) : "
       "« A », « B », « C » et 3 autres.",
       "Solve finished: 1 cases solved — 1 unsolved case (no support): \"G\" — 6 unsolved cases (mechanism): "
       "\"A\", \"B\", \"C\" and 3 more."},
  };
  for (const Row& row : rows) {
    for (const std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}}) {
      SCOPED_TRACE(std::string(row.what) + (language == 1 ? ", English" : ""));
      ScopedLanguage lang(language);
      CorvaneApp app = intake_app();
      take_static_value(app, row.results, current_stamp(app));
      EXPECT_EQ(app.status, language == 1 ? row.english : row.french);
      // The results are kept whole: the solved cases shown, the failed ones
      // with them.
      ASSERT_TRUE(app.static_results);
      // Failed cases stay in the stored results next to the solved ones. Results mode turns on
      // only when at least one case was solved.
      EXPECT_EQ(app.static_results->value.unsolved_cases, row.results.unsolved_cases);
      EXPECT_EQ(app.view.results_mode, !row.results.cases.empty());
    }
  }
}

// ------------------------------------------------------------ polling

template <class T>
OneShotSender<T> running(std::optional<Stamped<OneShotReceiver<T>>>& slot, const ModelStamp& stamp) {
  // Puts the new receiver, with its stamp, in the application's slot as a running job and hands
  // back the sender. A caller that drops the sender at once leaves a channel closed without a
  // value.
  auto [tx, rx] = one_shot_channel<T>();
  slot = Stamped<OneShotReceiver<T>>{std::move(rx), stamp};
  return std::move(tx);
}

TEST(ResultIntake, JobsEndedWithoutAValue) {
  struct Row {
    const char* what;
    std::uint8_t language;
    void (*close)(CorvaneApp&);
    const char* status;
  };
  const Row rows[] = {
      {"modal", 0, [](CorvaneApp& a) { (void)running(a.modal_rx, {}); }, "L'analyse modale a échoué (thread interrompu)."},
      {"study", 0, [](CorvaneApp& a) { (void)running(a.study_rx, {}); }, "L'étude a échoué (thread interrompu)."},
      {"static", 0, [](CorvaneApp& a) { (void)running(a.solve_rx, {}); }, "Le calcul a échoué (thread interrompu)."},
      {"modal, English", 1, [](CorvaneApp& a) { (void)running(a.modal_rx, {}); },
       "The modal analysis failed (thread interrupted)."},
      {"study, English", 1, [](CorvaneApp& a) { (void)running(a.study_rx, {}); }, "The study failed (thread interrupted)."},
      {"static, English", 1, [](CorvaneApp& a) { (void)running(a.solve_rx, {}); }, "The solve failed (thread interrupted)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScopedLanguage lang(r.language);
    CorvaneApp app = intake_app();
    ui::Context ctx;
    const auto started = Clock::now();
    // The start instant, the earlier modal results and the progress are set beforehand, so the
    // test sees what a channel closed without a value clears and what it keeps.
    app.study_started = started;
    app.modal_results = ModalResults{0, {5.0}, {}, "Vent", {}};
    (void)new_progress(app);
    r.close(app);  // the sending end is dropped at once
    take_job_results(app, ctx);
    EXPECT_EQ(app.status, r.status);
    EXPECT_FALSE(app.progress);
    EXPECT_FALSE(app.solve_rx || app.study_rx || app.modal_rx);
    EXPECT_EQ(app.study_started, std::optional<Clock::time_point>(started));  // stays set
    EXPECT_EQ(app.modal_results->frequencies, (std::vector<double>{5.0}));  // previous results stay
    // Once no job runs, no repaint is asked for.
    EXPECT_FALSE(ctx.repaint_deadline());
  }
}

TEST(ResultIntake, ValuesOfAReplacedProjectAreDroppedOnArrival) {
  struct Row {
    const char* what;
    std::uint8_t language;
    void (*send)(CorvaneApp&, const ModelStamp&);
    const char* status;
  };
  const Row rows[] = {
      {"modal", 0, [](CorvaneApp& a, const ModelStamp& s) { ASSERT_TRUE(running(a.modal_rx, s).send(modes(2))); },
       "Analyse modale terminée pour le projet précédent : résultats ignorés."},
      {"modal error naming a segment, English", 1,
       [](CorvaneApp& a, const ModelStamp& s) {
         ASSERT_TRUE(running(a.modal_rx, s).send(fail(SolverError(solver_error::NoMaterial{12}))));
       },
       "Modal analysis finished for the previous project: results dropped."},
      {"study", 0, [](CorvaneApp& a, const ModelStamp& s) { ASSERT_TRUE(running(a.study_rx, s).send(study(4, 1))); },
       "Étude terminée pour le projet précédent : résultats ignorés."},
      {"study, English", 1,
       [](CorvaneApp& a, const ModelStamp& s) { ASSERT_TRUE(running(a.study_rx, s).send(study(4, 0))); },
       "Study finished for the previous project: results dropped."},
      {"static", 0, [](CorvaneApp& a, const ModelStamp& s) { ASSERT_TRUE(running(a.solve_rx, s).send(solved({3, 4}))); },
       "Calcul terminé pour le projet précédent : résultats ignorés."},
      {"static, English", 1,
       [](CorvaneApp& a, const ModelStamp& s) { ASSERT_TRUE(running(a.solve_rx, s).send(solved({3}))); },
       "Solve finished for the previous project: results dropped."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScopedLanguage lang(r.language);
    CorvaneApp app = intake_app();
    ui::Context ctx;
    // The job started on the previous project, whose revision the new one
    // happens to have too.
    const ModelStamp previous{app.model_epoch - 1, app.model.revision};
    // Every row sets a start instant. Only the study rows lose it when their value is dropped.
    app.study_started = Clock::now();
    (void)new_progress(app);
    r.send(app, previous);
    take_job_results(app, ctx);
    EXPECT_EQ(app.status, r.status);
    EXPECT_FALSE(app.modal_results || app.study_results || app.static_results) << "nothing stored";
    EXPECT_FALSE(app.error_text);
    EXPECT_TRUE(app.view.selected_segments.empty());
    EXPECT_FALSE(app.view.active_case);
    EXPECT_FALSE(app.view.results_mode);
    EXPECT_FALSE(app.study_summary_open);
    EXPECT_EQ(app.modal_generation, 0u);
    EXPECT_FALSE(app.progress);
    EXPECT_FALSE(app.solve_rx || app.study_rx || app.modal_rx);
    // rfind("study", 0) is 0 only when the row's name begins with "study".
    EXPECT_EQ(app.study_started.has_value(), std::string(r.what).rfind("study", 0) != 0)
        << "a dropped study's start time goes with it";
  }
}

TEST(ResultIntake, RunningJobsAskForAFrameIn50ms) {
  CorvaneApp app = intake_app();
  ui::Context ctx;
  take_job_results(app, ctx);
  EXPECT_FALSE(ctx.repaint_deadline());  // no job: nothing asked

  // The channel has no value yet, so the receiver, the progress and the status all stay. The
  // intake asks for a frame 50 ms after the call, which puts the deadline between before + 50 ms
  // and now + 50 ms.
  auto tx = running(app.solve_rx, current_stamp(app));
  const ProgressHandle shown = new_progress(app);
  const auto before = Clock::now();
  take_job_results(app, ctx);
  const auto deadline = ctx.repaint_deadline();
  ASSERT_TRUE(deadline);
  EXPECT_GE(*deadline, before + std::chrono::milliseconds(50));
  EXPECT_LE(*deadline, Clock::now() + std::chrono::milliseconds(50));
  EXPECT_TRUE(app.solve_rx);
  EXPECT_EQ(app.progress, shown);
  EXPECT_EQ(app.status, "avant");
}

TEST(ResultIntake, StudyAndStaticInOneFrameEndWithTheStaticText) {
  CorvaneApp app = intake_app();
  ui::Context ctx;
  const ModelStamp stamp = current_stamp(app);
  auto study_tx = running(app.study_rx, stamp);
  auto solve_tx = running(app.solve_rx, stamp);
  (void)new_progress(app);
  // Both channels hold a value when the frame polls. Both results are stored, and the status is
  // the static one, so the static value is taken after the study.
  ASSERT_TRUE(study_tx.send(study(2, 0)));
  ASSERT_TRUE(solve_tx.send(solved({3})));
  take_job_results(app, ctx);
  EXPECT_EQ(app.status, "Calcul terminé : 1 cas résolus.");
  ASSERT_TRUE(app.study_results);
  ASSERT_TRUE(app.static_results);
  EXPECT_EQ(app.static_results->stamp, stamp);
  EXPECT_TRUE(app.study_summary_open);
  EXPECT_FALSE(app.progress);
  EXPECT_FALSE(app.study_rx || app.solve_rx);
}

TEST(ResultIntake, ArrivingResultsKeepTheStampOfTheirStart) {
  CorvaneApp app = intake_app();
  ui::Context ctx;
  const ModelStamp started = current_stamp(app);
  auto tx = running(app.modal_rx, started);
  // The revision changes while the job runs. The results keep the stamp they started with and
  // count as a new generation, but they are not current: modal_results_current is false and
  // current_modal_results gives null.
  bump_revision(app.model);  // edited while the analysis ran
  ASSERT_TRUE(tx.send(modes(2)));
  take_job_results(app, ctx);
  ASSERT_TRUE(app.modal_results);
  EXPECT_EQ(app.modal_results->stamp, started);
  EXPECT_FALSE(modal_results_current(app));
  EXPECT_EQ(current_modal_results(app), nullptr);
  EXPECT_EQ(app.modal_generation, 1u);
}

}  // namespace
}  // namespace corvane
