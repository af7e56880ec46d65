// The pairs of overlapping segments waiting for the user, and the view's
// hidden and selected sets, through Édition ▸ Lier, the CAD import, the
// overlap window's choices, undo, redo and commands refused for lack of
// memory: the list names exactly the pairs that wait, the sets follow the
// history.

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/import_driver.h"
#include "app/commands/waiting_pairs.h"
#include "app/dialogs/overlaps.h"
#include "app/failing_allocations.h"
#include "app/panels/menus.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/step_lines.h"
#include "app/viewport/viewport.h"
#include "core/member_print.h"
#include "core/repair/overlaps.h"

namespace corvane {
namespace {

using test::step_of;

// ---------------------------------------------------------------- the list after a search

// The list after a search, the simple way: those waiting that were found
// again, then those found that were not waiting, each pair once whichever
// way round, less those kept both (by a set of pairs here).
std::vector<SegmentPair> simply_after_search(const std::vector<SegmentPair>& waiting,
                                             const std::vector<SegmentOverlap>& found,
                                             const std::set<SegmentPair>& kept) {
  const auto same = [](const SegmentPair& p, const SegmentPair& q) { return unordered_pair(p) == unordered_pair(q); };
  const auto in = [&](const std::vector<SegmentPair>& list, const SegmentPair& p) {
    return std::any_of(list.begin(), list.end(), [&](const SegmentPair& q) { return same(p, q); });
  };
  std::vector<SegmentPair> found_pairs, out;
  for (const SegmentOverlap& o : found) found_pairs.emplace_back(o.first, o.second);
  for (const SegmentPair& p : waiting)
    if (in(found_pairs, p) && !kept.count(unordered_pair(p)) && !in(out, p)) out.push_back(p);
  for (const SegmentPair& p : found_pairs)
    if (!kept.count(unordered_pair(p)) && !in(out, p)) out.push_back(p);
  return out;
}

TEST(WaitingPairs, TheListAfterASearchIsTheSimpleRulesOnRandomLists) {
  // Segments 1 … 12 of a model (all alike, so the prints of a pair kept both
  // still hold), random lists of pairs either way round, with repeats.
  Model m;
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0});
  std::vector<u64> ids;
  for (int k = 0; k < 12; ++k) ids.push_back(*add_segment(m, a, b));
  std::mt19937_64 rng(75);
  const auto some_pairs = [&](std::size_t n) {
    std::vector<SegmentPair> out;
    for (std::size_t k = 0; k < n; ++k) {
      const u64 x = ids[rng() % ids.size()], y = ids[rng() % ids.size()];
      if (x != y) out.emplace_back(x, y);
    }
    return out;
  };
  for (int trial = 0; trial < 500; ++trial) {
    const std::vector<SegmentPair> waiting = some_pairs(rng() % 12);
    // The search lists each pair once.
    std::vector<SegmentOverlap> found;
    std::set<SegmentPair> listed;
    for (const SegmentPair& p : some_pairs(rng() % 16))
      if (listed.insert(unordered_pair(p)).second) found.push_back({p.first, p.second, 1000});
    std::set<SegmentPair> kept_set;
    KeptPairs kept;
    const auto prints = member_prints(m, std::unordered_set<u64>(ids.begin(), ids.end()));
    for (const SegmentPair& p : some_pairs(rng() % 4)) {
      const SegmentPair key = unordered_pair(p);
      kept_set.insert(key);
      kept[key] = {prints.at(key.first), prints.at(key.second)};
    }
    EXPECT_EQ(pairs_after_search(m, waiting, found, kept), simply_after_search(waiting, found, kept_set))
        << "trial " << trial;
  }
}

