// The static solve driver: refusals and their texts, grouping, message and
// progress order, the worker threads and their CORVANE_THREADS rule, and
// faults raised inside workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <set>

#include "core/solver/linsys.h"
#include "core/solver/mod.h"
#include "static_fixture.h"

namespace corvane {
namespace {

using namespace test;

// A beam in two elements between joints 3 and 4 and a second one from 4 to
// 5 (segments 6 and 7); each load case below fixes one end and loads 5.
struct Frame {
  // Joints are added in order a, b, c, so a gets the lowest identifier and c the highest; the
  // grouping order checked further on relies on a sorting before c.
  Model m = round_model();
  u64 a = add_joint(m, {0, 0, 0});
  u64 b = add_joint(m, {1000, 0, 0});
  u64 c = add_joint(m, {1000, 800, 0});
  // The 2 splits each segment into two elements. The mesh then has the three joints plus one
  // interior node per segment, 5 nodes and 30 DOFs in all.
  u64 s1 = add_beam(m, a, b, 2);
  u64 s2 = add_beam(m, b, c, 2);

  // Adds a new case fully fixed at `joint` with a single vertical nodal force at c (−1000 N unless
  // given) and returns its identifier. Each call makes another case, even with the same arguments,
  // and `name` is the text the driver's messages quote.
  u64 case_fixed_at(u64 joint, const std::string& name, double load = -1000) {
    LoadCase lc;
    lc.name = name;
    lc.supports = {fixed(joint)};
    lc.loads = {load::NodalForce{c, {0, 0, load}}};
    return put_case(m, lc);
  }
};

// Drops the fractions and threads and keeps only the messages in call order, so a test can compare
// or count the steps reported.
std::vector<std::string> progress_texts(const ProgressLog& log) {
  std::vector<std::string> out;
  for (const auto& c : log.calls) out.push_back(c.message);
  return out;
}

TEST(SolveDriver, RefusalTexts) {
  const std::string mechanism =
      "Structure mal contrainte (mécanisme) dans le cas « Rotule » — vérifier les appuis et les segments désactivés";
  {
    SCOPED_TRACE("stale mesh: nothing solved, no progress");
    Frame f;
    const u64 id = f.case_fixed_at(f.a, "A");
    const Mesh mesh = mesh_of(f.m);
    // Raising the revision after meshing makes the mesh stale. The driver refuses before its first
    // progress call and blames no segment.
    ++f.m.revision;
    ProgressLog log;
    const StaticResults r = solve_cases(f.m, mesh, {id}, log.fn());
    EXPECT_EQ(r.messages, std::vector<std::string>{"Maillage périmé — recalculer le maillage avant le calcul."});
    EXPECT_TRUE(r.cases.empty());
    EXPECT_FALSE(r.error_segment);
    EXPECT_TRUE(log.calls.empty());
  }
  // Each pass leaves s2 without either its section or its material, so element preparation fails
  // on that segment.
  for (const bool section : {true, false}) {
    SCOPED_TRACE(section ? "no section, even for unknown cases only" : "no material");
    Frame f;
    if (section) {
      f.m.segments[f.s2].section.reset();
    } else {
      f.m.segments[f.s2].material.reset();
    }
    const u64 id = f.case_fixed_at(f.a, "A");
    const Mesh mesh = mesh_of(f.m);
    ProgressLog log;
    // With a missing section only the unknown identifier 999 is asked for, yet the preparation
    // error still comes and no "inconnu" message does. Elements are therefore prepared before case
    // identifiers are looked at, and the failure ends the call there.
    const StaticResults r = solve_cases(f.m, mesh, section ? std::vector<u64>{999} : std::vector<u64>{id}, log.fn());
    EXPECT_EQ(r.error_segment, f.s2);
    const std::string what = section ? "n'a pas de section affectée" : "n'a pas de matériau affecté";
    EXPECT_EQ(r.messages, std::vector<std::string>{"Erreur de préparation : Le segment " + std::to_string(f.s2) + " " +
                                                   what});
    EXPECT_TRUE(r.cases.empty());
    // Progress stops after the preparation step: a failed preparation never reports "terminé".
    EXPECT_EQ(progress_texts(log), std::vector<std::string>{"préparation des éléments"});
  }
  {
    SCOPED_TRACE("unknown, no support and mechanism, each in its place");
    Frame f;
    // Fixed at a, the frame leaves 30 − 6 = 24 free DOFs, the count the OK message quotes below.
    const u64 ok = f.case_fixed_at(f.a, "Bon");
    LoadCase none;
    none.name = "Libre";
    const u64 free_case = put_case(f.m, none);
    LoadCase pinned;
    pinned.name = "Rotule";
    // Only a's three translations are held and its rotations are left free, so the whole frame can
    // turn about a; the solver reports this as a mechanism after assembling.
    pinned.supports = {with_dofs(f.a, {{0, 0}, {1, 0}, {2, 0}})};
    const u64 pin = put_case(f.m, pinned);
    const Mesh mesh = mesh_of(f.m);
    ProgressLog log;
    // Unknown identifiers, a repeated unsupported case and a repeated pinned case are mixed in.
    // Every occurrence gets its own message rather than one per distinct case.
    const StaticResults r = solve_cases(f.m, mesh, {77, pin, free_case, ok, 78, free_case, pin}, log.fn());
    // Unknown ids first; then groups by key: "[]" (no supports) sorts
    // before "[{", and the pinned case's "0.0,0.0,0.0,null" after the fixed
    // one's "0.0,0.0,0.0,0.0".
    const std::vector<std::string> expected = {
        "Cas 77 inconnu — ignoré.",
        "Cas 78 inconnu — ignoré.",
        "Cas « Libre » : aucun appui — ignoré.",
        "Cas « Libre » : aucun appui — ignoré.",
        "Cas « Bon » : OK (24 ddl libres, |u|max = ",  // a prefix
        mechanism,
        mechanism,
    };
    ASSERT_EQ(r.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The OK line goes on with the measured |u|max and later figures, so only its start is
      // checked.
      if (i == 4) {
        EXPECT_EQ(r.messages[i].rfind(expected[i], 0), 0u) << r.messages[i];
      } else {
        EXPECT_EQ(r.messages[i], expected[i]) << i;
      }
    }
    // Refused cases leave no entry in `cases`, however often they are asked for.
    EXPECT_EQ(r.cases.size(), 1u);
    EXPECT_TRUE(r.cases.count(ok));
    // Each case asked for and not solved, with its reason, in message order
    // (an unknown identifier is no case of the model).
    const std::vector<UnsolvedCase> unsolved = {{"Libre", CaseFailure::NoSupport},
                                                {"Libre", CaseFailure::NoSupport},
                                                {"Rotule", CaseFailure::Mechanism},
                                                {"Rotule", CaseFailure::Mechanism}};
    EXPECT_EQ(r.unsolved_cases, unsolved);
    EXPECT_TRUE(r.non_finite_cases.empty());
    // No assembly for the group without supports; the mechanism's group was assembled.
    const auto texts = progress_texts(log);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "assemblage — Libre"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "assemblage — Rotule"), 1);
    // Even when every case after the first is refused, the run ends with "terminé" at fraction 1.
    EXPECT_EQ(texts.back(), "terminé");
    EXPECT_EQ(log.calls.back().fraction, 1.0f);
  }
}

