// The results summary of the left panel and the Model tab's read-outs: the
// critical segments, the rows' texts and colours, the summary tiles and the
// unassigned-segment warning, and clicks through headless frames.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/left.h"
#include "app/panels/model_summary.h"
#include "app/panels/result_rows.h"
#include "app/panels/results_summary.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/mesh.h"
#include "core/solver/mod.h"
#include "core/solver/study.h"
#include "framework/theme.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;

// Quiet NaN written into stations and fed to the colour rule, to check that it is taken as no
// value and never as a largest stress or a smallest safety factor.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------------ critical segments

// An element whose five stations carry these stresses and safety factors.
ElementResult element(std::array<double, 5> sigma, std::array<double, 5> sf) {
  // Only the von Mises stress and the safety factor of each station are set; every other field of
  // the ElementResult keeps its default.
  ElementResult e;
  for (std::size_t i = 0; i < 5; ++i) {
    e.stations[i].sigma_vm = sigma[i];
    e.stations[i].safety_factor = sf[i];
  }
  return e;
}

// With the same values at all five stations, the segment's peak stress is simply sigma and its
// safety factor is simply sf.
ElementResult uniform(double sigma, double sf) { return element({sigma, sigma, sigma, sigma, sigma}, {sf, sf, sf, sf, sf}); }

// Seven segments with one element each, where the safety factor 355/stress falls as the stress
// rises; the ranking is by stress, from highest to lowest, and only six entries are kept.
TEST(CriticalSegments, MostStressedFirstAtMostSix) {
  Mesh mesh;
  CaseResult result;
  // Segments 10…16, one element each, stresses 5, 70, 30, 30, 90, 10, 30.
  const double stresses[] = {5, 70, 30, 30, 90, 10, 30};
  for (u64 k = 0; k < 7; ++k) {
    // Segment 10+k maps to element index k, which is the position of the matching push_back on the
    // next line.
    mesh.segment_elements[10 + k] = {k};
    result.elements.push_back(uniform(stresses[k], 355.0 / stresses[k]));
  }
  const std::vector<CriticalSegment> got = critical_segments(mesh, result);
  std::vector<u64> order;
  for (const CriticalSegment& c : got) order.push_back(c.segment);
  // Equal stresses (12, 13, 16) keep identifier order; 10 (the least) is dropped.
  EXPECT_EQ(order, (std::vector<u64>{14, 11, 12, 13, 16, 15}));
  // The leader carries its identifier 14, its stress 90 and that element's safety factor 355/90,
  // about 3.94.
  EXPECT_EQ(got[0], (CriticalSegment{14, 90, 355.0 / 90}));
}

TEST(CriticalSegments, StationsAndElementsThatCount) {
  Mesh mesh;
  CaseResult result;
  // Element 0 peaks at 8 MPa at station 1, where its safety factor of 2.5 is also the smallest;
  // element 3 ignores its NaN stations and peaks at 4, with safety factor 3 at that same station.
  result.elements = {
      element({1, 8, 3, 2, 0}, {9, 2.5, 4, 6, 999}),  // 0
      std::nullopt,                                    // 1: inactive
      uniform(0, 999),                                 // 2: unstressed
      element({kNaN, 4, kNaN, 1, 2}, {kNaN, 3, 7, kNaN, 5}),  // 3
      uniform(6, 1.5),                                 // 4
  };
  // Segment 5 lists element 99, which is past the five results, so only element 4 counts for it
  // and it reads 6 MPa and 1.5.
  mesh.segment_elements = {
      {1, {0}},
      {2, {1}},         // no active element
      {3, {2}},         // all zero
      {4, {3}},         // NaN never replaces a value
      {5, {4, 99}},     // an element index beyond the result is skipped
      {6, {}},
  };
  const std::vector<CriticalSegment> got = critical_segments(mesh, result);
  // The order 1, 5, 4 follows the stresses 8, 6, 4; segments 2, 3 and 6 are left out because they
  // have only an inactive element, only zero stress, or no element at all.
  EXPECT_EQ(got, (std::vector<CriticalSegment>{{1, 8, 2.5}, {5, 6, 1.5}, {4, 4, 3}}));

  // All loads zero: no critical segment at all.
  CaseResult zero;
  // Five zero-stress elements fill indices 0 to 4, which are the ones the mesh refers to; index 99
  // stays out of range, so nothing is stressed and the list comes back empty.
  zero.elements = {uniform(0, 999), uniform(0, 999), uniform(0, 999), uniform(0, 999), uniform(0, 999)};
  EXPECT_TRUE(critical_segments(mesh, zero).empty());
}