TEST(WaitingPairs, AfterAnEditTheListNamesThePairsThatStillOverlapOnce) {
  // A 2 m beam with a bar over its first metre (not on its joints, as when
  // identifiers ran out) and twins on one joint pair elsewhere; both pairs
  // listed, the twins twice (once each way round). After each edit the
  // list is checked once against the model.
  struct Row {
    const char* what;
    std::function<void(Model&, u64 beam, u64 bar, u64 twin)> edit;
    bool bar_waits, twins_wait;
  };
  const Row rows[] = {
      {"nothing but the revision", [](Model& m, u64, u64, u64) { bump_revision(m); }, true, true},
      {"the bar deleted", [](Model& m, u64, u64 bar, u64) { delete_segment(m, bar); }, false, true},
      {"the bar's far end moved off the line",
       [](Model& m, u64, u64 bar, u64) {
         m.nodes.at(m.segments.at(bar).b).pos[1] = 300;
         bump_revision(m);
       },
       false, true},
      {"the bar cut at its middle (a joint put on it)",
       [](Model& m, u64, u64 bar, u64) { (void)split_segment_at(m, bar, 0.5); }, true, true},
      {"one twin deleted", [](Model& m, u64, u64, u64 twin) { delete_segment(m, twin); }, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    Model& m = app.model;
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {2000, 0, 0}), c = *add_node(m, {1000, 0, 0});
    const u64 g = *add_node(m, {0, 5000, 0}), h = *add_node(m, {1000, 5000, 0});
    const u64 beam = *add_segment(m, a, b), bar = *add_segment(m, a, c);
    const u64 one = *add_segment(m, g, h), twin = *add_segment(m, h, g);
    app.overlap_pairs = {{beam, bar}, {one, twin}, {twin, one}};
    refresh_waiting_pairs(app);
    ASSERT_EQ(app.overlap_pairs, (std::vector<SegmentPair>{{beam, bar}, {one, twin}}));
    r.edit(m, beam, bar, twin);
    refresh_waiting_pairs(app);
    std::vector<SegmentPair> expected;
    if (r.bar_waits) expected.push_back({beam, bar});
    if (r.twins_wait) expected.push_back({one, twin});
    EXPECT_EQ(app.overlap_pairs, expected);
  }
}

// ---------------------------------------------------------------- a beam and a tube over its middle

// A project with a 3 m HEA200 beam carrying 3 kN down in the case
// "charges" (1 N/mm) and a tube over its middle metre; a free joint above
// the beam. Lier cuts the beam at the tube's ends and leaves the tube and
// the beam's middle piece for the user.
struct BeamAndTube {
  CorvaneApp app;
  u64 beam = 0, tube = 0, loads = 0, other = 0, hea = 0, tube_section = 0;
  u64 a = 0, b = 0, c = 0, d = 0, e = 0;
  BeamAndTube() {
    set_ui_language(0);
    app.model = new_project_model(Preferences{});
    Model& m = app.model;
    const u64 material = m.materials.begin()->first;
    tube_section = m.sections.begin()->first;
    hea = *add_section(m, Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}});
    a = *add_node(m, {0, 0, 0});
    b = *add_node(m, {3000, 0, 0});
    c = *add_node(m, {1000, 0, 0});
    d = *add_node(m, {2000, 0, 0});
    e = *add_node(m, {1500, 2000, 0});
    beam = *add_segment(m, a, b);
    tube = *add_segment(m, c, d);
    m.segments.at(beam).section = hea;
    m.segments.at(tube).section = tube_section;
    for (const u64 id : {beam, tube}) {
      m.segments.at(id).material = material;
      m.segments.at(id).subdivisions = 4;
    }
    loads = *add_case(m, LoadCase{"charges"});
    other = *add_case(m, LoadCase{"autre"});
    m.cases.at(loads).loads = {load::Distributed{beam, {0, 0, -3000}}};
  }
  void link() { run_menu_command(app, MenuCommand::LinkSegments); }
  // The beam's piece between the tube's joints.
  u64 middle_piece() const {
    for (const auto& [id, s] : app.model.segments) {
      if (id != tube && ((s.a == c && s.b == d) || (s.a == d && s.b == c))) return id;
    }
    return 0;
  }
  SegmentPair pair() const { return unordered_pair({tube, middle_piece()}); }
  void choose(OverlapChoice choice) {
    const SegmentPair shown = app.overlap_pairs.front();
    (void)run_command(app, UserAction::OverlapChoice, [&] { apply_overlap_choice(app, shown, choice); });
  }
  bool waits(const SegmentPair& p) const {
    return std::any_of(app.overlap_pairs.begin(), app.overlap_pairs.end(),
                       [&](const SegmentPair& q) { return unordered_pair(q) == unordered_pair(p); });
  }
  // An edit as the panels make one: its snapshot first.
  void edit(const std::function<void(Model&)>& change) {
    (void)run_command(app, UserAction::Command, [&] {
      begin_edit(app);
      change(app.model);
      bump_revision(app.model);
    });
  }
};