// case_label gives a case's name when the identifier is in the model and the identifier's digits
// otherwise.
TEST(SolveDriver, MechanismAndNoSupportUseTheLabelOfEachIdentifier) {
  Frame f;
  LoadCase none;
  none.name = "Sans appui";
  const u64 id = put_case(f.m, none);
  const Mesh mesh = mesh_of(f.m);
  // An empty progress function is passed; the driver runs without reporting progress.
  const StaticResults r = solve_cases(f.m, mesh, {id}, {});
  EXPECT_EQ(r.messages, std::vector<std::string>{"Cas « Sans appui » : aucun appui — ignoré."});
  EXPECT_EQ(case_label(f.m.cases, id), "Sans appui");
  EXPECT_EQ(case_label(f.m.cases, 12345), "12345");
}

TEST(SolveDriver, GroupsRepeatsMessagesAndProgress) {
  // C1 and C2 share supports, C3 is fixed elsewhere: two groups, and C1
  // listed twice is solved twice.
  EnvGuard threads("CORVANE_THREADS", "1");
  Frame f;
  const u64 c1 = f.case_fixed_at(f.a, "C1", -100);
  const u64 c2 = f.case_fixed_at(f.a, "C2", -200);
  const u64 c3 = f.case_fixed_at(f.c, "C3", -300);
  ASSERT_LT(f.a, f.c);  // "node":3 sorts before "node":5
  const Mesh mesh = mesh_of(f.m);
  ProgressLog log;
  // With CORVANE_THREADS at 1 every group runs on the calling thread, so the order of the log
  // below is fixed.
  const StaticResults r = solve_cases(f.m, mesh, {c1, c3, c2, c1}, log.fn());

  // Messages follow the groups, not the request order. The group fixed at a (C1, C2, C1) comes
  // first and the group fixed at c (C3) comes last.
  ASSERT_EQ(r.messages.size(), 4u);
  EXPECT_EQ(r.messages[0].rfind("Cas « C1 » : OK", 0), 0u);
  EXPECT_EQ(r.messages[1].rfind("Cas « C2 » : OK", 0), 0u);
  EXPECT_EQ(r.messages[2].rfind("Cas « C1 » : OK", 0), 0u);
  EXPECT_EQ(r.messages[3].rfind("Cas « C3 » : OK", 0), 0u);
  EXPECT_EQ(r.cases.size(), 3u);

  // total = 4 identifiers; fraction (done + position) / total · 0.95 + 0.05.
  auto frac = [](float k) { return k / 4.0f * 0.95f + 0.05f; };
  // Assembly is reported once per group, at the fraction of the group's first identifier. Each
  // solve gets its own fraction. For example, the second C1 is the third identifier handled,
  // giving 2/4 · 0.95 + 0.05 = 0.525, and C3 is at 3/4 · 0.95 + 0.05 = 0.7625.
  const std::vector<std::pair<float, std::string>> expected = {
      {0.02f, "préparation des éléments"},
      {frac(0), "assemblage — C1"},
      {frac(0), "résolution — C1"},
      {frac(1), "résolution — C2"},
      {frac(2), "résolution — C1"},
      {frac(3), "assemblage — C3"},
      {frac(3), "résolution — C3"},
      {1.0f, "terminé"},
  };
  ASSERT_EQ(log.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.calls[i].fraction, expected[i].first) << i;
    EXPECT_EQ(log.calls[i].message, expected[i].second) << i;
  }
}

