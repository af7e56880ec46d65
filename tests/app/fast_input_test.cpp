// Input that arrives between two frames (a fast click, a short key press, a
// script's click) acts exactly once, and what it starts is followed without
// further input.

#include <chrono>
#include <cmath>
#include <numbers>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_frames.h"
#include "app/commands/editing.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/frame_fixture.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/intake.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/state.h"
#include "core/project/project.h"
#include "framework/kit.h"
#include "framework/widgets.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// GLFW codes of the keys the tests press.
constexpr int kZ = 90;

TEST(FastInput, EveryClickableControlActsOnceOnAPressAndReleaseBetweenTwoFrames) {
  // Each row draws one control and says whether it acted in this frame.
  struct Row {
    const char* what;
    const char* id;
    std::function<bool(ui::Context&)> draw;
  };
  bool ticked = false;
  int opened_urls = 0;
  bool header_was_open = false, combo_was_open = false;
  std::array<std::uint8_t, 3> rgb{10, 20, 30};
  const Row rows[] = {
      {"button", "b", [](ui::Context& c) { return ui::button(c, "b", "Valider"); }},
      {"small button", "sb", [](ui::Context& c) { return ui::small_button(c, "sb", "Petit"); }},
      {"check box", "cb", [&](ui::Context& c) { return ui::checkbox(c, "cb", "Cocher", ticked); }},
      {"radio", "r", [](ui::Context& c) { return ui::radio(c, "r", "Choix", false); }},
      {"selectable", "sel", [](ui::Context& c) { return ui::selectable(c, "sel", "Ligne", false); }},
      {"clickable label", "cl", [](ui::Context& c) { return ui::clickable_label(c, "cl", "Lien de texte"); }},
      {"link", "lnk", [&](ui::Context& c) { return ui::link(c, "lnk", "exemple", "https://example.org"); }},
      {"collapsing header", "hdr",
       [&](ui::Context& c) {
         const bool open = ui::collapsing_header(c, "hdr", "Section");
         return open != std::exchange(header_was_open, open);
       }},
      {"combo box", "combo",
       [&](ui::Context& c) {
         const bool open = ui::combo(c, "combo", "Acier", 120, [&] { (void)ui::selectable(c, "steel", "Acier", true); });
         return open && !std::exchange(combo_was_open, open);
       }},
      {"colour button", "col",
       [&](ui::Context& c) {
         (void)ui::color_button(c, "col", rgb, {"Actuelle", "Initiale", "R", "V", "B"});
         return false;  // counted by the picker opened below
       }},
      {"framework button", "➕ Ajouter",
       [](ui::Context& c) { return ui::kind_button(c, "➕ Ajouter", ui::ButtonKind::Primary).clicked; }},
      {"icon tile", "Sections", [](ui::Context& c) { return ui::icon_tile(c, 80, "ruler", "Sections", false).clicked; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int acted = 0;
    test::Harness h([&](ui::Context& ctx) {
      ui::set_url_opener(ctx, [&](std::string_view) { ++opened_urls; });
      test::in_window(ctx, [&] {
        if (row.draw(ctx)) ++acted;
      });
    });
    opened_urls = 0;
    h.frame(2);
    h.queue_click(row.id);
    const int frames = h.frames_until_settled();
    EXPECT_GE(frames, 2) << "the press and the release on two frames";
    if (std::string(row.id) == "col") {
      EXPECT_EQ(GImGui->OpenPopupStack.Size, 1) << "the picker is open";
    } else {
      EXPECT_EQ(acted, 1);
    }
    if (std::string(row.id) == "cb") {
      EXPECT_TRUE(ticked);
    }
    if (std::string(row.id) == "lnk") {
      EXPECT_EQ(opened_urls, 1);
    }
  }
}

// The program with the cantilever of the job fixture, one checked case.
class ProgramWithCantilever : public test::ProgramFrames {
 protected:
  void SetUp() override {
    ProgramFrames::SetUp();
    app.model = test::JobCantilever().model;
    raise_model_epoch(app);
    mark_model_saved(app);
    h.frame(3);
  }

  // Runs frames only when the program asked for one, as the shell does once
  // the input has settled, until `done` or the limit.
  bool frames_on_request_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      const auto deadline = h.ctx.repaint_deadline();
      if (!deadline || Clock::now() > end) return false;
      std::this_thread::sleep_until(*deadline);
      h.frame();
    }
    return true;
  }
};

TEST_F(ProgramWithCantilever, ASolveStartedByAOneFrameClickIsFollowedToItsResult) {
  ASSERT_TRUE(h.has("▶ Calculer"));
  h.queue_click("▶ Calculer");
  // The frames that take the press and the release, and no more: the solve
  // starts in the release's frame, after that frame's poll of the jobs.
  while (!h.ctx.input().empty()) h.frame();
  ASSERT_TRUE(app.solve_rx || app.static_results) << "the click started the solve";
  EXPECT_TRUE(frames_on_request_until([&] { return !app.solve_rx; }, std::chrono::seconds(60)))
      << "the running solve stopped asking for frames";
  ASSERT_TRUE(app.static_results);
  EXPECT_TRUE(static_results_current(app));
  EXPECT_EQ(app.status, "Calcul terminé : 1 cas résolus.");
}

