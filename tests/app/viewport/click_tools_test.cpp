// Click tools driven by rays straight down onto a small flat wireframe, and
// the handle drags driven frame by frame.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/click_tools.h"
#include "app/viewport/handles.h"

namespace corvane {
namespace {

constexpr double kFov = std::numbers::pi / 4;
constexpr double kHeight = 900;

// A ray straight down onto (x, y) from 10 m above the plane z = 0: the pick
// tolerances there are about 74 mm (segments) and 92 mm (joints).
PickRay down_at(double x, double y) { return PickRay{{x, y, 10000}, {0, 0, -1}}; }

void click(CorvaneApp& app, double x, double y, bool ctrl = false) {
  click_view(app, down_at(x, y), kFov, kHeight, ctrl);
}

// In the plane z = 0:
//   A (0,0) — B (1000,0) — C (2000,0) — D (2000 + 1000 cos 30°, 1000 sin 30°) — F (D + 1000 (cos 70°, sin 70°))
//   and E (1000, 1000) above B.
// AB, BC are straight, CD bends 30° (within a continuous tube), DF bends 40°
// (beyond it); BE branches off at B.
struct Flat {
  CorvaneApp app;
  u64 a, b, c, d, f, e;
  u64 ab, bc, cd, df, be;
  u64 case_id;

  Flat() {
    Model& m = app.model;
    const double r30 = std::numbers::pi / 6, r70 = 70 * std::numbers::pi / 180;
    a = *add_node(m, {0, 0, 0});
    b = *add_node(m, {1000, 0, 0});
    c = *add_node(m, {2000, 0, 0});
    d = *add_node(m, {2000 + 1000 * std::cos(r30), 1000 * std::sin(r30), 0});
    const Vec3 pd = m.nodes.at(d).pos;
    f = *add_node(m, {pd[0] + 1000 * std::cos(r70), pd[1] + 1000 * std::sin(r70), 0});
    e = *add_node(m, {1000, 1000, 0});
    ab = *add_segment(m, a, b);
    bc = *add_segment(m, b, c);
    cd = *add_segment(m, c, d);
    df = *add_segment(m, d, f);
    be = *add_segment(m, b, e);
    LoadCase lc;
    lc.name = "C1";
    case_id = *add_case(m, lc);
  }
  Vec3 pos(u64 joint) const { return app.model.nodes.at(joint).pos; }
};

class ClickToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }
  void TearDown() override { set_ui_language(0); }
};

// ---------------------------------------------------------------- selection

TEST_F(ClickToolsTest, ContinuousRunAndCtrlToggling) {
  Flat t;
  t.app.view.continuous_tube = true;
  click(t.app, 500, 0);  // on AB: AB, BC and CD (30°), not DF (40°) nor the branch BE
  EXPECT_EQ(t.app.view.selected_segments, (std::set<u64>{t.ab, t.bc, t.cd}));

  click(t.app, 1500, 0, true);  // Ctrl on a run wholly selected: all removed
  EXPECT_TRUE(t.app.view.selected_segments.empty());

  t.app.view.selected_segments = {t.bc, t.be};
  click(t.app, 1500, 0, true);  // Ctrl on a run partly selected: the missing ones added
  EXPECT_EQ(t.app.view.selected_segments, (std::set<u64>{t.ab, t.bc, t.cd, t.be}));

  t.app.view.continuous_tube = false;
  click(t.app, 1000, 500);  // BE alone, replacing the selection
  EXPECT_EQ(t.app.view.selected_segments, (std::set<u64>{t.be}));
  click(t.app, 500, 0, true);
  click(t.app, 500, 0, true);  // a single segment toggles on and off
  EXPECT_EQ(t.app.view.selected_segments, (std::set<u64>{t.be}));
  EXPECT_TRUE(t.app.undo_stack.empty());
}

TEST_F(ClickToolsTest, JointClicksKeepSegmentsAndEmptyClicksKeepJoints) {
  Flat t;
  t.app.view.selected_segments = {t.ab, t.cd};
  t.app.view.selected_nodes = {t.a};
  click(t.app, 1000, 0);  // on B, where three segments meet: the joint wins
  EXPECT_EQ(t.app.view.selected_nodes, (std::set<u64>{t.b}));
  EXPECT_EQ(t.app.view.selected_segments, (std::set<u64>{t.ab, t.cd}));

  click(t.app, 500, -3000, true);  // empty space with Ctrl: nothing
  EXPECT_EQ(t.app.view.selected_segments, (std::set<u64>{t.ab, t.cd}));
  click(t.app, 500, -3000);  // without: segments cleared, joints kept
  EXPECT_TRUE(t.app.view.selected_segments.empty());
  EXPECT_EQ(t.app.view.selected_nodes, (std::set<u64>{t.b}));
}

