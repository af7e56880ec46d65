// A report or an animation whose capture meets memory running out: with one
// allocation after another refused in each frame of the capture, from the
// frame that takes the chosen path to the one that records the written
// file, the capture either ends at once — nothing left under way, the status
// line saying so, the error window saying the export did not complete and
// shown without input in the frames asked for — or completes with its file;
// and the next capture, in the same session, completes. The written file is
// "opened" by a stand-in of xdg-open put first on the PATH.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/capture.h"
#include "app/commands/events.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/app_frames.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const std::string kExportFailed =
    "Mémoire insuffisante : l'export n'a pas abouti. Le modèle, ses modifications non enregistrées et "
    "l'historique d'annulation sont inchangés.";
// A capture whose view could not be drawn for a picture says so in its own words.
const std::string kCaptureViewShort = "Capture interrompue : mémoire insuffisante pour dessiner la vue 3D.";

struct Export {
  const char* what;
  FileAction action;
  const char* file;
  const char* running;  // the status line while the views are captured
  const char* stopped;  // the status line of a capture that wrote nothing
  const char* written;  // the start of the status line once written
  // Frames from the one that takes the chosen path (0) to the one that
  // records the written file: a picture is asked for in every even frame,
  // taken of the next and handed over in the one after, where the last
  // finishes the capture.
  int frames;
  // The frames whose allocations are refused in turn, each with a step:
  // 1 refuses every one.
  std::vector<std::pair<int, std::size_t>> faulted;
};

class CaptureFaults : public test::ProgramFrames {
 protected:
  void SetUp() override {
    ProgramFrames::SetUp();
    (void)take_platform_events();
    {
      std::ofstream(bin.path() / "xdg-open") << "#!/bin/sh\n";
      fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
      const char* path = std::getenv("PATH");
      path_env.emplace("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    app.model = test::JobCantilever().model;
    raise_model_epoch(app);
    mark_model_saved(app);
    start_solve(app, checked_case_ids(app.model));
    ASSERT_TRUE(test::drain_jobs(app, h.ctx));
    h.set_body([this](ui::Context& ctx) {
      if (++count_ != armed_frame_) return app.update(ctx);
      test::FailingAllocation failing(armed_n_);
      app.update(ctx);
      fired_ = failing.fired();
    });
    frame(3);
  }
  void TearDown() override {
    (void)take_platform_events();
    ProgramFrames::TearDown();
  }

  // Frames as the shell runs them: a screenshot asked for in a frame is
  // taken of the next one painted and handed over with the frame after. The
  // window is painted at a tenth of a pixel per point: small pictures, the
  // same cut.
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      h.frame();
      if (std::exchange(painting_, false)) {
        ui::ScreenshotEvent shot;
        shot.width = 150;
        shot.height = 95;
        shot.pixels_per_point = 0.1f;
        shot.rgba.assign(std::size_t{150} * 95 * 4, 0);
        h.deliver(std::move(shot));
      }
      if (h.ctx.take_screenshot_request()) painting_ = true;
    }
  }

  // Frames until no capture runs and no event waits, at most `limit`; an
  // animation's file, made on a job of its own, is waited for between them.
  void settle(int limit = 120) {
    for (int i = 0; i < limit && (app.capture_job || painting_ || !queue_empty()); ++i) frame();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (app.animation_export && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      frame();
    }
    for (int i = 0; i < limit && (painting_ || !queue_empty()); ++i) frame();
    ASSERT_FALSE(app.capture_job);
    ASSERT_FALSE(app.animation_export);
  }
  static bool queue_empty() {
    std::vector<PlatformEvent> events = take_platform_events();
    const bool empty = events.empty();
    for (PlatformEvent& e : events) push_platform_event(std::move(e));
    return empty;
  }

  // Whether the last frame showed the error window (drawn and not hidden,
  // as a window is in the frame it first appears).
  static bool error_window_shown() {
    const ImGuiWindow* w = ImGui::FindWindowByName("Erreur###error");
    return w && w->Active && !w->Hidden;
  }

