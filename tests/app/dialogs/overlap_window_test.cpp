// The overlapping-segments window as a user meets it after Édition ▸ Lier:
// what it says each member carries, what "Conserver" does to the loads,
// the cases and the configurations, and a choice whose frame runs short of
// memory.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/harness.h"
#include "app/test_env.h"
#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/waiting_pairs.h"
#include "app/dialogs/overlaps.h"
#include "app/failing_allocations.h"
#include "app/panels/menus.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {
namespace {

// ---------------------------------------------------------------- what it shows

MemberFacts plain_member() {
  MemberFacts f;
  f.id = 12;
  f.length = 1000;
  f.subdivisions = 4;
  return f;
}

TEST(OverlapWindowView, WhatEachMemberCarriesInBothLanguages) {
  MemberFacts beam = plain_member();
  beam.section = "HEA200 — Acier S355";
  beam.material = "Acier S355";
  beam.loads = {{"charges", {0, 0, -1}, LoadFrame::Global}, {"vent", {0, 0.5, 0}, LoadFrame::Local}};
  beam.off_in_cases = {"autre"};
  beam.off_in_configurations = {"sans poutre", "légère"};
  MemberFacts tube = plain_member();
  tube.id = 16;
  tube.orientation = orientation::Roll{0.5235987755982988};
  tube.rigid = true;
  tube.disabled = true;
  tube.off_in_cases = {"a", "b"};
  tube.loads = {{"tiny", {0, 0, -0.0001}, LoadFrame::Global}};
  MemberFacts vector_one = plain_member();
  vector_one.orientation = orientation::RefVector{{0, 0, 1}};
  vector_one.off_in_configurations = {"c"};
  MemberFacts many = plain_member();
  for (int k = 0; k < 9; ++k) many.loads.push_back({"cas " + std::to_string(k), {0, 0, -2}, LoadFrame::Global});

  struct Row {
    const char* what;
    int language;
    MemberFacts member;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"section, material, loads in two frames, deactivated in a case and two configurations",
       0,
       beam,
       {"Section : HEA200 — Acier S355", "Matériau : Acier S355", "Orientation : auto — 4 subdivisions",
        "Charges réparties :", "  « charges » : (0.000, 0.000, -1.000) N/mm, axes globaux",
        "  « vent » : (0.000, 0.500, 0.000) N/mm, axes locaux", "Désactivé dans le cas « autre »",
        "Désactivé dans les configurations « sans poutre », « légère »"}},
      {"the same in English",
       1,
       beam,
       {"Section: HEA200 — Acier S355", "Material: Acier S355", "Orientation: auto — 4 subdivisions",
        "Distributed loads:", "  “charges”: (0.000, 0.000, -1.000) N/mm, global axes",
        "  “vent”: (0.000, 0.500, 0.000) N/mm, local axes", "Deactivated in case “autre”",
        "Deactivated in configurations “sans poutre”, “légère”"}},
      {"no section or material, turned, rigid, excluded, a load too small for three decimals",
       0,
       tube,
       {"Section : (aucune)", "Matériau : (aucun)",
        "Orientation : rotation 30.0° — 4 subdivisions, élément rigide, exclu de tous les calculs",
        "Charges réparties :", "  « tiny » : (0.000, 0.000, -1.000e-4) N/mm, axes globaux",
        "Désactivé dans les cas « a », « b »"}},
      {"the same in English",
       1,
       tube,
       {"Section: (none)", "Material: (none)",
        "Orientation: roll 30.0° — 4 subdivisions, rigid link, excluded from every solve", "Distributed loads:",
        "  “tiny”: (0.000, 0.000, -1.000e-4) N/mm, global axes", "Deactivated in cases “a”, “b”"}},
      {"a reference vector, no load, one configuration",
       0,
       vector_one,
       {"Section : (aucune)", "Matériau : (aucun)", "Orientation : vecteur de référence (0, 0, 1) — 4 subdivisions",
        "Charges réparties : aucune", "Désactivé dans la configuration « c »"}},
      {"nothing at all, in English",
       1,
       plain_member(),
       {"Section: (none)", "Material: (none)", "Orientation: auto — 4 subdivisions", "Distributed loads: none",
        "Deactivated: nowhere"}},
      {"nine loads: six shown, then how many more",
       0,
       many,
       {"Section : (aucune)", "Matériau : (aucun)", "Orientation : auto — 4 subdivisions", "Charges réparties :",
        "  « cas 0 » : (0.000, 0.000, -2.000) N/mm, axes globaux",
        "  « cas 1 » : (0.000, 0.000, -2.000) N/mm, axes globaux",
        "  « cas 2 » : (0.000, 0.000, -2.000) N/mm, axes globaux",
        "  « cas 3 » : (0.000, 0.000, -2.000) N/mm, axes globaux",
        "  « cas 4 » : (0.000, 0.000, -2.000) N/mm, axes globaux",
        "  « cas 5 » : (0.000, 0.000, -2.000) N/mm, axes globaux", "  … 3 autres charges",
        "Désactivé : nulle part"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    set_ui_language(static_cast<std::uint8_t>(r.language));
    const OverlapWindowView v = overlap_window_view(3, r.member, plain_member());
    EXPECT_EQ(v.first.lines, r.lines);
    EXPECT_EQ(v.first.colour, OVERLAP_FIRST_COLOR);
    EXPECT_EQ(v.second.colour, OVERLAP_SECOND_COLOR);
    const std::string id = std::to_string(r.member.id);
    EXPECT_EQ(v.first.title, "Segment " + id + " — 1000 mm (orange)");
    EXPECT_EQ(v.first.keep, (r.language == 0 ? "Conserver " : "Keep ") + id);
    EXPECT_EQ(v.count, r.language == 0 ? "3 paire(s) à arbitrer" : "3 pair(s) to arbitrate");
  }
  set_ui_language(0);
}

// ---------------------------------------------------------------- in the program

// A 3 m HEA200 beam carrying 3 kN down in "charges" (1 N/mm), deactivated
// in the case "autre" and listed in the configuration "sans poutre", and a
// tube over its middle metre; Lier cuts the beam at the tube's ends and
// leaves the tube and the beam's middle piece for the user.
Model beam_and_tube(u64& tube) {
  Model m = new_project_model(Preferences{});
  const u64 material = m.materials.begin()->first;
  const u64 tube_section = m.sections.begin()->first;
  const u64 hea = *add_section(m, Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}});
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {3000, 0, 0});
  const u64 c = *add_node(m, {1000, 0, 0}), d = *add_node(m, {2000, 0, 0});
  const u64 beam = *add_segment(m, a, b);
  tube = *add_segment(m, c, d);
  m.segments.at(beam).section = hea;
  m.segments.at(tube).section = tube_section;
  for (const u64 id : {beam, tube}) {
    m.segments.at(id).material = material;
    m.segments.at(id).subdivisions = 4;
  }
  const u64 loads = *add_case(m, LoadCase{"charges"});
  m.cases.at(loads).loads = {load::Distributed{beam, {0, 0, -3000}}};
  const u64 other = *add_case(m, LoadCase{"autre"});
  m.cases.at(other).deactivated = {beam};
  m.configurations = {{"sans poutre", {beam}}};
  return m;
}