TEST(WaitingPairs, UndoAfterLierThenANewSegmentReusingAnIdentifierListsNoFalsePair) {
  BeamAndTube f;
  f.link();
  const u64 piece = f.middle_piece();
  ASSERT_NE(piece, 0u);
  ASSERT_EQ(f.app.overlap_pairs, std::vector<SegmentPair>{f.pair()});
  undo(f.app);
  ASSERT_FALSE(f.app.model.segments.count(piece));
  EXPECT_TRUE(f.app.overlap_pairs.empty());
  // The user draws segments from the free joint down to the beam's joints
  // until one takes the identifier the piece had: none of them overlaps
  // the tube.
  u64 made = 0;
  for (const u64 to : {f.c, f.d, f.a, f.b}) {
    add_segment_between_points(f.app, {PickPoint::Kind::Node, f.e}, {PickPoint::Kind::Node, to});
    made = f.app.model.segments.rbegin()->first;
    if (made >= piece) break;
  }
  ASSERT_EQ(made, piece);
  refresh_waiting_pairs(f.app);
  EXPECT_TRUE(f.app.overlap_pairs.empty());
  EXPECT_FALSE(current_overlap(f.app.model, f.app.overlap_pairs));
  EXPECT_FALSE(viewport_overlap_pair(f.app));
}

TEST(WaitingPairs, UndoOfAKeepListsThePairAgainAndRedoSettlesItAgain) {
  for (const bool keep_tube : {true, false}) {
    SCOPED_TRACE(keep_tube ? "the tube kept" : "the beam's piece kept");
    BeamAndTube f;
    f.link();
    const SegmentPair pair = f.pair();
    const u64 piece = f.middle_piece();
    const u64 left = keep_tube ? piece : f.tube;
    f.choose({OverlapChoice::Kind::DeleteSegment, left});
    EXPECT_FALSE(f.app.error_text);
    EXPECT_FALSE(f.app.model.segments.count(left));
    EXPECT_TRUE(f.app.overlap_pairs.empty());
    undo(f.app);
    EXPECT_TRUE(f.app.model.segments.count(left));
    EXPECT_EQ(f.app.overlap_pairs, std::vector<SegmentPair>{pair});
    refresh_waiting_pairs(f.app);
    EXPECT_EQ(f.app.overlap_pairs, std::vector<SegmentPair>{pair});
    redo(f.app);
    EXPECT_FALSE(f.app.model.segments.count(left));
    EXPECT_TRUE(f.app.overlap_pairs.empty());
    // Undo past the Lier: the beam whole again, nothing waits.
    undo(f.app);
    undo(f.app);
    EXPECT_TRUE(f.app.model.segments.count(f.beam));
    EXPECT_FALSE(f.app.model.segments.count(piece));
    EXPECT_TRUE(f.app.overlap_pairs.empty());
  }
}