// ------------------------------------------------------------ texts and colours

TEST(ResultRows, SafetyFactorColours) {
  // Safety factors below 1, zero and negatives included, map to role 29; those from 1 up to but
  // not including 2 map to 35; 2 and above, NaN and infinity all map to 33.
  const std::pair<double, int> rows[] = {
      {0.99, 29}, {0, 29}, {-1, 29}, {1, 35}, {1.99, 35}, {2, 33}, {999, 33}, {kNaN, 33},
      {std::numeric_limits<double>::infinity(), 33},
  };
  // The streamed sf names the failing row in the test output.
  for (const auto& [sf, role] : rows) EXPECT_EQ(safety_factor_role(sf), role) << sf;
}

TEST(ResultRows, Texts) {
  // Two decimals after "SF ": 0.874 rounds to 0.87, and large values such as 999 are printed in
  // full.
  EXPECT_EQ(safety_factor_text(0.874), "SF 0.87");
  EXPECT_EQ(safety_factor_text(12), "SF 12.00");
  EXPECT_EQ(safety_factor_text(999), "SF 999.00");
  // The second argument is the number of decimals, so 283.6 with 0 decimals rounds to 284.
  EXPECT_EQ(stress_text(283.6, 0), "284 MPa");
  EXPECT_EQ(stress_text(12.5, 1), "12.5 MPa");

  // The reading has joint 4, a displacement of 1.5873016 mm, a stress of 12.5 MPa and a smallest
  // safety factor of 28.4, with no_element cleared.
  SensorReading r{"Bout", 4, 1.5873016, {}, 12.5, 28.4, false};
  SensorReadingView v = sensor_reading_view(r);
  EXPECT_EQ(v.name, "Bout");
  EXPECT_EQ(v.joint, "4");
  EXPECT_TRUE(v.note.empty());
  // The chips show the displacement to three decimals, the stress with one decimal and the safety
  // factor with two; only the safety-factor chip takes its role from the colour rule.
  EXPECT_EQ(v.chips[0], (ValueChip{"1.587 mm", "|u|", 19}));
  EXPECT_EQ(v.chips[1], (ValueChip{"12.5 MPa", "σvm", 19}));
  EXPECT_EQ(v.chips[2], (ValueChip{"28.40", "SF", 33}));
  r.min_safety_factor = 1.2;
  // 1.2 lies in the band from 1 up to but not including 2, so that chip switches to role 35.
  EXPECT_EQ(sensor_reading_view(r).chips[2].role, 35);
  {
    // This guard switches the length unit to 1 and restores 0 when the block ends, even if an
    // expectation fails, so the later texts and other tests still read in millimetres.
    struct Metres {
      Metres() { set_length_display_unit(1); }
      ~Metres() { set_length_display_unit(0); }
    } metres;
    // In this unit the same 1.5873016 mm reads 0.001587 m.
    EXPECT_EQ(sensor_reading_view(r).chips[0].value, "0.001587 m");
  }
  r.no_element = true;
  // With no active element on the joint, the note is filled; without a language scope it reads in
  // French.
  EXPECT_EQ(sensor_reading_view(r).note, "aucun élément actif sur ce nœud");
  ScopedLanguage english(1);
  EXPECT_EQ(sensor_reading_view(r).note, "no active element at this joint");
}

