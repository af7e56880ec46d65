// A click in the 3D view whose first frame (the press) runs out of memory:
// the frame is told as input that did not act, so the click is dropped
// whole — its release does nothing — for every click tool; a click whose
// press frame went through acts on its release. Driven through the whole
// frame of the program, the pointer on the projected model.

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/jobs/model_stamp.h"
#include "app/viewport/camera.h"
#include "core/model_edit.h"
#include "core/sections.h"

namespace corvane {
namespace {

// The error window's text for a frame whose click or key did not act.
const std::string kInputLost =
    "Mémoire insuffisante : la commande n'a pas abouti. Le modèle, ses modifications non enregistrées et "
    "l'historique d'annulation sont inchangés.";

// A loaded beam along X: A (0) — B (1000) — C (2000) — D (3000), supported
// at A and D, 1 kN down at C and 3 kN spread over BC; two joints off it,
// F (2500, 800) and G (500, 800), G alone.
struct Beam {
  Model model;
  u64 a = 0, b = 0, c = 0, d = 0, f = 0, g = 0;
  u64 ab = 0, bc = 0, cd = 0, load_case = 0;

  Beam() {
    model = new_project_model(Preferences{});
    const u64 section = *add_section(model, builtin_sections().at(23));
    a = *add_node(model, {0, 0, 0});
    b = *add_node(model, {1000, 0, 0});
    c = *add_node(model, {2000, 0, 0});
    d = *add_node(model, {3000, 0, 0});
    f = *add_node(model, {2500, 800, 0});
    g = *add_node(model, {500, 800, 0});
    for (auto [from, to, id] : {std::tuple{a, b, &ab}, {b, c, &bc}, {c, d, &cd}}) {
      *id = *add_segment(model, from, to);
      model.segments.at(*id).section = section;
      model.segments.at(*id).material = 1;
    }
    LoadCase weight;
    weight.name = "Poids";
    for (u64 end : {a, d}) {
      Support s;
      s.node = end;
      s.dof.fill(0.0);
      weight.supports.push_back(s);
    }
    weight.loads.push_back(load::NodalForce{c, {0, 0, -1000}});
    weight.loads.push_back(load::Distributed{bc, {0, 0, -3000}, LoadFrame::Global});
    load_case = *add_case(model, weight);
  }
  Vec3 pos(u64 joint) const { return model.nodes.at(joint).pos; }
};

// What a click may change.
struct Seen {
  Model model;
  bool unsaved = false;
  std::size_t undo = 0, redo = 0;
  std::string status;
  std::set<u64> nodes, segments;
  ToolMode tool;
  bool operator==(const Seen&) const = default;
};

Seen seen(const CorvaneApp& app) {
  return {app.model,
          has_unsaved_changes(app),
          app.undo_stack.size(),
          app.redo_stack.size(),
          std::string(app.status),
          app.view.selected_nodes,
          app.view.selected_segments,
          app.view.tool_mode};
}

class ClickPressFaults : public test::ProgramFrames {
 protected:
  // The beam saved, the tool chosen, seen from above and fitted.
  void start_with(const ToolMode& tool) {
    app.model = beam.model;
    raise_model_epoch(app);
    mark_model_saved(app);
    app.undo_stack.clear();
    app.redo_stack.clear();
    app.error_text.reset();
    app.status = "prêt";
    app.view.selected_nodes.clear();
    app.view.selected_segments.clear();
    app.view.tool_mode = tool;
    camera_preset(app.camera, ViewPreset::Top);
    camera_fit(app.camera, app.model);
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    h.frame(3);
  }

  // The point of the view (points) where a model point is drawn.
  ui::Vec2 on_screen(const Vec3& p) {
    const ui::Rect r = h.item("viewport").rect;
    const double w = r.width(), ht = r.height();
    const Mat4 m = camera_view_projection_gl(app.camera, w / ht);
    double clip[4] = {};
    for (int row = 0; row < 4; ++row) {
      clip[row] = mat4_at(m, row, 0) * p[0] + mat4_at(m, row, 1) * p[1] + mat4_at(m, row, 2) * p[2] +
                  mat4_at(m, row, 3);
    }
    const double cx = 0.5 * (r.min.x + r.max.x), cy = 0.5 * (r.min.y + r.max.y);
    return {static_cast<float>(cx + clip[0] / clip[3] * w / 2), static_cast<float>(cy - clip[1] / clip[3] * ht / 2)};
  }