TEST_F(ClickToolsTest, HiddenSegmentsAreNeitherPickedNorTheirJoints) {
  Flat t;
  t.app.view.hidden_segments = {t.be};
  click(t.app, 1000, 1000);  // E ends only the hidden BE
  EXPECT_TRUE(t.app.view.selected_nodes.empty());
  click(t.app, 1000, 500);
  EXPECT_TRUE(t.app.view.selected_segments.empty());
}

// ---------------------------------------------------------------- one-click tools

TEST_F(ClickToolsTest, SupportAndLoadEndTheirTool) {
  Flat t;
  const u64 rev = t.app.model.revision;
  t.app.view.tool_mode = tool::AddSupport{t.case_id};
  click(t.app, 0, -3000);  // nothing picked: the tool waits
  EXPECT_TRUE(std::holds_alternative<tool::AddSupport>(t.app.view.tool_mode));
  click(t.app, 0, 0);
  const LoadCase& lc = t.app.model.cases.at(t.case_id);
  ASSERT_EQ(lc.supports.size(), 1u);
  EXPECT_EQ(lc.supports[0].node, t.a);
  for (const auto& v : lc.supports[0].dof) EXPECT_EQ(v, std::optional<double>(0.0));
  EXPECT_EQ(t.app.status, fmt::format("Appui (encastrement) ajouté au nœud {}.", t.a));
  EXPECT_EQ(t.app.model.revision, rev + 1);
  EXPECT_EQ(t.app.undo_stack.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<tool::NoTool>(t.app.view.tool_mode));

  set_ui_language(1);
  t.app.view.tool_mode = tool::AddLoad{t.case_id};
  click(t.app, 0, 0);
  ASSERT_EQ(lc.loads.size(), 1u);
  const auto* force = std::get_if<load::NodalForce>(&lc.loads[0]);
  ASSERT_NE(force, nullptr);
  EXPECT_EQ(force->node, t.a);
  EXPECT_EQ(force->f, (Vec3{0, 0, -1000}));
  EXPECT_EQ(t.app.status,
            fmt::format("Nodal load (−1000 N in Z) added at node {} — edit the value in the Cases tab.", t.a));
  EXPECT_TRUE(std::holds_alternative<tool::NoTool>(t.app.view.tool_mode));
  EXPECT_EQ(t.app.undo_stack.size(), 2u);
}

TEST_F(ClickToolsTest, SupportToolOfADeletedCaseOnlyEnds) {
  Flat t;
  t.app.view.tool_mode = tool::AddSupport{t.case_id};
  t.app.model.cases.clear();
  const Model before = t.app.model;
  t.app.status = "avant";
  click(t.app, 0, 0);
  EXPECT_EQ(t.app.model, before);  // revision included
  EXPECT_TRUE(t.app.undo_stack.empty());
  EXPECT_EQ(t.app.status, "avant");
  EXPECT_TRUE(std::holds_alternative<tool::NoTool>(t.app.view.tool_mode));
}