TEST(Reactions, Texts) {
  // Forces are rounded to whole newtons with an explicit sign: -0.3 keeps its minus and gives
  // "-0", while 0 and 0.4 give "+0", and 1e6 is printed with no separators.
  const std::pair<double, const char*> rows[] = {
      {1234.4, "+1234"}, {-0.3, "-0"}, {0, "+0"}, {-1234.6, "-1235"}, {0.4, "+0"}, {1e6, "+1000000"},
  };
  for (const auto& [force, text] : rows) EXPECT_EQ(reaction_force_text(force), text) << force;
  // The row holds the joint identifier followed by the three force components, each passed through
  // reaction_force_text.
  EXPECT_EQ(reaction_row(Reaction{12, {1234.4, -0.3, 0}, {}}),
            (std::array<std::string, 4>{"12", "+1234", "-0", "+0"}));
  EXPECT_EQ(reactions_header(), (std::array<std::string, 4>{"nœud", "Fx [N]", "Fy [N]", "Fz [N]"}));
  // Up to twelve reactions fit, so 12 gives no extra line; beyond that, the count of the ones left
  // over is shown, so 13 gives 1 and 15 gives 3.
  EXPECT_EQ(more_reactions_text(12), std::nullopt);
  EXPECT_EQ(more_reactions_text(13), "… 1 autres");
  EXPECT_EQ(more_reactions_text(15), "… 3 autres");
  ScopedLanguage english(1);
  EXPECT_EQ(more_reactions_text(15), "… 3 more");
  EXPECT_EQ(reactions_header()[0], "joint");
}

// ------------------------------------------------------------ model summary

TEST(ModelSummary, Tiles) {
  // The arguments are the node count, the segment count and the mass (see the call at 170); the
  // tiles come out in the order segments, nodes, mass, and the mass is shown to one decimal.
  EXPECT_EQ(model_summary_texts(0, 0, 0.0),
            (std::array<SummaryTile, 3>{{{"0", "segments"}, {"0", "nœuds"}, {"0.0 kg", "masse"}}}));
  // 12.34 kg rounds to 12.3 at one decimal.
  EXPECT_EQ(model_summary_texts(3, 2, 12.34)[2].value, "12.3 kg");
  EXPECT_EQ(model_summary_texts(3, 2, 0)[0].value, "2");
  EXPECT_EQ(model_summary_texts(3, 2, 0)[1].value, "3");
  ScopedLanguage english(1);
  EXPECT_EQ(model_summary_texts(0, 0, 0)[1].caption, "nodes");
  EXPECT_EQ(model_summary_texts(0, 0, 0)[2].caption, "mass");
  // The count is placed into the language's sentence.
  EXPECT_EQ(unassigned_warning_text(3), "3 segments without section/material");
}

TEST(ModelSummary, SectionsWithoutMaterialsWeighNothingAndAreUnassigned) {
  // The segments share a section but have no material, so model_mass adds nothing for them and
  // every one of them counts as unassigned.
  Model m;
  const u64 section = *add_section(m, Section{"Tube", shape::RoundTube{40, 2}});
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0});
  // The three segments all join the same pair of nodes, a and b; only their section is set.
  for (int i = 0; i < 3; ++i) m.segments.at(*add_segment(m, a, b)).section = section;
  EXPECT_EQ(model_summary_texts(m.nodes.size(), m.segments.size(), model_mass(m, {}))[2].value, "0.0 kg");
  EXPECT_EQ(unassigned_segment_count(m), 3u);
  // No language scope is active here, so the warning reads in French.
  EXPECT_EQ(unassigned_warning_text(unassigned_segment_count(m)), "3 segments sans section/matériau");
  EXPECT_EQ(unassigned_segments(m.segments).size(), 3u);
}

// Joints 1, 2; a complete segment, a rigid link without section, a disabled
// segment without material, a segment without section.
struct MixedSegments {
  CorvaneApp app;
  u64 complete = 0, rigid = 0, disabled = 0, bare = 0;
  MixedSegments() {
    Model& m = app.model;
    const u64 material = *add_material(m, Material{"Acier", 210000, 0.3, 7.85e-9, 355});
    const u64 section = *add_section(m, Section{"Tube", shape::RoundTube{40, 2}});
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0});
    // Each flag is set explicitly, so the fixture does not depend on the defaults of add_segment.
    auto segment = [&](std::optional<u64> sec, std::optional<u64> mat, bool rigid_link, bool off) {
      const u64 id = *add_segment(m, a, b);
      Segment& s = m.segments.at(id);
      s.section = sec;
      s.material = mat;
      s.rigid = rigid_link;
      s.disabled = off;
      return id;
    };
    complete = segment(section, material, false, false);
    rigid = segment(std::nullopt, std::nullopt, true, false);
    // Being disabled does not exempt this segment: it lacks a material, so it counts as
    // unassigned.
    disabled = segment(section, std::nullopt, false, true);
    bare = segment(std::nullopt, material, false, false);
  }
};