// The total of a case's distributed loads, N (all given in the global axes here).
Vec3 case_total(const Model& m, std::string_view name) {
  Vec3 sum{};
  for (const auto& [id, lc] : m.cases) {
    if (lc.name != name) continue;
    for (const Load& l : lc.loads) sum = sum + std::get<load::Distributed>(l).f;
  }
  return sum;
}

// Whether any case or configuration names the segment.
bool named(const Model& m, u64 segment) {
  for (const auto& [id, lc] : m.cases) {
    if (lc.deactivated.count(segment)) return true;
    for (const Load& l : lc.loads)
      if (std::get<load::Distributed>(l).segment == segment) return true;
  }
  return std::any_of(m.configurations.begin(), m.configurations.end(),
                     [&](const Configuration& c) { return c.deactivated.count(segment) > 0; });
}

class OverlapWindow : public test::AppFrames {
 protected:
  // The program with the beam and the tube, linked, its window shown.
  void linked() {
    start();
    app.model = beam_and_tube(tube);
    bump_revision(app.model);
    run_menu_command(app, MenuCommand::LinkSegments);
    ASSERT_EQ(app.overlap_pairs.size(), 1u);
    pair = app.overlap_pairs.front();
    piece = pair.first == tube ? pair.second : pair.first;
    h.frame(2);
  }
  bool shows(std::string_view text) {
    const std::vector<std::string> labels = h.label_texts();
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  }
  u64 tube = 0, piece = 0;
  SegmentPair pair;
};