TEST_F(ClickToolsTest, DeletingJointsByTheirSegmentCount) {
  Flat t;
  t.app.view.tool_mode = tool::DeleteNodes{};
  t.app.view.selected_nodes = {t.b, t.e};
  const Model before = t.app.model;
  click(t.app, 1000, 0);  // B carries AB, BC and BE: refused
  EXPECT_EQ(t.app.model, before);
  EXPECT_TRUE(t.app.undo_stack.empty());
  EXPECT_EQ(t.app.status, "Nœud relié à plus de deux segments — suppression refusée.");
  EXPECT_EQ(t.app.view.selected_nodes, (std::set<u64>{t.e}));

  click(t.app, 1000, 1000);  // E ends BE alone
  EXPECT_FALSE(t.app.model.nodes.contains(t.e));
  EXPECT_FALSE(t.app.model.segments.contains(t.be));
  EXPECT_EQ(t.app.status, fmt::format("Nœud {} supprimé avec son segment.", t.e));
  EXPECT_TRUE(t.app.view.selected_nodes.empty());

  click(t.app, 1000, 0);  // now B joins AB and BC into one segment
  ASSERT_EQ(t.app.undo_stack.size(), 2u);
  EXPECT_FALSE(t.app.model.segments.contains(t.ab));
  EXPECT_FALSE(t.app.model.segments.contains(t.bc));
  const u64 joined = t.app.model.segments.rbegin()->first;
  const Segment& js = t.app.model.segments.at(joined);
  EXPECT_EQ(std::minmax(js.a, js.b), std::minmax(t.a, t.c));
  EXPECT_EQ(t.app.status, fmt::format("Nœud {} dissous — segments fusionnés en {}.", t.b, joined));
  EXPECT_TRUE(std::holds_alternative<tool::DeleteNodes>(t.app.view.tool_mode));

  const u64 lone = *add_node(t.app.model, {0, -2000, 0});
  click(t.app, 0, -2000);
  EXPECT_EQ(t.app.status, fmt::format("Nœud {} supprimé (point isolé).", lone));
}

// The distributed loads of a case on a segment, summed in global axes.
Vec3 carried(const Model& m, u64 case_id, u64 segment) {
  const Segment& s = m.segments.at(segment);
  const LocalAxes axes = local_axes(m.nodes.at(s.a).pos, m.nodes.at(s.b).pos, s.orientation);
  Vec3 sum{};
  for (const Load& l : m.cases.at(case_id).loads) {
    const auto* d = std::get_if<load::Distributed>(&l);
    if (!d || d->segment != segment) continue;
    sum = sum + (d->frame == LoadFrame::Global ? d->f : d->f[0] * axes.x + d->f[1] * axes.y + d->f[2] * axes.z);
  }
  return sum;
}

TEST_F(ClickToolsTest, TheJointToolGivesTheBeamItsLoadBack) {
  // A 3 m beam carrying 3 kN down in one case and 600 N across in its own
  // axes in another, listed in a configuration: a joint placed at 1234 mm
  // shares both loads out; deleting that joint with the joint tool joins
  // the two pieces into one that carries the beam's loads again (per case
  // the same total, so the same load per millimetre), listed in the
  // configuration in their place. The load was even: nothing more is said.
  CorvaneApp app;
  Model& m = app.model;
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {3000, 0, 0});
  const u64 beam = *add_segment(m, a, b);
  m.segments.at(beam).orientation = orientation::Roll{0.5};
  const u64 down = *add_case(m, LoadCase{"poids"});
  const u64 across = *add_case(m, LoadCase{"vent"});
  m.cases.at(down).loads = {load::Distributed{beam, {0, 0, -3000}}};
  m.cases.at(across).loads = {load::Distributed{beam, {0, 600, 0}, LoadFrame::Local}};
  m.configurations = {{"sans la poutre", {beam}}};
  const Vec3 down_total = carried(m, down, beam), across_total = carried(m, across, beam);

  app.view.tool_mode = tool::JointOnSegment{};
  click(app, 1234, 0);
  ASSERT_EQ(app.view.selected_nodes.size(), 1u);
  const u64 joint = *app.view.selected_nodes.begin();
  ASSERT_NEAR(app.model.nodes.at(joint).pos[0], 1234, 1e-9);
  ASSERT_EQ(m.segments.size(), 2u);

  app.view.tool_mode = tool::DeleteNodes{};
  click(app, 1234, 0);
  ASSERT_FALSE(m.nodes.contains(joint));
  ASSERT_EQ(m.segments.size(), 1u);
  const u64 joined = m.segments.begin()->first;
  EXPECT_EQ(std::minmax(m.segments.at(joined).a, m.segments.at(joined).b), std::minmax(a, b));
  for (const auto& [id, want] : {std::pair{down, down_total}, std::pair{across, across_total}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m.cases.at(id).loads.size(), 1u);
    const Vec3 got = carried(m, id, joined);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-9);
  }
  EXPECT_EQ(std::get<load::Distributed>(m.cases.at(across).loads[0]).frame, LoadFrame::Local);
  EXPECT_EQ(m.configurations[0].deactivated, std::set<u64>{joined});
  EXPECT_EQ(app.status, fmt::format("Nœud {} dissous — segments fusionnés en {}.", joint, joined));
}