TEST(WaitingPairs, KeptBothIsNotAskedAgainUntilOneOfTheTwoChanges) {
  // After "Garder les deux": whether the pair waits again after a change
  // (none, or an edit of one member) and a search of the model (Lier, or
  // an import of a line far away).
  const auto link = [](BeamAndTube& f) { f.link(); };
  const auto import_far = [](BeamAndTube& f) {
    import_cad(f.app, "/plans/ailleurs.stp", step_of({{{0, 5000, 0}, {3000, 5000, 0}}}));
    ASSERT_FALSE(f.app.error_text) << *f.app.error_text;
  };
  struct Row {
    const char* what;
    std::function<void(BeamAndTube&)> change;
    std::function<void(BeamAndTube&)> search;
    bool asked;
  };
  const auto piece_load = [](BeamAndTube& f) {
    const u64 piece = f.middle_piece();
    f.edit([&](Model& m) {
      for (Load& l : m.cases.at(f.loads).loads) {
        auto& dl = std::get<load::Distributed>(l);
        if (dl.segment == piece) dl.f[2] *= 2;
      }
    });
  };
  const Row rows[] = {
      {"the next Lier", [](BeamAndTube&) {}, link, false},
      {"an import far away", [](BeamAndTube&) {}, import_far, false},
      {"the tube's section changed, then Lier",
       [](BeamAndTube& f) {
         f.edit([&](Model& m) { m.segments.at(f.tube).section = add_section(m, Section{"Tube 60", shape::RoundTube{60.3, 4}}); });
       },
       link, true},
      {"the piece's load doubled, then Lier", piece_load, link, true},
      {"the tube switched off in a case, then an import far away",
       [](BeamAndTube& f) { f.edit([&](Model& m) { m.cases.at(f.other).deactivated.insert(f.tube); }); }, import_far,
       true},
      {"the tube's joint moved, then an import far away",
       [](BeamAndTube& f) { f.edit([&](Model& m) { m.nodes.at(f.d).pos[0] = 2100; }); }, import_far, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BeamAndTube f;
    f.link();
    const SegmentPair pair = f.pair();
    f.choose({OverlapChoice::Kind::KeepBoth, 0});
    EXPECT_TRUE(f.app.overlap_pairs.empty());
    r.change(f);
    r.search(f);
    EXPECT_EQ(f.waits(pair), r.asked);
  }
  {
    // Undo gives back the list of an edit made before the choice: the pair
    // kept both is not asked again either.
    BeamAndTube f;
    f.link();
    const SegmentPair pair = f.pair();
    f.edit([&](Model& m) { m.cases.at(f.other).name = "vent"; });
    ASSERT_TRUE(f.waits(pair));
    f.choose({OverlapChoice::Kind::KeepBoth, 0});
    undo(f.app);
    ASSERT_EQ(f.app.model.cases.at(f.other).name, "autre");
    refresh_waiting_pairs(f.app);
    EXPECT_FALSE(f.waits(pair));
  }
  // "Tout garder (fermer)" keeps every pair the same way.
  BeamAndTube f;
  f.link();
  const SegmentPair pair = f.pair();
  f.choose({OverlapChoice::Kind::KeepAll, 0});
  f.link();
  EXPECT_FALSE(f.waits(pair));
  piece_load(f);
  f.link();
  EXPECT_TRUE(f.waits(pair));
}

// ---------------------------------------------------------------- a Lier refused for lack of memory

TEST(WaitingPairs, ALierRefusedForMemoryAtAnyStepLeavesTheListAndTheViewSetsAsTheyWere) {
  // Besides the beam and the tube, twin members elsewhere that differ (a
  // pair already waiting); the beam hidden, the tube and a joint selected,
  // an import report shown (the Lier's last step counts its dangling ends
  // again). Each allocation of the Lier refused in turn.
  const auto session = [] {
    auto f = std::make_unique<BeamAndTube>();
    Model& m = f->app.model;
    const u64 g = *add_node(m, {0, 8000, 0}), h = *add_node(m, {1000, 8000, 0});
    const u64 one = *add_segment(m, g, h), two = *add_segment(m, g, h);
    m.segments.at(one).section = f->hea;
    m.segments.at(two).section = f->tube_section;
    f->app.overlap_pairs = {{one, two}};
    f->app.view.hidden_segments = {f->beam};
    f->app.view.selected_segments = {f->tube};
    f->app.view.selected_nodes = {f->a};
    f->app.import_report = WireframeImportReport{};
    return f;
  };
  const std::string refused =
      "Mémoire insuffisante : la liaison des segments proches n'a pas abouti. Le modèle, ses modifications non "
      "enregistrées et l'historique d'annulation sont inchangés.";
  std::size_t refusals = 0;
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    auto f = session();
    CorvaneApp& app = f->app;
    const Model before = app.model;
    const BesideModel beside = beside_model_of(app);
    bool fired = false;
    {
      test::FailingAllocation failing(n);
      f->link();
      fired = failing.fired();
    }
    if (!fired) {
      // The Lier done: both pairs wait, the beam's pieces hidden with it.
      EXPECT_FALSE(app.error_text);
      EXPECT_EQ(app.overlap_pairs.size(), 2u);
      EXPECT_EQ(app.view.hidden_segments.size(), 3u);
      EXPECT_EQ(app.undo_stack.size(), 1u);
      break;
    }
    ++refusals;
    Model now = app.model;
    now.revision = before.revision;
    EXPECT_EQ(now, before);
    EXPECT_EQ(app.overlap_pairs, beside.overlap_pairs);
    EXPECT_EQ(app.view.hidden_segments, beside.hidden_segments);
    EXPECT_EQ(app.view.selected_segments, beside.selected_segments);
    EXPECT_EQ(app.view.selected_nodes, beside.selected_nodes);
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_EQ(app.error_text.value_or(""), refused);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(refusals, 50u);
}

// ---------------------------------------------------------------- the hidden set through undo and redo

TEST(WaitingPairs, TheHiddenPiecesOfAMemberStayHiddenAfterUndoThenRedo) {
  BeamAndTube f;
  f.app.view.hidden_segments = {f.beam};
  f.link();
  std::set<u64> pieces;
  for (const auto& [id, s] : f.app.model.segments)
    if (id != f.tube) pieces.insert(id);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(f.app.view.hidden_segments, pieces);
  undo(f.app);
  EXPECT_EQ(f.app.view.hidden_segments, std::set<u64>{f.beam});
  redo(f.app);
  EXPECT_EQ(f.app.view.hidden_segments, pieces);
}

TEST(WaitingPairs, AHiddenMemberLierLeftOutComesBackHiddenAfterUndo) {
  // The tube and a twin of it alike: Lier leaves one out in favour of the
  // other; the one left out was hidden, and is again once undone.
  BeamAndTube probe;
  const u64 twin = *add_segment(probe.app.model, probe.c, probe.d);
  probe.app.model.segments.at(twin) = probe.app.model.segments.at(probe.tube);
  BeamAndTube f;
  f.app.model = probe.app.model;
  probe.link();
  const u64 left_out = probe.app.model.segments.count(twin) ? probe.tube : twin;
  ASSERT_FALSE(probe.app.model.segments.count(left_out));
  f.app.view.hidden_segments = {left_out};
  f.app.view.selected_segments = {left_out};
  f.link();
  EXPECT_FALSE(f.app.model.segments.count(left_out));
  EXPECT_TRUE(f.app.view.hidden_segments.empty());
  undo(f.app);
  EXPECT_EQ(f.app.view.hidden_segments, std::set<u64>{left_out});
  EXPECT_EQ(f.app.view.selected_segments, std::set<u64>{left_out});
}

// A segment is hidden (or selected) after undo or redo exactly when it was
// the last time it was on screen, whatever happened to it or to the view
// since: the rule checked on random models through random sequences of
// Lier, hiding, selecting, showing all, deleting, drawing, undo and redo.
TEST(WaitingPairs, TheViewSetsFollowTheHistoryOnRandomModels) {
  std::mt19937_64 rng(7575);
  std::size_t returns = 0, came_back_hidden = 0;
  for (int model = 0; model < 300; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    CorvaneApp app;
    app.model = new_project_model(Preferences{});
    Model& m = app.model;
    const u64 tube = m.sections.begin()->first;
    const u64 hea = *add_section(m, Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}});
    const u64 loads = *add_case(m, LoadCase{"charges"});
    // Members along x over one another (spans on a 500 mm grid), some
    // crossed by members along y, in one of two sections, some loaded.
    std::map<std::pair<int, int>, u64> joints;
    const auto joint = [&](int i, int j) {
      const auto it = joints.find({i, j});
      if (it != joints.end()) return it->second;
      return joints[{i, j}] = *add_node(m, {500.0 * i, 500.0 * j, 0});
    };
    const int members = 3 + static_cast<int>(rng() % 6);
    for (int k = 0; k < members; ++k) {
      const int x0 = static_cast<int>(rng() % 8), length = 1 + static_cast<int>(rng() % 5);
      const bool across = rng() % 4 == 0;
      const u64 id = across ? *add_segment(m, joint(x0, -1), joint(x0, 2))
                            : *add_segment(m, joint(x0, 0), joint(x0 + length, 0));
      m.segments.at(id).section = rng() % 2 ? tube : hea;
      if (rng() % 2) m.cases.at(loads).loads.push_back(load::Distributed{id, {0, 0, -1000}});
    }
    // The oracle: each segment's place in the sets the last time it was on
    // screen.
    std::map<u64, bool> last_hidden, last_selected;
    const auto note = [&] {
      for (const auto& [id, s] : app.model.segments) {
        last_hidden[id] = app.view.hidden_segments.count(id) > 0;
        last_selected[id] = app.view.selected_segments.count(id) > 0;
      }
    };
    const auto some_segments = [&] {
      std::set<u64> out;
      for (const auto& [id, s] : app.model.segments)
        if (rng() % 3 == 0) out.insert(id);
      return out;
    };
    note();
    for (int step = 0; step < 30; ++step) {
      const int op = static_cast<int>(rng() % 9);
      const std::size_t undo_steps = app.undo_stack.size();
      switch (op) {
        case 0:
        case 1: run_menu_command(app, MenuCommand::LinkSegments); break;
        case 2:
          app.view.selected_segments = some_segments();
          hide_selected_segments(app);
          break;
        case 3: app.view.selected_segments = some_segments(); break;
        case 4:
          if (rng() % 3 == 0) app.view.hidden_segments.clear();
          break;
        case 5:
          app.view.selected_segments = some_segments();
          note();  // selected on screen, then deleted
          if (rng() % 2) delete_selected_segments(app);
          break;
        case 6: {
          std::vector<u64> ids;
          for (const auto& [id, n] : app.model.nodes) ids.push_back(id);
          if (ids.size() < 2) break;
          add_segment_between_points(app, {PickPoint::Kind::Node, ids[rng() % ids.size()]},
                                     {PickPoint::Kind::Node, ids[rng() % ids.size()]});
          break;
        }
        case 7: undo(app); break;
        case 8: redo(app); break;
      }
      // Undo or redo that did move through the history.
      if ((op == 7 || op == 8) && app.undo_stack.size() != undo_steps) {
        ++returns;
        for (const auto& [id, s] : app.model.segments) {
          const bool hidden = app.view.hidden_segments.count(id) > 0;
          EXPECT_EQ(hidden, last_hidden[id]) << "segment " << id << " hidden, step " << step;
          EXPECT_EQ(app.view.selected_segments.count(id) > 0, last_selected[id])
              << "segment " << id << " selected, step " << step;
          if (hidden) ++came_back_hidden;
        }
        for (const u64 id : app.view.hidden_segments) EXPECT_TRUE(app.model.segments.count(id)) << id;
        for (const u64 id : app.view.selected_segments) EXPECT_TRUE(app.model.segments.count(id)) << id;
      }
      note();
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The walks met what they are about.
  EXPECT_GT(returns, 500u);
  EXPECT_GT(came_back_hidden, 200u) << came_back_hidden << " of " << returns;
}

}  // namespace
}  // namespace corvane