TEST_F(ProgramWithCantilever, AShortcutPressedAndReleasedWithinOneFrameActsOnce) {
  for (int i = 0; i < 3; ++i) {
    begin_edit(app);
    (void)add_node(app.model, {0, 100.0 * (i + 1), 0});
  }
  h.queue_key(kZ, ui::Key::Z, true);
  h.frames_until_settled();
  EXPECT_EQ(app.undo_stack.size(), 2u);
  EXPECT_EQ(app.redo_stack.size(), 1u);
  EXPECT_EQ(app.status, "Annulé.");
  // Twice between two frames: twice.
  h.queue_key(kZ, ui::Key::Z, true);
  h.queue_key(kZ, ui::Key::Z, true);
  h.frames_until_settled();
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.redo_stack.size(), 3u);
}

TEST_F(ProgramWithCantilever, AMenuOpenedAndItemChosenByFastClicksActsOnce) {
  h.queue_click("edit");
  h.frames_until_settled();
  ASSERT_TRUE(h.has("edit/select_all"));
  h.queue_click("edit/select_all");
  h.frames_until_settled();
  EXPECT_EQ(app.view.selected_segments, (std::set<u64>{test::JobCantilever().segment}));
  EXPECT_FALSE(h.has("edit/select_all")) << "the menu closed";
}

TEST_F(ProgramWithCantilever, ResultsOfTheProjectReplacedDuringTheSolveAreDropped) {
  struct Row {
    const char* what;
    std::uint8_t language;
    void (*start)(CorvaneApp&);
    const char* status;
  };
  const Row rows[] = {
      {"static", 0, [](CorvaneApp& a) { start_solve(a, checked_case_ids(a.model)); },
       "Calcul terminé pour le projet précédent : résultats ignorés."},
      {"static, English", 1, [](CorvaneApp& a) { start_solve(a, checked_case_ids(a.model)); },
       "Solve finished for the previous project: results dropped."},
      {"modal", 0, [](CorvaneApp& a) { start_modal(a); },
       "Analyse modale terminée pour le projet précédent : résultats ignorés."},
      {"study", 1, [](CorvaneApp& a) { start_study(a); }, "Study finished for the previous project: results dropped."},
  };
  const Model cantilever = app.model;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage lang(r.language);
    app.model = cantilever;
    raise_model_epoch(app);
    r.start(app);
    ASSERT_TRUE(app.solve_rx || app.modal_rx || app.study_rx);
    // Open: the frame project replaces the cantilever while the job runs.
    replace_project(app, "/projets/cadre.corvane", serialize_model(test::frame_model()).value());
    h.frame();  // the frame that took the opened file in
    ASSERT_TRUE(frames_on_request_until([&] { return !app.solve_rx && !app.modal_rx && !app.study_rx; },
                                        std::chrono::seconds(60)));
    EXPECT_EQ(app.status, r.status);
    EXPECT_FALSE(app.static_results);
    EXPECT_FALSE(app.modal_results);
    EXPECT_FALSE(app.study_results);
    EXPECT_FALSE(app.study_summary_open);
    EXPECT_FALSE(app.study_started);
    EXPECT_FALSE(app.view.results_mode) << "the band stays in preparation";
    EXPECT_EQ(app.view.active_case, std::optional<u64>(12)) << "the opened project's own case";
  }
}


// An orbit with the middle button, held while a job's results arrive: the
// view follows the pointer before, in the frame that takes the results in,
// and after, as long as the button is held; also when the results bring a
// window up (a window that appears takes the keyboard focus, which must not
// end the drag).
TEST_F(ProgramWithCantilever, AnOrbitHeldWhileResultsArriveGoesOn) {
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> start;
    std::function<bool(const CorvaneApp&)> arrived;
  };
  const Row rows[] = {
      {"a solve", [](CorvaneApp& a) { start_solve(a, checked_case_ids(a.model)); },
       [](const CorvaneApp& a) { return a.static_results.has_value(); }},
      {"a solve, the sensor readings window waiting for its results",
       [](CorvaneApp& a) {
         a.sensor_readings_open = true;
         start_solve(a, checked_case_ids(a.model));
       },
       [](const CorvaneApp& a) { return a.static_results.has_value(); }},
      {"a study, whose summary window opens", [](CorvaneApp& a) { start_study(a); },
       [](const CorvaneApp& a) { return a.study_summary_open; }},
  };
  const ui::Rect view = h.item("viewport").rect;
  const ui::Vec2 centre{(view.min.x + view.max.x) * 0.5f, (view.min.y + view.max.y) * 0.5f};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    app.static_results.reset();
    app.study_results.reset();
    app.sensor_readings_open = app.study_summary_open = false;
    h.move_to(centre);
    h.queue_event(ui::input::ButtonChanged{2, true});
    h.frame();
    float x = centre.x + 4;  // past the drag threshold
    h.move_to({x, centre.y});
    double yaw = app.camera.yaw;
    // A horizontal step of 20 points turns the yaw by 20 × 0.008 rad, the
    // other way round (the camera is upright).
    auto step = [&](const char* when) {
      x += 20;
      h.move_to({x, centre.y});
      EXPECT_NEAR(std::remainder(app.camera.yaw - yaw, 2 * std::numbers::pi), -20 * 0.008, 1e-9) << when;
      yaw = app.camera.yaw;
    };
    step("before the job");
    row.start(app);
    ASSERT_TRUE(app.solve_rx || app.study_rx);
    step("while the job runs");
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (live_job_threads() > 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(live_job_threads(), 0u);
    step("the frame that takes the results in");
    EXPECT_TRUE(row.arrived(app));
    for (int k = 0; k < 3; ++k) step("after the results");
    h.queue_event(ui::input::ButtonChanged{2, false});
    h.frame();
    const double released = app.camera.yaw;
    h.move_to({x + 40, centre.y});
    EXPECT_EQ(app.camera.yaw, released) << "released: the pointer no longer orbits";
    x = centre.x;
  }
}

}  // namespace
}  // namespace corvane