TEST_F(ClickToolsTest, TheJointToolSaysWhenTheLoadIsNowEven) {
  // Two segments of 1 m and 2 m carrying 1 N/mm and 2 N/mm down: joined,
  // they carry their 5 kN evenly along the 3 m, and the status says so,
  // naming the case, or counting the cases when there are more.
  struct Row {
    const char* what;
    int language;
    bool two_cases;
    const char* said;
  };
  const Row rows[] = {
      {"one case", 0, false,
       "Nœud {0} dissous — segments fusionnés en {1}. Les deux segments portaient des charges par mm différentes "
       "dans le cas « poids » : leur somme est désormais répartie uniformément le long du segment {1}."},
      {"one case, in English", 1, false,
       "Node {0} dissolved — segments merged into {1}. The two segments carried different loads per mm in case "
       "“poids”: their sum is now spread evenly along segment {1}."},
      {"two cases", 0, true,
       "Nœud {0} dissous — segments fusionnés en {1}. Les deux segments portaient des charges par mm différentes "
       "dans 2 cas : leur somme est désormais répartie uniformément le long du segment {1}."},
      {"two cases, in English", 1, true,
       "Node {0} dissolved — segments merged into {1}. The two segments carried different loads per mm in 2 cases: "
       "their sum is now spread evenly along segment {1}."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    set_ui_language(r.language);
    CorvaneApp app;
    Model& m = app.model;
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0}), c = *add_node(m, {3000, 0, 0});
    const u64 ab = *add_segment(m, a, b), bc = *add_segment(m, b, c);
    const u64 weight = *add_case(m, LoadCase{"poids"});
    m.cases.at(weight).loads = {load::Distributed{ab, {0, 0, -1000}}, load::Distributed{bc, {0, 0, -4000}}};
    if (r.two_cases) (void)add_case(m, LoadCase{"neige", {}, {load::Distributed{bc, {0, 0, -2000}}}});
    app.view.tool_mode = tool::DeleteNodes{};
    click(app, 1000, 0);
    ASSERT_EQ(m.segments.size(), 1u);
    const u64 joined = m.segments.begin()->first;
    const Vec3 got = carried(m, weight, joined);
    EXPECT_NEAR(got[2], -5000, 1e-9);
    EXPECT_EQ(app.status, fmt::format(fmt::runtime(r.said), b, joined));
  }
}

TEST_F(ClickToolsTest, SensorsAreNumberedAndNeverDoubled) {
  Flat t;
  t.app.view.tool_mode = tool::AddSensor{};
  click(t.app, 0, 0);
  ASSERT_EQ(t.app.model.sensors.size(), 1u);
  EXPECT_EQ(t.app.model.sensors[0].name, "Capteur 1");
  EXPECT_EQ(t.app.model.sensors[0].node, t.a);
  EXPECT_EQ(t.app.status, fmt::format("Capteur 1 placé sur le nœud {}.", t.a));

  const Model before = t.app.model;
  click(t.app, 0, 0);  // the same joint again
  EXPECT_EQ(t.app.model, before);
  EXPECT_EQ(t.app.undo_stack.size(), 1u);
  EXPECT_EQ(t.app.status, "Ce nœud porte déjà un capteur.");

  set_ui_language(1);
  click(t.app, 2000, 0);
  ASSERT_EQ(t.app.model.sensors.size(), 2u);
  EXPECT_EQ(t.app.model.sensors[1].name, "Sensor 2");  // the language of the moment, kept
  EXPECT_EQ(t.app.status, fmt::format("Sensor 2 placed on joint {}.", t.c));
  EXPECT_EQ(t.app.model.revision, before.revision + 1);
  EXPECT_TRUE(std::holds_alternative<tool::AddSensor>(t.app.view.tool_mode));
}