TEST_F(OverlapWindow, ShowsWhatEachMemberCarries) {
  linked();
  ASSERT_TRUE(h.has("overlaps"));
  EXPECT_TRUE(shows("1 paire(s) à arbitrer"));
  EXPECT_TRUE(shows("Section : HEA200"));
  EXPECT_TRUE(shows("Section : Tube Ø42.4×2.5"));
  EXPECT_TRUE(shows("  « charges » : (0.000, 0.000, -1.000) N/mm, axes globaux"));
  EXPECT_TRUE(shows("Charges réparties : aucune"));  // the tube's
  EXPECT_TRUE(shows("Désactivé dans le cas « autre »"));
  EXPECT_TRUE(shows("Désactivé dans la configuration « sans poutre »"));
  EXPECT_TRUE(shows("Désactivé : nulle part"));  // the tube
  EXPECT_EQ(h.item("overlaps/keep_first").text, "Conserver " + std::to_string(pair.first));
}

TEST_F(OverlapWindow, KeepingTheTubeHandsItTheBeamsLoadAndNamesNothingGone) {
  linked();
  const Vec3 total = case_total(app.model, "charges");
  ASSERT_NEAR(total[2], -3000, 1e-9);
  const std::size_t steps = app.undo_stack.size();
  h.click(pair.first == tube ? "overlaps/keep_first" : "overlaps/keep_second");
  EXPECT_FALSE(app.error_text);
  EXPECT_FALSE(app.model.segments.count(piece));
  EXPECT_EQ(app.undo_stack.size(), steps + 1);
  // Each case's total as it was: the tube carries the middle metre's
  // 1000 N, 1 N/mm over its 1000 mm.
  const Vec3 after = case_total(app.model, "charges");
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], total[k], 1e-9);
  Vec3 on_tube{};
  for (const auto& [id, lc] : app.model.cases)
    for (const Load& l : lc.loads)
      if (std::get<load::Distributed>(l).segment == tube) on_tube = on_tube + std::get<load::Distributed>(l).f;
  EXPECT_NEAR(on_tube[2], -1000, 1e-9);
  EXPECT_FALSE(named(app.model, piece));
  EXPECT_EQ(app.status, "Segment " + std::to_string(piece) +
                            " supprimé (superposition résolue). Ses charges réparties (1 cas) passent au segment " +
                            std::to_string(tube) + ". Retiré de 1 configuration et des segments désactivés de 1 cas.");
  h.frame();
  EXPECT_FALSE(h.has("overlaps"));
  // Undo: the piece back with its load, and the pair waits again.
  undo(app);
  h.frame(2);
  EXPECT_TRUE(app.model.segments.count(piece));
  EXPECT_TRUE(h.has("overlaps"));
}

TEST_F(OverlapWindow, KeepingThePieceInEnglish) {
  linked();
  set_ui_language(1);
  h.frame();
  h.click(pair.first == piece ? "overlaps/keep_first" : "overlaps/keep_second");
  EXPECT_FALSE(app.model.segments.count(tube));
  EXPECT_EQ(app.status, "Segment " + std::to_string(tube) + " deleted (overlap resolved).");
  const Vec3 after = case_total(app.model, "charges");
  EXPECT_NEAR(after[2], -3000, 1e-9);
}