  // Whether anything but the written file is left in the folder.
  bool only_the_file_in(const fs::path& folder, const fs::path& file) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path() != file) return false;
    }
    return true;
  }

  // The export through the chosen path, with the n-th allocation of frame k
  // refused (n 0: none). Whether a refusal fired.
  bool export_once(const Export& e, const fs::path& path, int k, std::size_t n) {
    fired_ = false;
    armed_n_ = n;
    armed_frame_ = n == 0 ? -1 : count_ + 1 + k;
    push_platform_event({PlatformEventKind::SavePathChosen, e.action, path_text(path), {}});
    frame(k + 1);
    armed_frame_ = -1;
    return fired_;
  }

  void sweep(const Export& e);

  test::TempDir dir;
  // The written file is "opened" by a stand-in of the default program.
  test::TempDir bin;
  std::optional<test::ScopedEnv> path_env;
  int count_ = 0;
  int armed_frame_ = -1;
  std::size_t armed_n_ = 0;
  bool fired_ = false;
  bool painting_ = false;
};

// The allocations of each frame of the export refused in turn: the capture
// ends and says so, or its file is written and told as written.
void CaptureFaults::sweep(const Export& e) {
  const fs::path path = dir.path() / e.file;
  std::map<int, std::size_t> stopped;
  std::size_t written = 0;
  for (const auto& [k, step] : e.faulted) {
    for (std::size_t n = 1;; n += step) {
      SCOPED_TRACE(std::string(e.what) + ", frame " + std::to_string(k) + ", allocation " + std::to_string(n));
      fs::remove(path);
      app.error_text.reset();
      app.status = "Calcul terminé.";
      const bool fired = export_once(e, path, k, n);
      // Nothing under way once the capture stopped (a record of the
      // written file put back for the next frame says it there).
      if (fired && !app.capture_job && queue_empty()) {
        EXPECT_NE(app.status, e.running);
      }
      if (fired && app.error_text) {
        // The error window shows the text, in this frame or in the next
        // ones, which are asked for: no input comes. (A text set after the
        // windows were drawn, as a capture's end sets it, shows in the next.)
        const std::string text = *app.error_text;
        for (int i = 0; i < 4 && !(error_window_shown() && h.rec.find_labels(text).size() == 1); ++i) {
          ASSERT_TRUE(h.ctx.repaint_deadline()) << text;
          frame();
        }
        EXPECT_TRUE(error_window_shown());
        EXPECT_EQ(h.rec.find_labels(text).size(), 1u) << text;
      }
      settle(2 * e.frames + 20);
      if (fs::exists(path)) {
        // Untouched by the refusal, or past the write: told as written.
        ++written;
        EXPECT_TRUE(app.status.starts_with(e.written)) << app.status;
        EXPECT_NE(app.error_text, kExportFailed);
      } else {
        ASSERT_TRUE(fired) << "no refusal and no file";
        ++stopped[k];
        EXPECT_TRUE(app.status == e.stopped || (k == 0 && app.status == "Calcul terminé.")) << app.status;
        ASSERT_TRUE(app.error_text);
        EXPECT_TRUE(*app.error_text == kExportFailed || *app.error_text == kCaptureViewShort) << *app.error_text;
      }
      EXPECT_TRUE(only_the_file_in(dir.path(), path));
      if (::testing::Test::HasFailure()) return;
      if (!fired) break;  // past the frame's last allocation: the capture completed after all the failures
    }
  }
  // Each frame of the capture met refusals that stopped it.
  for (const auto& [k, step] : e.faulted) {
    if (k < e.frames - 1) {
      EXPECT_GT(stopped[k], 0u) << e.what << ", frame " << k;
    }
  }
  EXPECT_GT(written, 0u) << e.what;
  // Once more, untouched.
  fs::remove(path);
  app.error_text.reset();
  EXPECT_FALSE(export_once(e, path, 0, 0));
  settle(2 * e.frames + 20);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(app.status.starts_with(e.written)) << app.status;
  EXPECT_FALSE(app.error_text);
}

TEST_F(CaptureFaults, ReportEveryRefusalInEveryFrame) {
  sweep({"report", FileAction::ExportReport, "essai_rapport.html", "Rapport : capture des vues 3D…",
         "Rapport : capture des vues 3D interrompue — aucun fichier écrit.", "Export terminé (3 images) : ", 8,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}});
}

// The 24 frames differ only by their picture: every refusal in the first
// ones; in the one that hands the pictures to the encoding, one in four
// (each costs the whole capture).
TEST_F(CaptureFaults, AnimationEveryRefusalInTheFirstFramesSomeInTheLast) {
  sweep({"animation", FileAction::ExportGif, "essai.gif", "Animation : 24 images en cours de capture…",
         "Animation : capture interrompue — aucun fichier écrit.", "Export terminé (24 images) : ", 50,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {48, 4}}});
}

}  // namespace
}  // namespace corvane