TEST_F(ClickToolsTest, JointOnSegmentRefusesPointsOnAnEnd) {
  Flat t;
  t.app.view.tool_mode = tool::JointOnSegment{};
  const Model before = t.app.model;
  click(t.app, 0.4, 0);  // 0.4 mm from A, within the weld tolerance of 0.5: no joint
  EXPECT_EQ(t.app.model, before);
  EXPECT_TRUE(t.app.undo_stack.empty());
  EXPECT_EQ(t.app.status, "Point trop proche d'une extrémité — aucun nœud créé.");
  click(t.app, 999.6, -20);  // near B: on AB (BE is farther), but within 0.5 of B
  EXPECT_EQ(t.app.model, before);

  click(t.app, 400, 0);
  ASSERT_EQ(t.app.undo_stack.size(), 1u);
  const u64 joint = *t.app.view.selected_nodes.begin();
  EXPECT_EQ(t.app.view.selected_nodes.size(), 1u);
  EXPECT_NEAR(t.pos(joint)[0], 400, 1e-9);
  EXPECT_EQ(t.app.model.segments.at(t.ab).b, joint);
  EXPECT_EQ(t.app.status, fmt::format("Nœud {} créé sur le segment {}.", joint, t.ab));
}

// ---------------------------------------------------------------- two-phase tools

TEST_F(ClickToolsTest, SegmentToolReturnsToItsFirstPhaseAfterAnUndo) {
  Flat t;
  t.app.view.tool_mode = tool::JointOnSegment{};
  click(t.app, 500, 0);  // a new joint in the middle of AB
  const u64 mid = *t.app.view.selected_nodes.begin();

  t.app.view.tool_mode = tool::AddSegment{};
  click(t.app, 500, 0);
  ASSERT_EQ(std::get<tool::AddSegment>(t.app.view.tool_mode).first_point,
            (PickTarget{PickTarget::Kind::Node, mid, 0}));
  keep_tool_phase_valid(t.app);  // the joint exists: the point stays
  EXPECT_TRUE(std::get<tool::AddSegment>(t.app.view.tool_mode).first_point);

  undo(t.app);  // the joint disappears with the split
  keep_tool_phase_valid(t.app);
  EXPECT_FALSE(std::get<tool::AddSegment>(t.app.view.tool_mode).first_point);
  EXPECT_EQ(tool_mode_hint(t.app),
            "Ajout de segment — cliquer le 1er point : nœud ou point glissant sur un segment (Échap pour quitter)");
}

TEST_F(ClickToolsTest, SegmentToolJoinsTwoPointsAndStartsAgain) {
  Flat t;
  t.app.view.tool_mode = tool::AddSegment{};
  click(t.app, 500, 0);     // a sliding point in the middle of AB
  click(t.app, 1000, 1000); // E
  const u64 created = t.app.model.segments.rbegin()->first;
  const Segment& s = t.app.model.segments.at(created);
  EXPECT_EQ(s.b, t.e);
  EXPECT_NEAR(t.pos(s.a)[0], 500, 1e-9);
  EXPECT_EQ(s.source, std::optional<std::string>("manuel"));
  EXPECT_EQ(t.app.undo_stack.size(), 1u);
  EXPECT_FALSE(std::get<tool::AddSegment>(t.app.view.tool_mode).first_point);

  click(t.app, 0, -3000);  // nothing picked: no first point
  EXPECT_FALSE(std::get<tool::AddSegment>(t.app.view.tool_mode).first_point);
}

TEST_F(ClickToolsTest, MoveAndProjectKeepTheirJointUntilATargetIsHit) {
  Flat t;
  t.app.view.tool_mode = tool::MoveNode{};
  click(t.app, 1000, 1000);
  ASSERT_EQ(std::get<tool::MoveNode>(t.app.view.tool_mode).node, t.e);
  click(t.app, 5000, 5000);  // empty space: the chosen joint stays
  EXPECT_EQ(std::get<tool::MoveNode>(t.app.view.tool_mode).node, t.e);
  click(t.app, 1500, 0);  // onto BC
  EXPECT_FALSE(std::get<tool::MoveNode>(t.app.view.tool_mode).node);
  EXPECT_NEAR(t.pos(t.e)[0], 1500, 1e-6);
  EXPECT_NEAR(t.pos(t.e)[1], 0, 1e-9);
  EXPECT_EQ(t.app.status, fmt::format("Nœud {} déplacé sur le segment {}.", t.e, t.bc));

  t.app.view.tool_mode = tool::Project{true, std::nullopt};
  click(t.app, 0, 0);
  keep_tool_phase_valid(t.app);
  ASSERT_EQ(std::get<tool::Project>(t.app.view.tool_mode).node, t.a);
  t.app.model.nodes.erase(t.a);  // gone elsewhere: back to the first phase, same flag
  keep_tool_phase_valid(t.app);
  EXPECT_EQ(t.app.view.tool_mode, ToolMode(tool::Project{true, std::nullopt}));
}