// A choice whose frame runs short of memory: refused at each allocation of
// the command in turn (and at samples of the whole frame of the click's
// release), it either acted whole — and nothing says the model is
// unchanged — or did nothing, and the error window names it.
class OverlapChoiceFaults : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }

  void fresh() {
    ui::Context spare;
    app = CorvaneApp::create(baked_ ? spare : h.ctx, nullptr, {"corvane"});
    baked_ = true;
    app.model = beam_and_tube(tube);
    bump_revision(app.model);
    run_menu_command(app, MenuCommand::LinkSegments);
    ASSERT_EQ(app.overlap_pairs.size(), 1u);
    pair = app.overlap_pairs.front();
    piece = pair.first == tube ? pair.second : pair.first;
    h.set_body([this](ui::Context& ctx) {
      test::AllocationRegion program;
      app.update(ctx);
    });
    h.frame(3);
    ASSERT_TRUE(h.has("overlaps"));
    before = app.model;
    before_status = app.status;
    undo_before = app.undo_stack.size();
  }

  // What the refusal left: acted whole, or nothing done and said so.
  void expect_whole_or_nothing(bool& acted) {
    const std::string own =
        "Mémoire insuffisante : le choix entre les segments superposés n'a pas abouti. Le modèle, ses modifications "
        "non enregistrées et l'historique d'annulation sont inchangés.";
    acted = !app.model.segments.count(piece);
    if (acted) {
      EXPECT_TRUE(app.overlap_pairs.empty());
      EXPECT_EQ(app.undo_stack.size(), undo_before + 1);
      EXPECT_NEAR(case_total(app.model, "charges")[2], -3000, 1e-9);
      EXPECT_FALSE(named(app.model, piece));
      // Nothing says the choice failed: at most a later frame of no input
      // of its own says that its display was lost.
      if (app.error_text) {
        const std::string display = "Mémoire insuffisante : l'affichage n'a pas pu être mis à jour.";
        const std::string view =
            "Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant.";
        const std::string& told = *app.error_text;
        EXPECT_TRUE(told.starts_with(display) || told.starts_with(view)) << told;
      }
    } else {
      Model now = app.model;
      now.revision = before.revision;
      EXPECT_EQ(now, before);
      EXPECT_EQ(app.overlap_pairs, std::vector<SegmentPair>{pair});
      EXPECT_EQ(app.undo_stack.size(), undo_before);
      EXPECT_EQ(app.status, before_status);
      // Its own words, or, when the frame failed before the click could
      // act, those of an input that did not act.
      const std::string lost =
          "Mémoire insuffisante : la commande n'a pas abouti. Le modèle, ses modifications non enregistrées et "
          "l'historique d'annulation sont inchangés.";
      const std::string told = app.error_text.value_or("");
      EXPECT_TRUE(told == own || told == lost) << told;
    }
  }

  test::TempAppData app_data;
  test::ScopedEnv no_splash{"CORVANE_NO_SPLASH", "1"};
  test::ScopedEnv no_shot{"CORVANE_SCREENSHOT", std::nullopt};
  test::Harness h;
  CorvaneApp app;
  bool baked_ = false;
  u64 tube = 0, piece = 0;
  SegmentPair pair;
  Model before;
  std::string before_status;
  std::size_t undo_before = 0;
};

TEST_F(OverlapChoiceFaults, EachAllocationOfTheCommandRefusedInTurn) {
  std::size_t refused = 0;
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    fresh();
    bool fired = false;
    {
      test::FailingAllocation failing(n);
      (void)run_command(app, UserAction::OverlapChoice,
                        [&] { apply_overlap_choice(app, pair, {OverlapChoice::Kind::DeleteSegment, piece}); });
      fired = failing.fired();
    }
    bool acted = false;
    expect_whole_or_nothing(acted);
    if (!fired) {
      EXPECT_TRUE(acted);
      break;
    }
    EXPECT_FALSE(acted);
    ++refused;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(refused, 20u);
}

TEST_F(OverlapChoiceFaults, RefusedInTheFrameOfTheClick) {
  // The frames of the release counted once, then refused at every one of
  // their first 300 allocations and at every seventh beyond.
  fresh();
  std::size_t total = 0;
  {
    h.queue_click(pair.first == tube ? "overlaps/keep_first" : "overlaps/keep_second");
    h.frame();
    test::OnlyInRegions program_only;
    test::AllocationCount count;
    h.frames_until_settled();
    total = count.count();
  }
  ASSERT_FALSE(app.model.segments.count(piece));
  std::size_t acted_count = 0, not_acted = 0;
  for (std::size_t n = 1; n <= total; n += n < 300 ? 1 : 7) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    fresh();
    h.queue_click(pair.first == tube ? "overlaps/keep_first" : "overlaps/keep_second");
    h.frame();
    {
      test::OnlyInRegions program_only;
      test::FailingAllocation failing(n);
      h.frames_until_settled();
    }
    h.frame(2);
    bool acted = false;
    expect_whole_or_nothing(acted);
    (acted ? acted_count : not_acted) += 1;
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("the click's frames: %zu allocations; refused ones after which it acted %zu, did not act %zu\n", total,
              acted_count, not_acted);
  EXPECT_GT(not_acted, 0u);
  EXPECT_GT(acted_count, 0u);
}

}  // namespace
}  // namespace corvane