TEST(ModelSummary, ShowSelectsExactlyTheUnassignedSegments) {
  MixedSegments f;
  // Only the disabled segment and the one without a section are unassigned; the complete segment
  // and the rigid link are not.
  EXPECT_EQ(unassigned_segments(f.app.model.segments), (std::set<u64>{f.disabled, f.bare}));
  EXPECT_EQ(unassigned_segment_count(f.app.model), 2u);
  // A prior selection of two segments and node 1, used to show that the button replaces the
  // segments and leaves the nodes alone.
  f.app.view.selected_segments = {f.complete, f.rigid};
  f.app.view.selected_nodes = {1};
  // The left panel is drawn each frame in a 312×950 window.
  Harness h([&](ui::Context& ctx) { test::in_window(ctx, [&] { show_left_panel(f.app, ctx); }, {312, 950}); });
  h.frame(2);
  // The revision is saved so the test can check that the click touches only the view state.
  const u64 revision = f.app.model.revision;
  h.hover("show_unassigned");
  EXPECT_TRUE(h.tooltip_shown("Sélectionner ces segments dans la vue"));
  EXPECT_EQ(h.item("show_unassigned").text, "Voir");
  h.click("show_unassigned");
  EXPECT_EQ(f.app.view.selected_segments, (std::set<u64>{f.disabled, f.bare}));
  EXPECT_EQ(f.app.view.selected_nodes, (std::set<u64>{1}));
  EXPECT_EQ(f.app.model.revision, revision);
  EXPECT_TRUE(f.app.undo_stack.empty());

  // No unassigned segment: no warning.
  for (auto& [id, s] : f.app.model.segments) {
    if (!s.rigid) {
      s.section = f.app.model.segments.at(f.complete).section;
      s.material = f.app.model.segments.at(f.complete).material;
    }
  }
  // The next frame redraws from the edited model, and the warning and its button are gone.
  h.frame();
  EXPECT_FALSE(h.has("show_unassigned"));
}

// ------------------------------------------------------------ the summary

// The cantilever solved in two cases (its tip load, and a second load of
// 500 N along Y at the tip) with a sensor at the tip; results and mesh
// current.
struct SolvedCantilever {
  test::JobCantilever cantilever;
  CorvaneApp app;
  u64 second_case = 0;

  SolvedCantilever() {
    // The fixture's model is copied; the second case reuses the first case's supports and swaps
    // its loads for 500 N along Y at the tip.
    app.model = cantilever.model;
    LoadCase second;
    second.name = "Latéral";
    second.supports = app.model.cases.at(cantilever.load_case).supports;
    second.loads = {load::NodalForce{cantilever.tip, {0, 500, 0}}};
    second_case = *add_case(app.model, second);
    // This is the only sensor, at index 0, which the items name "sensor#0".
    app.model.sensors.push_back(Sensor{"Bout", cantilever.tip});
    solve();
    app.view.results_mode = true;
    app.view.active_case = cantilever.load_case;
  }
  // The mesh and the results are both stamped with current_stamp after the mesh is built, so they
  // count as current until something such as bump_revision changes that stamp.
  void solve() {
    const Mesh mesh = *build_mesh(app.model);
    app.mesh = Stamped<Mesh>{mesh, current_stamp(app)};
    // Only the checked cases are solved, and the progress callback ignores its reports.
    app.static_results = Stamped<StaticResults>{
        solve_cases(app.model, mesh, checked_case_ids(app.model), [](float, const std::string&) {}),
        current_stamp(app)};
  }
};

void draw_summary(CorvaneApp& app, ui::Context& ctx) {
  // This window is the same 312×950 size as in the left-panel test.
  test::in_window(ctx, [&] { results_summary(app, ctx); }, {312, 950});
}