TEST_F(ClickToolsTest, AJointMovedOntoAnotherKeepsBothSupports) {
  // E, held along x and z, moved onto A, which settles 2 mm down in the same
  // case: A is held along x and z, its own settlement stays, and the
  // status names A and the case.
  struct Row {
    int language;
    const char* said;
  };
  const Row rows[] = {
      {0,
       "Nœud {0} fusionné dans le nœud {1}. Appuis réunis avec des valeurs imposées différentes (celle du nœud gardé "
       "reste) : nœud {1} dans le cas « C1 »."},
      {1,
       "Node {0} merged into node {1}. Supports joined with different prescribed values (the kept node's stays): node "
       "{1} in case “C1”."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.language);
    set_ui_language(r.language);
    Flat t;
    constexpr auto free = std::nullopt;
    t.app.model.cases.at(t.case_id).supports = {{t.a, {free, free, -2.0, free, free, free}},
                                                {t.e, {0.0, free, 0.0, free, free, free}}};
    t.app.view.tool_mode = tool::MoveNode{};
    click(t.app, 1000, 1000);
    click(t.app, 0, 0);
    EXPECT_FALSE(t.app.model.nodes.contains(t.e));
    EXPECT_EQ(t.app.model.cases.at(t.case_id).supports,
              (std::vector<Support>{{t.a, {0.0, free, -2.0, free, free, free}}}));
    EXPECT_EQ(t.app.status, fmt::format(fmt::runtime(r.said), t.e, t.a));
  }
}

// ---------------------------------------------------------------- handle drags

// Drags of joint `joint` along X or Z with a screen direction (1, 0) and one
// millimetre per point.
struct Dragger {
  CorvaneApp& app;
  std::size_t axis;
  FrameHandles handles() const {
    FrameHandles h;
    h[axis] = HandleInfo{{1, 0}, 1.0};
    return h;
  }
  void start() { handle_drag_step(app, handles(), axis, {.started = true, .dragging = true}); }
  void move(float dx, bool ctrl = false) {
    handle_drag_step(app, handles(), std::nullopt, {.dragging = true, .delta = {dx, 0}, .ctrl = ctrl});
  }
  void release(bool ctrl = false) { handle_drag_step(app, handles(), std::nullopt, {.ctrl = ctrl}); }
};

TEST_F(ClickToolsTest, PullWithCtrlRoundsToTenMillimetreSteps) {
  struct Row {
    float travel;
    bool creates;
    double length;
  };
  for (const Row& row : {Row{4, false, 0}, Row{5, true, 10}, Row{-14.9f, true, -10}}) {
    SCOPED_TRACE(row.travel);
    Flat t;
    t.app.view.tool_mode = tool::PullSegment{};
    click(t.app, 2000, 0);
    ASSERT_EQ(t.app.view.selected_nodes, (std::set<u64>{t.c}));
    const Model before = t.app.model;
    Dragger drag{t.app, 2};
    drag.start();
    EXPECT_EQ(t.app.undo_stack.size(), 1u);  // the gesture's one snapshot
    drag.move(row.travel, true);
    ASSERT_TRUE(t.app.pull_preview);
    EXPECT_EQ(t.app.model, before);  // a pull only previews
    drag.release(true);
    EXPECT_FALSE(t.app.pull_preview);
    EXPECT_EQ(t.app.handle_drag.kind, HandleDragKind::Idle);
    if (!row.creates) {
      EXPECT_EQ(t.app.model, before);
      EXPECT_TRUE(t.app.undo_stack.empty());
      continue;
    }
    ASSERT_EQ(t.app.undo_stack.size(), 1u);
    const u64 joint = *t.app.view.selected_nodes.begin();
    const u64 segment = *t.app.view.selected_segments.begin();
    EXPECT_EQ(t.pos(joint), (Vec3{2000, 0, row.length}));
    EXPECT_EQ(t.app.model.segments.at(segment).a, t.c);
    EXPECT_EQ(t.app.model.segments.at(segment).b, joint);
    EXPECT_EQ(t.app.model.segments.at(segment).source, std::optional<std::string>("manuel"));
    EXPECT_EQ(t.app.status, fmt::format("Segment créé selon Z = {:.1f} mm", row.length));
  }
}