  Beam beam;
};

TEST_F(ClickPressFaults, EveryToolsClickRefusedInItsPressFrameIsDroppedWhole) {
  const Beam& m = beam;
  const Vec3 middle_of_ab{500, 0, 0}, middle_of_bc{1500, 0, 0}, along_cd{2700, 0, 0};
  struct Row {
    const char* what;
    ToolMode tool;
    Vec3 target;  // where the click lands, in the model
  };
  const Row rows[] = {
      {"selection", tool::NoTool{}, m.pos(m.b)},
      {"support", tool::AddSupport{m.load_case}, m.pos(m.b)},
      {"nodal load", tool::AddLoad{m.load_case}, m.pos(m.c)},
      {"segment, its second point", tool::AddSegment{PickTarget{PickTarget::Kind::Node, m.a, 0}}, m.pos(m.g)},
      {"joint deletion", tool::DeleteNodes{}, m.pos(m.g)},
      {"projection onto a segment", tool::Project{true, m.f}, along_cd},
      {"joint moved onto a segment", tool::MoveNode{m.f}, middle_of_ab},
      {"pull tool's joint", tool::PullSegment{}, m.pos(m.b)},
      {"joint on a segment (Nœud/seg.)", tool::JointOnSegment{}, middle_of_bc},
      {"sensor", tool::AddSensor{}, m.pos(m.c)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The click as given: it acts.
    start_with(r.tool);
    const Seen idle = seen(app);
    const ui::Vec2 point = on_screen(r.target);
    h.click_at(point);
    h.frame();
    const Seen acted = seen(app);
    ASSERT_NE(acted, idle) << "the click did not act";
    EXPECT_FALSE(app.error_text);

    std::size_t dropped = 0, dropped_after_the_view_took_it = 0;
    bool fired = true;
    // Every refusal of the first 30 allocations and of 40 from the first that
    // comes after the view took the press; otherwise some in between.
    std::size_t one_by_one_until = 30;
    for (std::size_t n = 1; fired && n < 1000000; n = n < one_by_one_until ? n + 1 : n * 6 / 5) {
      SCOPED_TRACE(n);
      start_with(r.tool);
      const Seen before = seen(app);
      int frame = 0;
      bool view_took_it = false;
      std::optional<std::string> told;
      h.set_body([&](ui::Context& ctx) {
        if (++frame != 1) return app.update(ctx);
        test::FailingAllocation failing(n);
        app.update(ctx);
        fired = failing.fired();
        view_took_it = h.rec.find("viewport") != nullptr;
        told = app.error_text;
      });
      h.click_at(point);  // the press, then the release
      h.set_body([this](ui::Context& ctx) { app.update(ctx); });
      h.frame();
      if (!fired) {
        EXPECT_EQ(seen(app), acted) << "past the press frame's allocations the click acts";
        break;
      }
      if (!told || told->rfind("Mémoire insuffisante : la commande n'a pas abouti", 0) != 0) {
        // The press frame went through (or only its drawing failed): the
        // click acts on its release.
        EXPECT_EQ(seen(app).model, acted.model);
        continue;
      }
      // The press frame was told as input that did not act: nothing acts.
      ++dropped;
      if (view_took_it && ++dropped_after_the_view_took_it == 1) one_by_one_until = n + 40;
      EXPECT_EQ(*told, kInputLost);
      EXPECT_EQ(seen(app), before) << "the release acted";
      EXPECT_EQ(app.model.revision, before.model.revision);
      EXPECT_EQ(app.error_text, told) << "told once, as it was";
      if (dropped == 1) {
        // The next click acts as usual.
        h.click("error/ok");
        EXPECT_FALSE(app.error_text);
        h.click_at(point);
        h.frame();
        EXPECT_EQ(seen(app).model, acted.model);
        EXPECT_FALSE(app.error_text);
      }
    }
    EXPECT_FALSE(fired) << "the press frame's allocations ran out before the refusals";
    EXPECT_GT(dropped_after_the_view_took_it, 0u);
  }
}

// The same for a drag: an orbit (the middle button held) whose press frame
// was told as lost input turns the view no more than a click acts.
TEST_F(ClickPressFaults, AnOrbitWhosePressFrameWasLostDoesNotTurnTheView) {
  // Pressed at the centre of the view, moved three times, released.
  const auto orbit = [this] {
    const ui::Rect view = h.item("viewport").rect;
    const ui::Vec2 centre{(view.min.x + view.max.x) * 0.5f, (view.min.y + view.max.y) * 0.5f};
    h.move_to(centre);
    h.queue_event(ui::input::ButtonChanged{2, true});
    h.frame();
    for (const float dx : {30.0f, 60.0f, 90.0f}) h.move_to({centre.x + dx, centre.y + dx / 3});
    h.queue_event(ui::input::ButtonChanged{2, false});
    h.frame();
  };
  start_with(tool::NoTool{});
  const OrbitCamera still = app.camera;
  orbit();
  ASSERT_NE(app.camera, still) << "the drag did not turn the view";

  std::size_t lost_after_the_view_took_it = 0;
  bool fired = true;
  for (std::size_t n = 1; fired && n < 1000000; n = n < 30 || lost_after_the_view_took_it > 0 ? n + 1 : n * 6 / 5) {
    SCOPED_TRACE(n);
    start_with(tool::NoTool{});
    int frame = 0;
    bool view_took_it = false;
    std::optional<std::string> told;
    h.set_body([&](ui::Context& ctx) {
      // The frame of the press: the first after the pointer came to the centre.
      if (++frame != 2) return app.update(ctx);
      test::FailingAllocation failing(n);
      app.update(ctx);
      fired = failing.fired();
      view_took_it = h.rec.find("viewport") != nullptr;
      told = app.error_text;
    });
    orbit();
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    if (!told || *told != kInputLost) continue;
    EXPECT_EQ(app.camera, still);
    if (view_took_it && ++lost_after_the_view_took_it == 10) break;
  }
  EXPECT_EQ(lost_after_the_view_took_it, 10u);
}

}  // namespace
}  // namespace corvane
