// The pictures a capture takes, as the viewport draws them: frames run
// headless with the view and the capture step, as the frame loop orders them,
// and a window screenshot handed over the way the shell does (asked for in one
// frame, taken from the next painted one, delivered in the frame after).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/capture.h"
#include "app/commands/events.h"
#include "app/halved_cantilever.h"
#include "app/harness.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "app/viewport/viewport.h"
#include "framework/panels.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// What one captured picture showed.
struct Picture {
  ColorMode mode = ColorMode::Uniform;
  std::string legend;  // what the colour legend read
  bool editor = false;  // the colour-scale editor was drawn
};

class CaptureView : public ::testing::Test {
 protected:
  void SetUp() override { (void)take_platform_events(); }
  void TearDown() override { (void)take_platform_events(); }

  // Runs frames until the capture ends; the pictures it took, in order.
  std::vector<Picture> run() {
    std::vector<Picture> pictures;
    test::Harness h([&](ui::Context& ctx) {
      ui::central_panel(ctx, [&](ui::Rect r) { show_viewport(f.app, ctx, r); });
      const platform::FileOpener open = [this](const fs::path& p) -> Status {
        opened.push_back(p);
        return {};
      };
      step_capture(f.app, ctx, open);
      take_animation_file(f.app, ctx, open);
    });
    for (int n = 0; f.app.capture_job && n < 200; ++n) {
      const bool painted = h.frame_for_picture();
      if (painted) {
        pictures.push_back({f.app.view.color_mode, h.has("color_legend") ? h.item("color_legend").text : "",
                            h.has("color_scale")});
      }
    }
    EXPECT_FALSE(f.app.capture_job);
    // An animation's file is made on a job of its own, taken in by a later frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (f.app.animation_export && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      h.frame();
    }
    EXPECT_FALSE(f.app.animation_export);
    // The view as it was: the editor again, its pin untouched.
    h.frame(2);
    editor_after = h.has("color_scale");
    return pictures;
  }

  test::ScopedLanguage french{0};
  test::TempDir dir;
  test::HalvedCantilever f;
  std::vector<fs::path> opened;
  bool editor_after = false;
};

using Beam = test::HalvedCantilever;

// The von Mises scale pinned at 0 … 200 MPa with its editor open.
void pin_von_mises(CorvaneApp& app) {
  app.view.color_mode = ColorMode::VonMises;
  app.view.results_mode = true;
  pin_scale(app.view, ColorMode::VonMises, {0.0, 200.0});
  app.view.scale_editor_open = true;
}

TEST_F(CaptureView, EachReportPictureHasTheScaleOfItsOwnQuantityAndNoEditor) {
  pin_von_mises(f.app);
  const fs::path path = dir.path() / "rapport.html";
  start_report_capture(f.app, path);
  const std::vector<Picture> pictures = run();
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].mode, ColorMode::VonMises);
  EXPECT_EQ(pictures[0].legend, "0.000 … 200 · échelle imposée");
  EXPECT_EQ(pictures[1].mode, ColorMode::Displacement);
  EXPECT_EQ(pictures[1].legend, "0.496 … 1.59");  // Beam::inner_displacement … outer_displacement
  EXPECT_EQ(pictures[2].mode, ColorMode::SafetyFactor);
  // About fy/50 … fy/25, automatic.
  EXPECT_TRUE(pictures[2].legend.starts_with("7.")) << pictures[2].legend;
  EXPECT_TRUE(pictures[2].legend.find(" … 14.") != std::string::npos) << pictures[2].legend;
  EXPECT_EQ(pictures[2].legend.find("échelle imposée"), std::string::npos);
  for (const Picture& p : pictures) EXPECT_FALSE(p.editor) << color_mode_label(p.mode);

  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(opened, std::vector<fs::path>{path});
  EXPECT_EQ(f.app.view.pinned_scale, (PinnedScales{{ColorMode::VonMises, {0.0, 200.0}}}));
  EXPECT_TRUE(f.app.view.scale_editor_open);
  EXPECT_TRUE(editor_after);
}

TEST_F(CaptureView, AnAnimationUsesThePinOfItsColourModeOnly) {
  struct Row {
    ColorMode mode;
    std::string legend;
  };
  const Row rows[] = {
      {ColorMode::VonMises, "0.000 … 200 · échelle imposée"},
      {ColorMode::Displacement, "0.496 … 1.59"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(color_mode_label(r.mode));
    pin_von_mises(f.app);
    f.app.view.color_mode = r.mode;
    const fs::path path = dir.path() / "animation.gif";
    start_capture(f.app, animation_frames(4, r.mode), CaptureKind::Gif, path);
    const std::vector<Picture> pictures = run();
    ASSERT_EQ(pictures.size(), 4u);
    for (const Picture& p : pictures) {
      EXPECT_EQ(p.mode, r.mode);
      EXPECT_EQ(p.legend, r.legend);
      EXPECT_FALSE(p.editor);
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(f.app.view.pinned_scale, (PinnedScales{{ColorMode::VonMises, {0.0, 200.0}}}));
    EXPECT_EQ(f.app.view.color_mode, r.mode);
    // The editor comes back with its own mode's legend only.
    EXPECT_EQ(editor_after, r.mode == ColorMode::VonMises);
    (void)take_platform_events();
    opened.clear();
  }
}

}  // namespace
}  // namespace corvane