// An empty list gives results equal to a default StaticResults, yet preparation and "terminé" are
// still reported.
TEST(SolveDriver, EmptyAndUnknownOnlyLists) {
  Frame f;
  f.case_fixed_at(f.a, "A");
  const Mesh mesh = mesh_of(f.m);
  {
    ProgressLog log;
    const StaticResults r = solve_cases(f.m, mesh, {}, log.fn());
    EXPECT_EQ(r, StaticResults{});
    EXPECT_EQ(progress_texts(log), (std::vector<std::string>{"préparation des éléments", "terminé"}));
  }
  {
    ProgressLog log;
    // A list of unknown identifiers only gives one message per identifier and nothing solved, and
    // progress still ends at 1.
    const StaticResults r = solve_cases(f.m, mesh, {40, 41}, log.fn());
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Cas 40 inconnu — ignoré.", "Cas 41 inconnu — ignoré."}));
    EXPECT_TRUE(r.cases.empty());
    EXPECT_EQ(log.calls.back().fraction, 1.0f);
  }
}

// The same two supports listed in the other order give a different grouping key, so two assemblies
// are reported instead of one.
TEST(SolveDriver, SupportsInAnotherOrderMakeAnotherGroup) {
  Frame f;
  LoadCase one;
  one.name = "AB";
  one.supports = {fixed(f.a), fixed(f.c)};
  LoadCase two = one;
  two.name = "BA";
  two.supports = {fixed(f.c), fixed(f.a)};
  const u64 i1 = put_case(f.m, one), i2 = put_case(f.m, two);
  const Mesh mesh = mesh_of(f.m);
  ProgressLog log;
  const StaticResults r = solve_cases(f.m, mesh, {i1, i2}, log.fn());
  const auto texts = progress_texts(log);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("assemblage", 0) == 0; }),
            2);
  EXPECT_EQ(r.cases.size(), 2u);
}

