#pragma once
// The program started headless (preferences in a temporary folder, no
// start-up notice unless asked), its whole frame run by the harness.
// AppFrames resets the process-wide settings around each test and starts the
// program on demand; ProgramFrames starts it in SetUp and waits for its
// background jobs in TearDown.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/language.h"
#include "app/state.h"
#include "framework/theme.h"
#include "harness.h"
#include "job_fixture.h"
#include "test_env.h"

namespace corvane::test {

class AppFrames : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_settings(); }
  void TearDown() override { reset_process_settings(); }

  static void reset_process_settings() {
    set_ui_language(0);
    set_length_display_unit(0);
    ui::set_current_palette(0);
  }

  void write_prefs(const std::string& text) {
    std::filesystem::create_directories(app_data.folder());
    std::ofstream(app_data.folder() / "preferences.json") << text;
  }
  std::filesystem::path prefs_file() const { return app_data.folder() / "preferences.json"; }

  // Starts the program; with `notice`, the start-up notice decides by the
  // preferences as at a real start.
  void start(bool notice = false) {
    std::optional<ScopedEnv> no_splash;
    if (!notice) no_splash.emplace("CORVANE_NO_SPLASH", "1");
    app = CorvaneApp::create(h.ctx, nullptr, {"corvane"});
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    h.frame(3);
  }

  TempAppData app_data;
  ScopedEnv notice_env{"CORVANE_NO_SPLASH", std::nullopt};
  ScopedEnv no_shot{"CORVANE_SCREENSHOT", std::nullopt};
  Harness h;
  CorvaneApp app;
};

// The program started in SetUp with no start-up notice; a test fails when its
// background jobs do not end.
class ProgramFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    app = CorvaneApp::create(h.ctx, nullptr, {"corvane"});
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
  }
  void TearDown() override { ASSERT_TRUE(drain_jobs(app, h.ctx)); }

  TempAppData app_data;
  ScopedEnv no_splash{"CORVANE_NO_SPLASH", "1"};
  ScopedEnv no_shot{"CORVANE_SCREENSHOT", std::nullopt};
  Harness h;
  CorvaneApp app;
};

}  // namespace corvane::test