TEST_F(ClickToolsTest, AMoveOfThirtyFramesIsOneUndoStep) {
  Flat t;
  t.app.view.selected_nodes = {t.e};
  const Model start = t.app.model;
  Dragger drag{t.app, 0};
  drag.start();
  u64 rev = t.app.model.revision;
  for (int k = 0; k < 30; ++k) {
    drag.move(2.5f);
    EXPECT_EQ(t.app.model.revision, rev + 1);  // live, every frame
    rev = t.app.model.revision;
  }
  EXPECT_NEAR(t.pos(t.e)[0], 1075, 1e-9);
  EXPECT_EQ(handle_drag_label(t.app.handle_drag, false), "X = 1075.0 mm");
  drag.release();
  EXPECT_EQ(t.pos(t.e), (Vec3{1075, 1000, 0}));
  EXPECT_EQ(t.app.status, "Nœud déplacé selon X : 75.0 mm");
  ASSERT_EQ(t.app.undo_stack.size(), 1u);

  undo(t.app);
  EXPECT_EQ(t.pos(t.e), start.nodes.at(t.e).pos);
  EXPECT_TRUE(t.app.undo_stack.empty());
  Model expected = start;
  expected.revision = t.app.model.revision;
  EXPECT_EQ(t.app.model, expected);
}

TEST_F(ClickToolsTest, AMoveRoundedBackToNothingLeavesTheJointAndNoUndoEntry) {
  Flat t;
  t.app.view.selected_nodes = {t.e};
  const Vec3 start = t.pos(t.e);
  Dragger drag{t.app, 0};
  drag.start();
  drag.move(4);
  EXPECT_EQ(t.pos(t.e), (Vec3{1004, 1000, 0}));  // live without Ctrl
  drag.release(true);                             // released with Ctrl: 4 mm rounds to 0
  EXPECT_EQ(t.pos(t.e), start);
  EXPECT_TRUE(t.app.undo_stack.empty());
}

TEST_F(ClickToolsTest, AMoveResubdividesOnlyAttachedSegmentsAtTheirAutomaticCount) {
  Flat t;
  Model& m = t.app.model;
  m.settings.mesh_size = 100;
  for (auto& [id, s] : m.segments) s.subdivisions = segment_subdivisions(m.settings, segment_length(m, s));
  m.segments.at(t.bc).subdivisions = 3;  // set by hand, ends at B
  m.segments.at(t.df).subdivisions = 2;  // set by hand, far from B
  ASSERT_EQ(m.segments.at(t.ab).subdivisions, 10u);
  t.app.view.selected_nodes = {t.b};
  Dragger drag{t.app, 0};
  drag.start();
  drag.move(250);
  drag.release();
  EXPECT_EQ(m.segments.at(t.ab).subdivisions, 13u);  // 1250 mm at 100 mm
  EXPECT_EQ(m.segments.at(t.bc).subdivisions, 3u);
  EXPECT_EQ(m.segments.at(t.df).subdivisions, 2u);
  EXPECT_EQ(m.segments.at(t.be).subdivisions, 11u);  // √(250² + 1000²) = 1030.8 mm
}

TEST_F(ClickToolsTest, ADragIsAbandonedWhenTheSelectionChanges) {
  Flat t;
  t.app.view.selected_nodes = {t.e};
  Dragger drag{t.app, 0};
  drag.start();
  drag.move(30);
  t.app.view.selected_nodes = {t.e, t.a};
  drag.move(30);
  EXPECT_EQ(t.app.handle_drag.kind, HandleDragKind::Idle);
  EXPECT_NEAR(t.pos(t.e)[0], 1030, 1e-9);  // what the drag did stays
  EXPECT_EQ(t.app.undo_stack.size(), 1u);  // and so does its snapshot
}

TEST_F(ClickToolsTest, NoDragStartsOffTheHandles) {
  Flat t;
  t.app.view.selected_nodes = {t.e};
  handle_drag_step(t.app, Dragger{t.app, 0}.handles(), std::nullopt, {.started = true, .dragging = true});
  EXPECT_EQ(t.app.handle_drag.kind, HandleDragKind::Idle);
  EXPECT_TRUE(t.app.undo_stack.empty());
}

}  // namespace
}  // namespace corvane
