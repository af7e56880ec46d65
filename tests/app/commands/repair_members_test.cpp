// Édition ▸ Lier and the CAD import keep what the user gave every member:
// members that overlap and differ both stay for the overlapping-segments
// window, the view's hidden set follows the pieces, and the import's
// status says what happened.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/import_driver.h"
#include "app/panels/menus.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/step_lines.h"
#include "core/mesh.h"
#include "core/project/project.h"
#include "core/repair/overlaps.h"
#include "core/solver/mod.h"

namespace corvane {
namespace {

using test::Line;
using test::step_of;

// A project with a 3 m beam (section and material of the new project,
// 1 N/mm down in the first case) and a 1 m member over its middle.
struct BeamAndMember {
  CorvaneApp app;
  u64 beam = 0, member = 0, loads = 0, other = 0;
  BeamAndMember() {
    set_ui_language(0);
    app.model = new_project_model(Preferences{});
    Model& m = app.model;
    const u64 section = m.sections.begin()->first, material = m.materials.begin()->first;
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {3000, 0, 0});
    const u64 c = *add_node(m, {1000, 0, 0}), d = *add_node(m, {2000, 0, 0});
    beam = *add_segment(m, a, b);
    member = *add_segment(m, c, d);
    for (const u64 id : {beam, member}) {
      m.segments.at(id).section = section;
      m.segments.at(id).material = material;
      m.segments.at(id).subdivisions = 4;
    }
    loads = *add_case(m, LoadCase{"charges"});
    other = *add_case(m, LoadCase{"autre"});
    m.cases.at(loads).loads = {load::Distributed{beam, {0, 0, -3000}}};
  }
};

using Differ = std::function<void(Model&, u64 member, u64 other_case)>;
struct DifferRow {
  const char* what;
  Differ differ;
};
const DifferRow kDiffer[] = {
    {"section", [](Model& m, u64 x, u64) { m.segments.at(x).section.reset(); }},
    {"material", [](Model& m, u64 x, u64) { m.segments.at(x).material.reset(); }},
    // A round tube stands alike at any roll: the roll of an I tells.
    {"orientation",
     [](Model& m, u64 x, u64) {
       m.sections.begin()->second.shape = shape::IBeam{100, 55, 4.1, 5.7};
       m.segments.at(x).orientation = orientation::Roll{1.5707963267948966};
     }},
    {"rigid", [](Model& m, u64 x, u64) { m.segments.at(x).rigid = true; }},
    {"disabled", [](Model& m, u64 x, u64) { m.segments.at(x).disabled = true; }},
    {"switched off in a case", [](Model& m, u64 x, u64 c) { m.cases.at(c).deactivated.insert(x); }},
    {"in a configuration", [](Model& m, u64 x, u64) { m.configurations.push_back({"sans", {x}}); }},
};

// The segments on the joints at x0 and x1 along the x axis.
std::vector<u64> between(const Model& m, double x0, double x1) {
  std::vector<u64> out;
  for (const auto& [id, s] : m.segments) {
    const double a = m.nodes.at(s.a).pos[0], b = m.nodes.at(s.b).pos[0];
    if ((a == x0 && b == x1) || (a == x1 && b == x0)) out.push_back(id);
  }
  return out;
}

void expect_pair_waits(const CorvaneApp& app, u64 member) {
  const std::vector<u64> middle = between(app.model, 1000, 2000);
  ASSERT_EQ(middle.size(), 2u);
  ASSERT_TRUE(std::count(middle.begin(), middle.end(), member));
  const std::pair<u64, u64> pair{std::min(middle[0], middle[1]), std::max(middle[0], middle[1])};
  EXPECT_TRUE(std::count(app.overlap_pairs.begin(), app.overlap_pairs.end(), pair));
  // The beam's pieces keep its section and its load, 1 N/mm each.
  double carried = 0;
  for (const Load& l : app.model.cases.begin()->second.loads) carried += std::get<load::Distributed>(l).f[2];
  EXPECT_NEAR(carried, -3000, 1e-9);
  EXPECT_EQ(between(app.model, 0, 1000).size(), 1u);
  EXPECT_EQ(between(app.model, 2000, 3000).size(), 1u);
}

TEST(RepairMembers, LierLeavesMembersThatDifferBothForTheUser) {
  for (const DifferRow& r : kDiffer) {
    SCOPED_TRACE(r.what);
    BeamAndMember f;
    r.differ(f.app.model, f.member, f.other);
    run_menu_command(f.app, MenuCommand::LinkSegments);
    EXPECT_FALSE(f.app.error_text);
    expect_pair_waits(f.app, f.member);
    // Drawn along one another: no crossing, the beam's two cuts told apart.
    EXPECT_EQ(f.app.status,
              "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 2 coupes. 1 paire de "
              "segments superposés attend votre choix.");
    EXPECT_EQ(f.app.undo_stack.size(), 1u);
  }
  // Alike, the member takes the middle stretch of the beam's load.
  BeamAndMember f;
  run_menu_command(f.app, MenuCommand::LinkSegments);
  EXPECT_EQ(f.app.model.segments.size(), 3u);
  EXPECT_TRUE(f.app.overlap_pairs.empty());
  EXPECT_EQ(between(f.app.model, 1000, 2000), std::vector<u64>{f.member});
}

TEST(RepairMembers, AnImportIntoTheProjectLeavesMembersThatDifferBothForTheUser) {
  // The project's overlapping members are settled by an import of anything
  // (here a line elsewhere) as by Lier; a STEP line drawn over the beam
  // gives way to it.
  for (const DifferRow& r : kDiffer) {
    SCOPED_TRACE(r.what);
    BeamAndMember f;
    r.differ(f.app.model, f.member, f.other);
    import_cad(f.app, "/plans/ailleurs.stp", step_of({{{0, 5000, 0}, {3000, 5000, 0}}}));
    ASSERT_FALSE(f.app.error_text) << *f.app.error_text;
    ASSERT_TRUE(f.app.import_report);
    EXPECT_EQ(f.app.import_report->overlaps.size(), 1u);
    expect_pair_waits(f.app, f.member);
    EXPECT_NE(f.app.status.find(" 1 paire de segments superposés attend votre choix."), std::string::npos)
        << f.app.status;
    // The beam's cuts are the project's own, told apart from the line the
    // file brought.
    EXPECT_EQ(f.app.status.rfind("Import : 1 courbe → 1 segment, 2 nœuds (0 fusions).", 0), 0u) << f.app.status;
    EXPECT_NE(f.app.status.find(" Segments du projet réglés au passage : 2 coupes."), std::string::npos)
        << f.app.status;
  }
  BeamAndMember f;
  f.app.model.segments.erase(f.member);
  const Segment beam = f.app.model.segments.at(f.beam);
  import_cad(f.app, "/plans/par-dessus.stp", step_of({{{1000, 0, 0}, {2000, 0, 0}}}));
  ASSERT_FALSE(f.app.error_text) << *f.app.error_text;
  EXPECT_TRUE(f.app.overlap_pairs.empty());
  ASSERT_EQ(f.app.model.segments.size(), 3u);
  for (const auto& [id, s] : f.app.model.segments) {
    EXPECT_EQ(s.section, beam.section) << id;
    EXPECT_EQ(s.material, beam.material) << id;
  }
}

TEST(RepairMembers, TheHiddenSetFollowsThePiecesAndLosesWhatIsLeftOut) {
  // A hidden beam crossed by a post: both of its pieces stay hidden. A
  // hidden member alike to the beam's middle: left out, it leaves the
  // hidden set ("Montrer tout" no longer counts it).
  BeamAndMember f;
  Model& m = f.app.model;
  m.segments.erase(f.member);
  (void)add_segment(m, *add_node(m, {500, -500, 0}), *add_node(m, {500, 500, 0}));
  f.app.view.hidden_segments = {f.beam};
  run_menu_command(f.app, MenuCommand::LinkSegments);
  EXPECT_EQ(f.app.view.hidden_segments.size(), 2u);
  for (const u64 id : f.app.view.hidden_segments) {
    ASSERT_TRUE(m.segments.count(id));
    EXPECT_EQ(m.segments.at(id).section, m.segments.at(f.beam).section);
  }

  // The beam drawn twice on its joints, alike: the later copy is left out.
  BeamAndMember g;
  Model& n = g.app.model;
  n.segments.erase(g.member);
  const Segment beam = n.segments.at(g.beam);
  const u64 copy = *add_segment(n, beam.b, beam.a);
  n.segments.at(copy).section = beam.section;
  n.segments.at(copy).material = beam.material;
  n.segments.at(copy).subdivisions = beam.subdivisions;
  g.app.view.hidden_segments = {copy};
  g.app.view.selected_segments = {copy, g.beam};
  run_menu_command(g.app, MenuCommand::LinkSegments);
  EXPECT_EQ(n.segments.size(), 1u);
  EXPECT_FALSE(n.segments.count(copy));
  EXPECT_TRUE(g.app.view.hidden_segments.empty());
  EXPECT_EQ(g.app.view.selected_segments, std::set<u64>{g.beam});
}

TEST(RepairMembers, LierKeepsReversedMembersThatStandApartAndSettlesThoseThatStandAlike) {
  // Two HEA200 on the same two joints of a 3 m line, the second drawn from
  // the other end. Both rolled 30°, their sections stand 60° apart: both
  // stay and the pair waits for the user. Rolled 30° and −30° (or 150°),
  // they stand alike: one is left out. The line along x, turned 30° in the
  // plane, and tilted.
  constexpr double deg = 3.141592653589793 / 180;
  const auto rotated = [](const Vec3& p, const Vec3& axis, double angle) {
    const Vec3 k = (1 / norm(axis)) * axis;
    return std::cos(angle) * p + std::sin(angle) * cross(k, p) + ((1 - std::cos(angle)) * dot(k, p)) * k;
  };
  struct Line {
    const char* what;
    Vec3 b;
  };
  const Line lines[] = {{"along x", {3000, 0, 0}},
                        {"turned 30° in the plane", rotated({3000, 0, 0}, {0, 0, 1}, 30 * deg)},
                        {"tilted", rotated({3000, 0, 0}, {1, -2, 3}, 0.9)}};
  struct Row {
    const char* what;
    double first, second;  // rolls, degrees
    bool reversed, alike;
  };
  const Row rows[] = {
      {"both rolled 30°, one drawn the other way", 30, 30, true, false},
      {"rolled 30° and −30°, one drawn the other way", 30, -30, true, true},
      {"rolled 30° and 150°, one drawn the other way", 30, 150, true, true},
      {"both rolled 30°, drawn the same way", 30, 30, false, true},
  };
  for (const Line& line : lines) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(line.what) + ", " + r.what);
      CorvaneApp app;
      set_ui_language(0);
      app.model = new_project_model(Preferences{});
      Model& m = app.model;
      const u64 hea = *add_section(m, Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}});
      const u64 material = m.materials.begin()->first;
      const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, line.b);
      const u64 first = *add_segment(m, a, b);
      const u64 second = r.reversed ? *add_segment(m, b, a) : *add_segment(m, a, b);
      for (const auto& [id, degrees] : {std::pair{first, r.first}, std::pair{second, r.second}}) {
        Segment& s = m.segments.at(id);
        s.section = hea;
        s.material = material;
        s.orientation = orientation::Roll{degrees * deg};
      }
      run_menu_command(app, MenuCommand::LinkSegments);
      EXPECT_FALSE(app.error_text);
      if (r.alike) {
        EXPECT_EQ(m.segments.size(), 1u);
        EXPECT_TRUE(m.segments.count(first));
        EXPECT_TRUE(app.overlap_pairs.empty());
      } else {
        EXPECT_EQ(m.segments.size(), 2u);
        ASSERT_EQ(app.overlap_pairs.size(), 1u);
        EXPECT_EQ(std::minmax(app.overlap_pairs[0].first, app.overlap_pairs[0].second), std::minmax(first, second));
      }
    }
  }
}