TEST(ResultsSummary, TheSolvedCantilever) {
  SolvedCantilever f;
  ASSERT_EQ(f.app.static_results->value.cases.size(), 2u);
  const ResultsSummaryView v = results_summary_view(f.app);
  ASSERT_EQ(v.cards.size(), 2u);
  // The cards follow the cases, and the first one, the fixture's case, is marked active because it
  // is view.active_case.
  EXPECT_EQ(v.cards[0].name, "Poids");
  EXPECT_TRUE(v.cards[0].active);
  EXPECT_EQ(v.cards[1].name, "Latéral");
  EXPECT_FALSE(v.cards[1].active);
  ASSERT_TRUE(v.active_details);
  // PL³ / 3EI = 1000 · 1000³ / (3 · 210000 · 1e6) = 1.587302 mm at the tip.
  ASSERT_EQ(v.readings.size(), 1u);
  EXPECT_NEAR(v.readings[0].displacement_norm, 1.587302, 1e-6);
  EXPECT_EQ(sensor_reading_view(v.readings[0]).chips[0].value, "1.587 mm");
  // One segment, stressed; one reaction at the root carrying the 1000 N.
  ASSERT_EQ(v.critical.size(), 1u);
  EXPECT_EQ(v.critical[0].segment, f.cantilever.segment);
  ASSERT_EQ(v.reactions.size(), 1u);
  // At the root, the only nonzero component is Fz, which balances the 1000 N tip load and is shown
  // rounded as "+1000".
  EXPECT_EQ(reaction_row(v.reactions[0]), (std::array<std::string, 4>{std::to_string(f.cantilever.root), "+0", "+0",
                                                                      "+1000"}));
}

TEST(ResultsSummary, WhatShowsWhen) {
  struct Row {
    const char* what;
    std::function<void(SolvedCantilever&)> change;
    bool details, readings, critical, reactions;
  };
  // Each row pairs one change with which parts of the view are expected: a stale result hides
  // everything but the cards, no mesh keeps only the reactions, and no sensor drops only the
  // readings.
  const Row rows[] = {
      {"current", [](SolvedCantilever&) {}, true, true, true, true},
      {"stale after an edit", [](SolvedCantilever& f) { bump_revision(f.app.model); }, false, false, false, false},
      {"no active case", [](SolvedCantilever& f) { f.app.view.active_case.reset(); }, false, false, false, false},
      {"an active case without result",
       [](SolvedCantilever& f) { f.app.view.active_case = 999; }, false, false, false, false},
      {"no mesh: the reactions still", [](SolvedCantilever& f) { f.app.mesh.reset(); }, true, false, false, true},
      {"no sensor", [](SolvedCantilever& f) { f.app.model.sensors.clear(); }, true, false, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh fixture per row keeps the changes from building up across rows.
    SolvedCantilever f;
    r.change(f);
    const ResultsSummaryView v = results_summary_view(f.app);
    // Both case cards stay in every row, stale results included.
    EXPECT_EQ(v.cards.size(), 2u);
    EXPECT_EQ(v.active_details, r.details);
    EXPECT_EQ(!v.readings.empty(), r.readings);
    EXPECT_EQ(!v.critical.empty(), r.critical);
    EXPECT_EQ(!v.reactions.empty(), r.reactions);
    // The frame draws the same.
    Harness h([&](ui::Context& ctx) { draw_summary(f.app, ctx); });
    h.frame(2);
    EXPECT_TRUE(h.has("solved_case#" + std::to_string(f.second_case)));
    EXPECT_EQ(h.has("sensor#0"), r.readings);
    EXPECT_EQ(h.has("segment#" + std::to_string(f.cantilever.segment)), r.critical);
    EXPECT_EQ(h.has("reactions"), r.reactions);
  }
}

TEST(ResultsSummary, ACaseGoneFromTheModelIsTitledByItsIdentifier) {
  SolvedCantilever f;
  f.app.model.cases.erase(f.second_case);
  const ResultsSummaryView v = results_summary_view(f.app);
  // Once the case is erased from the model its result remains, and its card falls back to the
  // decimal case identifier as its title.
  EXPECT_EQ(v.cards[1].name, std::to_string(f.second_case));
}

TEST(ResultsSummary, Clicks) {
  SolvedCantilever f;
  Harness h([&](ui::Context& ctx) { draw_summary(f.app, ctx); });
  h.frame(3);
  // Settled: an idle frame asks for no other.
  EXPECT_FALSE(h.ctx.repaint_deadline());
  // The second card makes its case active.
  h.click("solved_case#" + std::to_string(f.second_case));
  // Clicking the card sets the active case at once; the accent colour shows only on the next
  // frame.
  EXPECT_EQ(f.app.view.active_case, f.second_case);
  h.frame();
  // Its name is now in the accent colour.
  const auto names = h.rec.find_labels("Latéral");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0]->color, ui::color(ui::role::accent));

  // A sensor card selects its joint alone and empties the segment selection.
  f.app.view.selected_nodes = {f.cantilever.root};
  f.app.view.selected_segments = {f.cantilever.segment};
  h.click("sensor#0");
  // The sensor's joint replaces the whole node selection, and the segment selection is cleared.
  EXPECT_EQ(f.app.view.selected_nodes, (std::set<u64>{f.cantilever.tip}));
  EXPECT_TRUE(f.app.view.selected_segments.empty());

  // A critical segment selects that segment alone and keeps the joints.
  h.click("segment#" + std::to_string(f.cantilever.segment));
  EXPECT_EQ(f.app.view.selected_segments, (std::set<u64>{f.cantilever.segment}));
  // Selecting the segment leaves the node selection from the sensor click untouched.
  EXPECT_EQ(f.app.view.selected_nodes, (std::set<u64>{f.cantilever.tip}));
  h.frame();
  EXPECT_TRUE(h.item("segment#" + std::to_string(f.cantilever.segment)).kind == ui::ItemKind::Selectable);

  // "tous les cas" opens the readings window, also when it is open.
  h.hover("all_cases");
  EXPECT_TRUE(h.tooltip_shown("Ouvrir le tableau des relevés, cas par cas"));
  h.click("all_cases");
  EXPECT_TRUE(f.app.sensor_readings_open);
  // A second click leaves the window open instead of toggling it, and no click here adds an undo
  // entry.
  h.click("all_cases");
  EXPECT_TRUE(f.app.sensor_readings_open);
  EXPECT_TRUE(f.app.undo_stack.empty());
}

