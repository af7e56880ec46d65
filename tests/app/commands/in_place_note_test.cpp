// A value written in place is noted in the journal of the action under way.
// The first note of an action makes the journal's room: when that allocation
// is refused, the value is put back at once and the action fails as memory
// running out, never as an internal error, with the session as it was.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/harness.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/job_fixture.h"
#include "app/panels/cases_tab.h"
#include "app/panels/inspector.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/imgui_bridge.h"
#include "framework/kit.h"

namespace corvane {
namespace {

// Case 12 "Vent", segments 8 to 11, section 2 the tube (see frame_fixture.h).
constexpr u64 kWind = 12;
constexpr u64 kTube = 2;

class InPlaceNote : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    app.status = "avant";
  }
  void TearDown() override {
    EXPECT_TRUE(test::drain_jobs(app, h.ctx));
    set_ui_language(0);
  }

  // One try of the action with its n-th allocation refused: whether it ran
  // through, and whether the refusal came.
  struct Try {
    bool completed = false, fired = false;
  };

  // Tries the action for n = 1, 2, … until no allocation is refused. Every
  // refusal must end it as memory running out, with everything as it was;
  // returns how many did.
  std::size_t refuse_each_allocation(const std::function<Try(std::size_t)>& act) {
    const Model model = app.model;
    const std::vector<ModelSnapshot> undo = app.undo_stack, redo = app.redo_stack;
    const bool unsaved = has_unsaved_changes(app);
    std::size_t faults = 0;
    for (std::size_t n = 1; n < 20000; ++n) {
      SCOPED_TRACE(n);
      const Try t = act(n);
      if (!t.fired) {
        EXPECT_TRUE(t.completed);
        EXPECT_FALSE(app.error_text);
        return faults;
      }
      ++faults;
      EXPECT_FALSE(t.completed);
      EXPECT_FALSE(app.edit_journal);
      if (!app.error_text) {
        ADD_FAILURE() << "nothing told";
        return faults;
      }
      EXPECT_EQ(app.error_text->rfind("Mémoire insuffisante : ", 0), 0u) << *app.error_text;
      EXPECT_EQ(app.error_text->find("Erreur interne"), std::string::npos) << *app.error_text;
      Model now = app.model;
      now.revision = model.revision;
      EXPECT_EQ(now, model);
      EXPECT_EQ(app.undo_stack, undo);
      EXPECT_EQ(app.redo_stack, redo);
      EXPECT_EQ(has_unsaved_changes(app), unsaved);
      EXPECT_EQ(app.status, "avant");
      EXPECT_FALSE(app.study_rx);
      EXPECT_FALSE(app.modal_rx);
      EXPECT_FALSE(app.progress);
      app.error_text.reset();
      if (::testing::Test::HasFailure()) return faults;
    }
    ADD_FAILURE() << "the action never ran through";
    return faults;
  }

  // A command run directly, as a user action.
  std::function<Try(std::size_t)> command(std::function<void()> f) {
    return [this, f = std::move(f)](std::size_t n) {
      Try t;
      test::FailingAllocation failing(n);
      t.completed = run_user_action(app, UserAction::Command, f);
      t.fired = failing.fired();
      return t;
    };
  }

  test::Harness h;
  CorvaneApp app;
};

// The include box of the cases tab, as the panel draws it: the press runs as
// usual, the release, which unticks the box, with the refusal.
TEST_F(InPlaceNote, TheCaseIncludeBox) {
  int frame = 0, armed = -1;
  std::size_t armed_n = 0;
  Try armed_try;
  h.set_body([&](ui::Context& ctx) {
    const auto row = [&] {
      ui::IdScope scope(ui::WidgetId("case", kWind));  // as the cases tab lists it
      load_case_row(app, ctx, kWind, true);
    };
    bool completed = false;
    if (++frame != armed) {
      completed = run_user_action(app, UserAction::Command, row);
    } else {
      test::FailingAllocation failing(armed_n);
      completed = run_user_action(app, UserAction::Command, row);
      armed_try = {completed, failing.fired()};
    }
    if (!completed) (void)ui::recover_frame_after_fault();
  });
  h.frame(2);
  ASSERT_TRUE(h.has("case#12/enabled"));
  ASSERT_TRUE(app.model.cases.at(kWind).enabled);
  const std::size_t faults = refuse_each_allocation([&](std::size_t n) {
    armed_n = n;
    armed = frame + 2;
    armed_try = {};
    h.click("case#12/enabled");
    h.frame();
    return armed_try;
  });
  EXPECT_GT(faults, 0u);
  EXPECT_FALSE(app.model.cases.at(kWind).enabled);
  EXPECT_FALSE(has_unsaved_changes(app));  // written in place: the revision stays
}

TEST_F(InPlaceNote, AssigningASection) {
  const std::vector<u64> ids{8, 9, 10};
  const std::size_t faults = refuse_each_allocation(command([&] { assign_section(app, ids, kTube); }));
  EXPECT_GT(faults, 2u);
  for (u64 id : ids) EXPECT_EQ(app.model.segments.at(id).section, kTube);
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

TEST_F(InPlaceNote, StartingTheStudy) {
  const std::size_t faults = refuse_each_allocation(command([&] { start_study(app); }));
  EXPECT_GT(faults, 2u);
  EXPECT_TRUE(app.study_rx);
}

TEST_F(InPlaceNote, StartingTheNaturalModes) {
  const std::size_t faults = refuse_each_allocation(command([&] { start_modal(app); }));
  EXPECT_GT(faults, 2u);
  EXPECT_TRUE(app.modal_rx);
}

}  // namespace
}  // namespace corvane