// A 3 m beam along x, pinned at its joint a (held along x, y, z and about
// x) and on a roller at its joint b (held along y and z), carrying 1 N/mm
// down; a 500 mm cantilever along x from a fixed base 0.3 mm beyond the
// roller, carrying 1 kN down at its tip. Euler–Bernoulli beams.
struct BeamAndCantilever {
  CorvaneApp app;
  u64 pin = 0, roller = 0, base = 0, tip = 0, loads = 0;
  explicit BeamAndCantilever(std::optional<double> base_settlement = std::nullopt) {
    app.model = new_project_model(Preferences{});
    Model& m = app.model;
    m.settings.shear_deformation = false;
    const u64 section = m.sections.begin()->first, material = m.materials.begin()->first;
    pin = *add_node(m, {0, 0, 0});
    roller = *add_node(m, {3000, 0, 0});
    base = *add_node(m, {3000.3, 0, 0});
    tip = *add_node(m, {3500, 0, 0});
    const u64 beam = *add_segment(m, pin, roller), arm = *add_segment(m, base, tip);
    for (const u64 id : {beam, arm}) {
      m.segments.at(id).section = section;
      m.segments.at(id).material = material;
    }
    LoadCase c{"charges"};
    constexpr auto free = std::nullopt;
    c.supports = {{pin, {0.0, 0.0, 0.0, 0.0, free, free}}, {roller, {free, 0.0, 0.0, free, free, free}},
                  {base, {0.0, 0.0, base_settlement.value_or(0.0), 0.0, 0.0, 0.0}}};
    c.loads = {load::Distributed{beam, {0, 0, -3000}}, load::NodalForce{tip, {0, 0, -1000}}};
    loads = *add_case(m, std::move(c));
  }
};