// Here no DOF is left free, and the test checks that the driver still produces an OK result and
// reactions.
TEST(SolveDriver, EveryDofPrescribedSolvesWithoutFactorisation) {
  // One element held at both ends, its tip moved 1 mm down: the guided
  // Timoshenko beam needs F = 12EI / ((1 + Φ) L³), Φ = 12EI / (G·As·L²).
  const double l = 1000, ei = kE * 1e6;
  Model m = round_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {l, 0, 0});
  // A single element, so the mesh has just the two held nodes and the message must say "0 ddl
  // libres".
  add_beam(m, a, b, 1);
  LoadCase lc;
  lc.name = "Tout imposé";
  Support tip = fixed(b);
  // The tip stays fixed in every other DOF while its z translation is set to −1 mm, which the
  // message reports as |u|max = 1.000 mm.
  tip.dof[2] = -1.0;
  lc.supports = {fixed(a), tip};
  const u64 id = put_case(m, lc);
  const Mesh mesh = mesh_of(m);
  const StaticResults r = solve_cases(m, mesh, {id}, {});
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].rfind("Cas « Tout imposé » : OK (0 ddl libres, |u|max = 1.000 mm, SF min = ", 0), 0u)
      << r.messages[0];
  // The 1e6 and 500 are the bending inertia and shear area that section 1 gives in this fixture.
  const double phi = 12 * ei / (kG * 500 * l * l);
  const double force = 12 * ei / ((1 + phi) * l * l * l);
  const CaseResult& c = r.cases.at(id);
  // With no load applied, the two reactions balance: the moved tip is held with −F and the root
  // with +F.
  EXPECT_NEAR(c.reactions.at(1).force[2], -force, 1e-9);
  EXPECT_NEAR(c.reactions.at(0).force[2], force, 1e-9);
}

// ------------------------------------------------------------ threads

TEST(ThreadCount, ParsingTable) {
  // Each row pairs a CORVANE_THREADS text with the count parsed from it. Surrounding whitespace,
  // including non-ASCII spaces, and a single leading '+' are accepted. Zero, signs other than '+',
  // fractions, inner spaces, overflow and malformed UTF-8 give no count.
  const std::pair<std::string, std::optional<u64>> table[] = {
      {"+3", 3},
      {" 4 ", 4},
      {"\t12\n", 12},
      {"\xC2\xA0" "7\xE3\x80\x80", 7},  // no-break and ideographic spaces
      {"18446744073709551615", 18446744073709551615ull},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"four", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"++3", std::nullopt},
      {"3 4", std::nullopt},
      {"3.0", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"\xFF" "3", std::nullopt},      // not UTF-8
      {"\xD9\xA3", std::nullopt},      // Arabic-Indic three
      {"\xC2" "3", std::nullopt},      // cut-short sequence
  };
  // The text is printed between quotes so that whitespace cases can be told apart in a failure.
  for (const auto& [text, expected] : table) EXPECT_EQ(parse_thread_count(text), expected) << "'" << text << "'";
}

TEST(ThreadCount, FallsBackToTheProcessorCount) {
  // hardware_concurrency may return 0 when it cannot tell, so the expected fallback is at least 1.
  const u64 cpus = std::max(1u, std::thread::hardware_concurrency());
  for (const char* value : {"0", "-2", "four", ""}) {
    EnvGuard env("CORVANE_THREADS", value);
    EXPECT_EQ(configured_thread_count(), cpus) << value;
  }
  // An unset variable falls back exactly as an invalid one does.
  EnvGuard env("CORVANE_THREADS", std::nullopt);
  EXPECT_EQ(configured_thread_count(), cpus);
  EnvGuard set("CORVANE_THREADS", " 4 ");
  EXPECT_EQ(configured_thread_count(), 4u);
}

// Five cases, each fixed at another joint or with another segment off: five groups.
struct FiveGroups {
  // G1–G3 each fix another joint. G4 fixes a and c and loads b. G5 has G1's supports but switches
  // s2 off, so the deactivated set alone puts it in a group of its own.
  Frame f;
  std::vector<u64> ids;
  Mesh mesh;
  FiveGroups() {
    ids.push_back(f.case_fixed_at(f.a, "G1", -100));
    ids.push_back(f.case_fixed_at(f.b, "G2", -200));
    ids.push_back(f.case_fixed_at(f.c, "G3", -300));
    LoadCase both;
    both.name = "G4";
    both.supports = {fixed(f.a), fixed(f.c)};
    both.loads = {load::NodalForce{f.b, {0, 0, -400}}};
    ids.push_back(put_case(f.m, both));
    LoadCase half = both;
    half.name = "G5";
    half.supports = {fixed(f.a)};
    half.deactivated = {f.s2};
    ids.push_back(put_case(f.m, half));
    mesh = mesh_of(f.m);
  }
};