TEST(ResultsSummary, FifteenReactionsShowTwelveRows) {
  SolvedCantilever f;
  std::vector<Reaction>& reactions = f.app.static_results->value.cases.at(f.cantilever.load_case).reactions;
  reactions.clear();
  // The joints are 100 to 114 and Fx = k; forces print with a sign, as in "+11", so a bare label
  // such as "111" can only be a joint.
  for (u64 k = 0; k < 15; ++k) reactions.push_back(Reaction{100 + k, {double(k), 0, 0}, {}});
  Harness h([&](ui::Context& ctx) { draw_summary(f.app, ctx); });
  h.frame(2);
  // Only the first twelve rows are drawn: joint 111 is the twelfth, and 112 is left out.
  EXPECT_EQ(h.rec.find_labels("111").size(), 1u);  // the twelfth
  EXPECT_TRUE(h.rec.find_labels("112").empty());   // the thirteenth
  const auto more = h.rec.find_labels("… 3 autres");
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0]->size, 10.5f);
  EXPECT_EQ(h.rec.find_labels("Fz [N]").size(), 1u);
  ScopedLanguage english(1);
  // The language change takes effect on the next frame.
  h.frame();
  EXPECT_EQ(h.rec.find_labels("… 3 more").size(), 1u);
}

TEST(ResultsSummary, ReadingsFollowTheSensorsBetweenFrames) {
  SolvedCantilever f;
  Harness h([&](ui::Context& ctx) { draw_summary(f.app, ctx); });
  h.frame(2);
  EXPECT_EQ(h.rec.find_labels("Bout").size(), 1u);
  // A renamed sensor, without a revision change, shows at once.
  f.app.model.sensors[0].name = "Pointe";
  h.frame();
  EXPECT_TRUE(h.rec.find_labels("Bout").empty());
  EXPECT_EQ(h.rec.find_labels("Pointe").size(), 1u);
  // Another active case shows its own figures.
  f.app.view.active_case = f.second_case;
  h.frame();
  // 500 N along Y at the tip: 500 · 1000³ / (3 · 210000 · 1e6) = 0.793651 mm.
  EXPECT_EQ(h.rec.find_labels("0.794 mm").size(), 1u);
}

}  // namespace
}  // namespace corvane