TEST(RepairMembers, LierMergingAFixedBaseIntoARollerKeepsBothRestraints) {
  // Lier merges the base into the roller's joint, which is then held in
  // every direction: the beam becomes a propped cantilever and the
  // cantilever's load goes to that joint. Closed forms (w = 1 N/mm, L =
  // 3000 mm, P = 1000 N at a = 500 mm): R(pin) = 3wL/8 = 1125 N; R(end) =
  // 5wL/8 + P = 2875 N; the end's moment about y is wL²/8 from the beam
  // less P·a from the cantilever, 1.125e6 − 5e5 = 6.25e5 N·mm. Statics
  // checks them: the reactions carry the 4000 N, and their moments about
  // the end balance the loads'.
  set_ui_language(0);
  BeamAndCantilever f;
  run_menu_command(f.app, MenuCommand::LinkSegments);
  Model& m = f.app.model;
  ASSERT_FALSE(m.nodes.count(f.base));
  const std::vector<Support>& supports = m.cases.at(f.loads).supports;
  ASSERT_EQ(supports.size(), 2u);
  EXPECT_EQ(supports[1].node, f.roller);
  for (const auto& d : supports[1].dof) EXPECT_EQ(d, std::optional<double>(0.0));
  EXPECT_EQ(f.app.status.find("Appuis"), std::string::npos) << f.app.status;  // no value differed

  const Mesh mesh = build_mesh(m).value();
  const CaseResult r = solve_cases(m, mesh, {f.loads}, nullptr).cases.at(f.loads);
  ASSERT_EQ(r.reactions.size(), 2u);
  const Reaction& at_pin = r.reactions[0].node == f.pin ? r.reactions[0] : r.reactions[1];
  const Reaction& at_end = r.reactions[0].node == f.pin ? r.reactions[1] : r.reactions[0];
  ASSERT_EQ(at_end.node, f.roller);
  const double w = 1, L = 3000, P = 1000, a = 500;
  EXPECT_NEAR(at_pin.force[2], 3 * w * L / 8, 1e-6);
  EXPECT_NEAR(at_end.force[2], 5 * w * L / 8 + P, 1e-6);
  EXPECT_NEAR(at_end.moment[1], w * L * L / 8 - P * a, 1e-3);
  EXPECT_NEAR(at_pin.force[2] + at_end.force[2], w * L + P, 1e-6);
  // About the end: the pin's reaction (3000 mm before it), the beam's load
  // (1500 mm before), the tip's (500 mm beyond) and the end's moment.
  EXPECT_NEAR(L * at_pin.force[2] - (L / 2) * (w * L) + a * P + at_end.moment[1], 0, 1e-3);
}