// Collects the threads other than the caller that reported progress, which is how the tests count
// started workers.
std::set<std::thread::id> worker_threads(const ProgressLog& log) {
  std::set<std::thread::id> ids;
  for (const auto& c : log.calls) {
    if (c.thread != std::this_thread::get_id()) ids.insert(c.thread);
  }
  return ids;
}

TEST(SolveThreads, WorkerCountFollowsTheVariableAndTheGroups) {
  FiveGroups g;
  struct Case {
    const char* threads;
    std::size_t groups;
    std::size_t workers;  // threads started
  };
  // The number of workers is the smaller of the setting and the group count, with none at all for
  // a setting of 1 or a single group. For example, "9" over 5 groups starts 5 workers, and "4"
  // over 1 group starts none.
  const Case cases[] = {{"+3", 5, 3}, {" 4 ", 5, 4}, {"9", 5, 5}, {"1", 5, 0}, {"4", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    EnvGuard env("CORVANE_THREADS", c.threads);
    ProgressLog log;
    const std::vector<u64> ids(g.ids.begin(), g.ids.begin() + c.groups);
    const StaticResults r = solve_cases(g.f.m, g.mesh, ids, log.fn());
    EXPECT_EQ(r.cases.size(), c.groups);
    EXPECT_EQ(worker_threads(log).size(), c.workers);
    // The first and last reports (preparation and "terminé") always come from the calling thread,
    // whatever the number of workers.
    EXPECT_EQ(log.calls.front().thread, std::this_thread::get_id());
    EXPECT_EQ(log.calls.back().thread, std::this_thread::get_id());
  }
}

TEST(SolveThreads, SolverRunsSequentiallyWhileWorkersRun) {
  FiveGroups g;
  const unsigned before = solver_parallelism();
  set_solver_parallelism(3);
  for (const char* threads : {"4", "1"}) {
    SCOPED_TRACE(threads);
    EnvGuard env("CORVANE_THREADS", threads);
    std::mutex mutex;
    std::set<unsigned> seen;
    // Solve reports may arrive from several workers at once, so the shared set is filled under a
    // mutex.
    solve_cases(g.f.m, g.mesh, g.ids, [&](float, const std::string& message) {
      if (message.rfind("résolution", 0) != 0) return;
      std::lock_guard lock(mutex);
      seen.insert(solver_parallelism());
    });
    // Workers: sequential; the one-thread path leaves the setting alone.
    EXPECT_EQ(seen, std::set<unsigned>{std::string(threads) == "1" ? 3u : 1u});
    EXPECT_EQ(solver_parallelism(), 3u);
  }
  // The parallelism is process-wide, so the value read at the start is restored for the following
  // tests.
  set_solver_parallelism(before);
}

TEST(SolveThreads, OneAndFourThreadsGiveIdenticalResults) {
  FiveGroups g;
  std::vector<u64> ids = g.ids;
  // Repeating G2 after G5 gives 6 identifiers and 6 messages but only 5 cases.
  ids.push_back(g.ids[1]);  // a repeat in the middle of the work
  StaticResults one, four;
  {
    EnvGuard env("CORVANE_THREADS", "1");
    one = solve_cases(g.f.m, g.mesh, ids, {});
  }
  {
    EnvGuard env("CORVANE_THREADS", "4");
    four = solve_cases(g.f.m, g.mesh, ids, {});
  }
  EXPECT_EQ(one.cases.size(), 5u);
  EXPECT_EQ(one.messages.size(), 6u);
  // operator== compares the full results, so splitting the work over four threads must not change
  // a single number or message.
  EXPECT_TRUE(one == four);
}

// ------------------------------------------------------------ faults

template <class Fault>
void expect_fault_ends_the_call(const char* threads) {
  // Each instance builds its own FiveGroups and sets its own thread count, so the three fault
  // types in the loop below start from the same state.
  FiveGroups g;
  EnvGuard env("CORVANE_THREADS", threads);
  const unsigned before = solver_parallelism();
  set_solver_parallelism(2);
  // Atomic because workers call the injected function concurrently.
  std::atomic<int> solved{0};
  const ProgressFn inject = [&](float, const std::string& message) {
    // The throw happens during G3's own solve report, so the fault arises inside whichever thread
    // handles G3.
    if (message == "résolution — G3") throw Fault("injected");
    if (message.rfind("résolution", 0) == 0) ++solved;
  };
  EXPECT_THROW(solve_cases(g.f.m, g.mesh, g.ids, inject), Fault);
  // The parallelism set before the call is restored even though the call ends with the fault.
  EXPECT_EQ(solver_parallelism(), 2u);
  EXPECT_LT(solved.load(), 5);
  // The next call runs normally.
  EXPECT_EQ(solve_cases(g.f.m, g.mesh, g.ids, {}).cases.size(), 5u);
  set_solver_parallelism(before);
}

// std::bad_alloc has no constructor taking a message, so this type takes one and drops it to fit
// the Fault("injected") call in the template.
struct InjectedBadAlloc : std::bad_alloc {
  explicit InjectedBadAlloc(const char*) {}
};

TEST(SolveFaults, AFaultInAWorkerEndsTheCallWithoutResult) {
  // "4" and "2" run the groups on workers, while "1" runs them on the calling thread; the fault
  // must end the call in each.
  for (const char* threads : {"4", "2", "1"}) {
    SCOPED_TRACE(threads);
    expect_fault_ends_the_call<SolverFault>(threads);
    expect_fault_ends_the_call<InjectedBadAlloc>(threads);
    expect_fault_ends_the_call<std::runtime_error>(threads);
  }
}

TEST(RunInParallel, DealsRoundRobinAndCollectsInOrder) {
  std::vector<std::optional<int>> slots(11);
  std::vector<std::thread::id> by(11);
  // Slots are dealt round-robin over 3 threads: slot i goes to thread i % 3, so slots 0, 3, 6 and
  // 9 share one thread. No slot runs on the caller.
  run_in_parallel(slots, 3, [&](std::size_t i, std::optional<int>& slot) {
    slot = static_cast<int>(i * i);
    by[i] = std::this_thread::get_id();
  });
  for (std::size_t i = 0; i < 11; ++i) {
    for (std::size_t j = 0; j < 11; ++j) EXPECT_EQ(by[i] == by[j], i % 3 == j % 3) << i << "," << j;
    EXPECT_NE(by[i], std::this_thread::get_id());
  }
  // collect_filled_slots returns the values in slot order, so values[i] = i² whatever thread
  // filled slot i.
  const std::vector<int> values = collect_filled_slots(std::move(slots));
  for (int i = 0; i < 11; ++i) EXPECT_EQ(values[i], i * i);
}

TEST(RunInParallel, EmptySlotAndThrowingBody) {
  std::vector<std::optional<int>> slots(3);
  slots[0] = 1;
  slots[2] = 3;
  // Slot 1 is left empty, so collecting must throw SolverFault with the text "every slot filled"
  // instead of returning.
  try {
    (void)collect_filled_slots(std::move(slots));
    ADD_FAILURE() << "no fault";
  } catch (const SolverFault& e) {
    EXPECT_STREQ(e.what(), "every slot filled");
  }

  const unsigned before = solver_parallelism();
  std::vector<std::optional<int>> many(40);
  std::atomic<int> filled{0};
  // Two bodies throw. The exception comes out of run_in_parallel, the parallelism is unchanged,
  // and fewer than the 38 slots that could succeed get filled, so the work stops early.
  EXPECT_THROW(run_in_parallel(many, 4,
                               [&](std::size_t i, std::optional<int>& slot) {
                                 if (i == 5 || i == 6) throw std::runtime_error("slot " + std::to_string(i));
                                 slot = 1;
                                 ++filled;
                               }),
               std::runtime_error);
  EXPECT_EQ(solver_parallelism(), before);
  EXPECT_LT(filled.load(), 38);
}

}  // namespace
}  // namespace corvane