TEST(RepairMembers, MergedSupportsThatPrescribeDifferentValuesAreTold) {
  // The base settles 2 mm in the case where the roller holds the joint at
  // 0: the joint kept (the roller's) keeps its 0, and the status names it
  // and the case, after Lier and after an import (which links the
  // project's own joints too).
  struct Row {
    const char* what;
    int language;
    bool import;
    std::string said;
  };
  const Row rows[] = {
      {"Lier", 0, false,
       " Appuis réunis avec des valeurs imposées différentes (celle du nœud gardé reste) : nœud {} dans le cas "
       "« charges »."},
      {"Lier in English", 1, false,
       " Supports joined with different prescribed values (the kept node's stays): node {} in case “charges”."},
      {"an import", 0, true,
       " Appuis réunis avec des valeurs imposées différentes (celle du nœud gardé reste) : nœud {} dans le cas "
       "« charges »."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    set_ui_language(r.language);
    BeamAndCantilever f(-2.0);
    if (r.import) {
      import_cad(f.app, "/plans/ailleurs.stp", step_of({{{0, 5000, 0}, {3000, 5000, 0}}}));
    } else {
      run_menu_command(f.app, MenuCommand::LinkSegments);
    }
    ASSERT_FALSE(f.app.error_text) << *f.app.error_text;
    const std::string said = fmt::format(fmt::runtime(r.said), f.roller);
    ASSERT_GE(f.app.status.size(), said.size()) << f.app.status;
    EXPECT_EQ(f.app.status.substr(f.app.status.size() - said.size()), said) << f.app.status;
    const Support& kept = f.app.model.cases.at(f.loads).supports[1];
    EXPECT_EQ(kept.dof[2], std::optional<double>(0.0));
    EXPECT_EQ(kept.dof[4], std::optional<double>(0.0));
  }
  set_ui_language(0);
}

TEST(RepairMembers, TheImportCountsNoCrossingForLinesAlongOneLine) {
  // Five lines along x from one point, 100 to 500 mm long: five segments
  // (one per stretch), six joints, four points merged at the origin; no
  // crossing, so no link in the status line.
  std::vector<Line> fan;
  for (int k = 1; k <= 5; ++k) fan.emplace_back(Vec3{0, 0, 0}, Vec3{100.0 * k, 0, 0});
  CorvaneApp app;
  set_ui_language(0);
  app.model = new_project_model(Preferences{});
  import_cad(app, "/plans/eventail.stp", step_of(fan));
  ASSERT_FALSE(app.error_text) << *app.error_text;
  EXPECT_EQ(app.status, "Import : 5 courbes → 5 segments, 6 nœuds (4 fusions).");
  EXPECT_EQ(app.import_report->links, 0u);
}

TEST(RepairMembers, AnImportRefusedForLinesAlongOneAnotherSaysSo) {
  // 300 lines along x from one point, and a search without any work to go
  // through them: the refusal names the search, the segments it searched
  // (too many for no work at all) and the 300 × 299 / 2 = 44850 pairs of
  // them that lie along one another; a settling that ran out before it had
  // counted them says at least as many.
  std::vector<Line> fan;
  for (int k = 0; k < 300; ++k) fan.emplace_back(Vec3{0, 0, 0}, Vec3{100.0 + k, 0, 0});
  struct Row {
    const char* what;
    ImportWork work;
    std::string said;
  };
  ImportWork no_linking, no_settling;
  no_linking.linking = 0;
  no_settling.settling = 0;
  const Row rows[] = {
      {"the crossing search", no_linking,
       "Fichier trop volumineux : 300 segments, trop nombreux pour la recherche des croisements dans le travail "
       "permis par import — au moins 44850 paires de segments superposés"},
      {"the settling", no_settling,
       "Fichier trop volumineux : 300 segments, trop nombreux pour la recherche des segments superposés dans le "
       "travail permis par import — au moins 44850 paires de segments superposés"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    set_ui_language(0);
    app.model = new_project_model(Preferences{});
    const Model before = app.model;
    import_cad(app, "/plans/eventail.stp", step_of(fan), r.work);
    ASSERT_TRUE(app.error_text);
    EXPECT_EQ(*app.error_text, r.said);
    EXPECT_EQ(app.model, before);
  }
}

}  // namespace
}  // namespace corvane
