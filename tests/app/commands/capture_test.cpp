// What a capture asks for and the cut of the viewport out of a screenshot.

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/capture.h"
#include "app/commands/capture_end.h"
#include "app/commands/events.h"
#include "app/failing_allocations.h"
#include "app/job_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/chrome.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "io/images/image_writers.h"

namespace corvane {
namespace {

TEST(CaptureFrames, AnimationsStepThePhaseAndNameTheFrames) {
  for (const std::size_t n : {kAnimationExportFrames, kAutomationAnimationFrames}) {
    const auto frames = animation_frames(n, ColorMode::SafetyFactor);
    ASSERT_EQ(frames.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(frames[k].phase, static_cast<double>(k) / static_cast<double>(n));
      EXPECT_EQ(frames[k].label, "t" + std::to_string(k));
      EXPECT_TRUE(frames[k].deformed);
      EXPECT_EQ(frames[k].color_mode, ColorMode::SafetyFactor);
    }
  }
  EXPECT_EQ(kAnimationExportFrames, 24u);
  EXPECT_EQ(kAutomationAnimationFrames, 12u);
  EXPECT_EQ(animation_frames(24, ColorMode::Uniform).back().label, "t23");
  EXPECT_EQ(animation_frames(12, ColorMode::Uniform).back().phase, 11.0 / 12.0);
}

TEST(CaptureFrames, ReportViewsInBothLanguages) {
  set_ui_language(0);
  const auto fr = report_frames();
  set_ui_language(1);
  const auto en = report_frames();
  set_ui_language(0);
  const std::vector<CaptureFrame> expected_fr{
      {std::nullopt, "Contraintes de von Mises sur la déformée", true, ColorMode::VonMises},
      {std::nullopt, "Déplacements |u| sur la déformée", true, ColorMode::Displacement},
      {std::nullopt, "Coefficient de sécurité", false, ColorMode::SafetyFactor}};
  const std::vector<CaptureFrame> expected_en{
      {std::nullopt, "von Mises stresses on the deformed shape", true, ColorMode::VonMises},
      {std::nullopt, "Displacements |u| on the deformed shape", true, ColorMode::Displacement},
      {std::nullopt, "Safety factor", false, ColorMode::SafetyFactor}};
  EXPECT_EQ(fr, expected_fr);
  EXPECT_EQ(en, expected_en);
}

// A 1000 × 700 window whose pixel (x, y) tells its position; alpha 0xEE.
ui::ScreenshotEvent window_picture() {
  ui::ScreenshotEvent shot;
  shot.width = 1000;
  shot.height = 700;
  for (std::uint32_t y = 0; y < 700; ++y) {
    for (std::uint32_t x = 0; x < 1000; ++x) {
      shot.rgba.insert(shot.rgba.end(), {std::uint8_t(x & 255), std::uint8_t(y & 255),
                                         std::uint8_t((x >> 8) | ((y >> 8) << 4)), 0xEE});
    }
  }
  return shot;
}

TEST(ImageWriteErrorText, EveryRefusalInBothLanguages) {
  using Kind = ImageWriteError::Kind;
  struct Case {
    ImageWriteError error;
    std::uint8_t language;
    std::string text;
  };
  const std::vector<Case> cases{
      {{Kind::Oversized, 65536, 1, {}}, 0,
       "Image trop grande pour une animation : 65536 × 1 pixels (65535 au plus par côté)."},
      {{Kind::Oversized, 1, 70000, {}}, 1,
       "Picture too large for an animation: 1 × 70000 pixels (65535 at most per side)."},
      {{Kind::Empty, 0, 5, {}}, 0, "Image vide (0 × 5 pixels) : rien à écrire en GIF."},
      {{Kind::Empty, 0, 0, {}}, 1, "Empty picture (0 × 0 pixels): nothing to write as GIF."},
      {{Kind::AviTooLarge, 0, 0, {}}, 0, "Animation trop volumineuse pour un fichier AVI (4 Gio au plus)."},
      {{Kind::AviTooLarge, 0, 0, {}}, 1, "Animation too large for an AVI file (4 GiB at most)."},
      // The encoder's own text, the same in either language.
      {{Kind::Encoder, 0, 0, "encodeur en panne"}, 0, "encodeur en panne"},
      {{Kind::Encoder, 0, 0, "encodeur en panne"}, 1, "encodeur en panne"},
  };
  for (const Case& c : cases) {
    test::ScopedLanguage lang(c.language);
    EXPECT_EQ(image_write_error_text(c.error), c.text);
  }
}

TEST(CropScreenshot, EdgesSizesAndPixels) {
  struct Case {
    const char* what;
    ui::Rect rect;
    float ppp;
    std::uint32_t x0, y0, width, height;
  };
  const Case cases[] = {
      {"801 pixels wide: the last column dropped", {{0, 0}, {801, 600}}, 1.0f, 0, 0, 800, 600},
      // 10 × 1.25 = 12.5 → 13, 650 × 1.25 = 812.5 → 813; 2 × 1.25 = 2.5 → 3, 402 × 1.25 = 502.5 → 503.
      {"half pixels round away from zero", {{10, 2}, {650, 402}}, 1.25f, 13, 3, 800, 500},
      {"partly outside: clamped", {{-20, 650}, {300, 900}}, 1.0f, 0, 650, 300, 50},
      {"odd height after clamping", {{0, 0}, {1000, 699}}, 1.0f, 0, 0, 1000, 698},
      {"entirely left of the window", {{-500, 0}, {-100, 100}}, 1.0f, 0, 0, 0, 100},
      {"entirely below the window", {{0, 800}, {100, 900}}, 1.0f, 0, 700, 100, 0},
      {"at two pixels per point", {{100.25f, 50}, {300.75f, 150}}, 2.0f, 201, 100, 400, 200},
  };
  const ui::ScreenshotEvent shot = window_picture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CapturedImage image = crop_screenshot(shot, c.rect, c.ppp);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_TRUE(image.label.empty());
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = c.y0; y < c.y0 + c.height; ++y) {
      for (std::uint32_t x = c.x0; x < c.x0 + c.width; ++x) {
        expected.insert(expected.end(), {std::uint8_t(x & 255), std::uint8_t(y & 255),
                                         std::uint8_t((x >> 8) | ((y >> 8) << 4))});
      }
    }
    EXPECT_EQ(image.rgb, expected);
  }
}

TEST(CropScreenshot, NotANumberCountsAsTheWindowEdge) {
  const ui::ScreenshotEvent shot = window_picture();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CapturedImage image = crop_screenshot(shot, {{nan, 0}, {100, 10}}, 1.0f);
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 10u);
}

}  // namespace
}  // namespace corvane

// ---------------------------------------------------------------- the capture job

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the view showed when a screenshot was asked for.
struct ViewSettings {
  ColorMode color_mode = ColorMode::Uniform;
  bool results_mode = false;
  std::optional<double> phase;
  bool operator==(const ViewSettings&) const = default;
};

ViewSettings settings_of(const CaptureFrame& frame) { return {frame.color_mode, frame.deformed, frame.phase}; }

// The colour a painted window takes for view settings: red the colour mode,
// green the results view, blue the imposed phase in 24ths (255: none).
std::array<std::uint8_t, 3> colour_of(const ViewSettings& s) {
  const auto blue = s.phase ? static_cast<std::uint8_t>(std::lround(*s.phase * 24.0) * 10) : std::uint8_t{255};
  return {static_cast<std::uint8_t>(10 * static_cast<int>(s.color_mode)), s.results_mode ? std::uint8_t{200} : std::uint8_t{50},
          blue};
}

// The toolkit as the shell drives it: the application runs, then the frame
// is painted with the view as it then stands; a screenshot asked for during a
// frame is read back from the next painted frame and arrives as an input
// event of the frame after that. The frame clock (when a frame begins,
// seconds) advances 20 ms per frame; a test moves it on to make a frame last.
struct FakeWindow {
  explicit FakeWindow(CorvaneApp& a) : app(a) { app.viewport_rect = {20, 10, 120, 70}; }

  CorvaneApp& app;
  ui::Context ctx;
  double time = 3600;  // when the next frame begins
  bool deliver = true;  // false: screenshots never arrive
  bool refuse = false;  // true: the window has no memory for its screenshots, and says so
  // false: the frames leave the animation's encoding alone (it may end on its
  // job at any moment, also within the frame that started it)
  bool take_file = true;
  std::vector<ViewSettings> requested;
  std::vector<fs::path> opened;
  bool repaint_asked = false;

  void frame(std::vector<ui::InputEvent> extra = {}) {
    std::vector<ui::InputEvent> events = std::exchange(pending_, {});
    for (auto& e : extra) events.push_back(std::move(e));
    ctx.begin_frame(time, {{0, 0}, {200, 100}}, 1, std::move(events));
    const platform::FileOpener open = [this](const fs::path& p) -> Status {
      opened.push_back(p);
      return {};
    };
    step_capture(app, ctx, open);
    if (take_file) take_animation_file(app, ctx, open);
    repaint_asked = !ctx.repaint_causes().empty();
    const bool asked = ctx.take_screenshot_request();
    const ViewSettings painted{app.view.color_mode, app.view.results_mode, app.view.animation_phase};
    if (take_next_ && refuse) {
      ctx.refuse_screenshot();
    } else if (take_next_ && deliver) {
      pending_.push_back(picture(painted));
    }
    take_next_ = false;
    if (asked) {
      take_next_ = true;
      requested.push_back(painted);
    }
    time += 0.02;
  }

  // Frames until the capture ends (at most `limit`), then until the file of
  // an animation is made.
  int run(int limit = 500) {
    int n = 0;
    while (app.capture_job && n < limit) {
      frame();
      ++n;
    }
    finish_encoding();
    return n;
  }

  // Frames until the animation's encoding, on its job, is taken in (a minute
  // at most), a little apart.
  void finish_encoding() {
    const auto end = Clock::now() + std::chrono::minutes(1);
    while (app.animation_export && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      frame();
    }
  }

  static ui::ScreenshotEvent picture(const ViewSettings& s) {
    ui::ScreenshotEvent shot;
    shot.width = 200;
    shot.height = 100;
    const auto c = colour_of(s);
    for (int i = 0; i < 200 * 100; ++i) shot.rgba.insert(shot.rgba.end(), {c[0], c[1], c[2], 255});
    return shot;
  }

 private:
  bool take_next_ = false;
  std::vector<ui::InputEvent> pending_;
};

// Every pixel of the image has this colour.
bool filled_with(const CapturedImage& image, std::array<std::uint8_t, 3> c) {
  if (image.rgb.empty()) return false;
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    if (image.rgb[i] != c[0] || image.rgb[i + 1] != c[1] || image.rgb[i + 2] != c[2]) return false;
  }
  return true;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + k));
  return v;
}

// The status line of a capture that wrote nothing.
std::string stopped_status(CaptureKind kind, std::uint8_t language) {
  if (kind == CaptureKind::Report) {
    return language == 0 ? "Rapport : capture des vues 3D interrompue — aucun fichier écrit."
                         : "Report: capturing the 3D views stopped — no file written.";
  }
  return language == 0 ? "Animation : capture interrompue — aucun fichier écrit."
                       : "Animation: capture stopped — no file written.";
}

class CaptureJobTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)take_platform_events(); }
  void TearDown() override { (void)take_platform_events(); }
  test::ScopedLanguage french{0};
  test::TempDir dir;
};

TEST_F(CaptureJobTest, AnimationOfTwentyFourFramesEachWithItsSettingsThenTheViewComesBack) {
  CorvaneApp app;
  app.view.color_mode = ColorMode::Displacement;
  app.view.results_mode = false;
  app.view.animate = true;
  app.view.animation_phase = 0.3;
  const fs::path path = dir.path() / "anim.avi";
  start_animation_capture(app, path, false);
  EXPECT_EQ(app.status, "Animation : 24 images en cours de capture…");
  ASSERT_TRUE(app.capture_job);
  EXPECT_EQ(app.capture_job->kind, CaptureKind::Avi);
  EXPECT_FALSE(app.view.animate);  // the live animation stops

  const std::vector<CaptureFrame> frames = animation_frames(24, ColorMode::Displacement);
  FakeWindow window(app);
  std::size_t seen = 0;
  for (int n = 0; app.capture_job && n < 500; ++n) {
    window.frame();
    if (!app.capture_job) break;
    EXPECT_TRUE(window.repaint_asked);  // the frames follow each other without input
    const auto& images = app.capture_job->images;
    if (images.size() > seen) {
      const std::size_t k = seen++;
      EXPECT_EQ(images[k].label, "t" + std::to_string(k));
      EXPECT_EQ(images[k].width, 100u);  // the viewport, 100 × 60 points at one pixel per point
      EXPECT_EQ(images[k].height, 60u);
      EXPECT_TRUE(filled_with(images[k], colour_of(settings_of(frames[k])))) << k;
      if (k == 5) app.view.color_mode = ColorMode::SafetyFactor;  // the user changes the colours meanwhile
    }
  }
  ASSERT_FALSE(app.capture_job);
  EXPECT_EQ(seen, 23u);  // the 24th finishes the capture in the step that receives it
  window.finish_encoding();
  ASSERT_EQ(window.requested.size(), 24u);
  for (std::size_t k = 0; k < 24; ++k) EXPECT_EQ(window.requested[k], settings_of(frames[k])) << k;

  EXPECT_EQ(app.view.color_mode, ColorMode::Displacement);
  EXPECT_FALSE(app.view.results_mode);
  EXPECT_TRUE(app.view.animate);
  EXPECT_EQ(app.view.animation_phase, 0.3);
  EXPECT_FALSE(app.error_text);

  const auto avi = platform::read_file(path);
  ASSERT_TRUE(avi);
  EXPECT_EQ(avi->substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(*avi, 32), 83333u);  // µs per frame at 12 frames per second
  EXPECT_EQ(u32_at(*avi, 48), 24u);     // frames
  EXPECT_EQ(u32_at(*avi, 64), 100u);    // width
  EXPECT_EQ(u32_at(*avi, 68), 60u);     // height
  EXPECT_EQ(window.opened, std::vector<fs::path>{path});
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, PlatformEventKind::Written);
  EXPECT_EQ(events[0].action, FileAction::ExportAvi);
  EXPECT_EQ(events[0].payload, "Export terminé (24 images) : " + path.string());
}

// The pictures of an animation are encoded on a job of their own: the frame
// that takes the last one in gives the view back and ends at once, the band
// shows the encoding's progress meanwhile, no other capture starts, and the
// file, written by a frame that finds the encoding done, is the writer's
// file of those pictures. (How soon the job ends is the machine's: a frame
// that looks may already find it done, so the capture's frames do not look.)
TEST_F(CaptureJobTest, AnAnimationIsEncodedWhileTheFramesGoOn) {
  for (const std::uint8_t language : {0, 1}) {
    test::ScopedLanguage lang(language);
    CorvaneApp app;
    app.view.color_mode = ColorMode::Displacement;
    const fs::path path = dir.path() / "anim.gif";
    start_animation_capture(app, path, true);
    FakeWindow window(app);
    window.take_file = false;
    int frames = 0;
    while (app.capture_job && frames < 500) {
      window.frame();
      ++frames;
    }
    ASSERT_FALSE(app.capture_job);
    ASSERT_TRUE(app.animation_export);  // the frame that took the last picture has ended
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(app.view.color_mode, ColorMode::Displacement);  // the view is back
    const std::optional<BandProgress> shown = band_view(app).progress;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text.starts_with(language == 0 ? "Encodage de l'animation : image "
                                                      : "Encoding the animation: frame "))
        << shown->text;
    EXPECT_TRUE(shown->text.ends_with(language == 0 ? " sur 24" : " of 24")) << shown->text;
    start_report_capture(app, dir.path() / "r.html");
    EXPECT_FALSE(app.capture_job);  // one export of pictures at a time
    window.take_file = true;
    window.finish_encoding();
    ASSERT_FALSE(app.animation_export);
    EXPECT_FALSE(band_view(app).progress);
    EXPECT_FALSE(app.progress);

    // The pictures the window painted, each cut to the view.
    std::vector<CapturedImage> pictures;
    for (const CaptureFrame& f : animation_frames(24, ColorMode::Displacement)) {
      CapturedImage image{f.label, 100, 60, {}};
      const auto c = colour_of(settings_of(f));
      for (int i = 0; i < 100 * 60; ++i) image.rgb.insert(image.rgb.end(), c.begin(), c.end());
      pictures.push_back(std::move(image));
    }
    const auto expected = write_animated_gif(pictures, kGifFrameDelay);
    ASSERT_TRUE(expected.ok());
    const auto written = platform::read_file(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, std::string(expected->begin(), expected->end()));
    EXPECT_EQ(window.opened, std::vector<fs::path>{path});
    const auto events = take_platform_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, FileAction::ExportGif);
    EXPECT_EQ(events[0].payload, (language == 0 ? "Export terminé (24 images) : " : "Export finished (24 frames) : ") +
                                     path.string());
    fs::remove(path);
  }
}

// While an animation is encoded, the status line says what the band says:
// it takes over the capture's announcement (or, for the automated capture,
// which announces nothing, the status line the capture started with), and
// follows each step until another command writes it, and not while the band
// shows the progress of a job started since. The file's record then
// replaces the last step with the finished message.
TEST_F(CaptureJobTest, TheStatusLineFollowsTheEncodingAsTheBandShowsIt) {
  const fs::path path = dir.path() / "anim.gif";
  struct Row {
    const char* what;
    bool announced;
    std::uint8_t language;
  };
  for (const Row& r : {Row{"from the menu", true, 0}, Row{"from the menu, English", true, 1},
                       Row{"automated", false, 0}}) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage lang(r.language);
    CorvaneApp app;
    app.status = r.language == 0 ? "Calcul terminé : 1 cas résolus." : "Solve finished: 1 cases solved.";
    if (r.announced) {
      start_animation_capture(app, path, true);
    } else {
      start_capture(app, animation_frames(kAutomationAnimationFrames, ColorMode::VonMises), CaptureKind::Gif, path);
    }
    FakeWindow window(app);
    window.take_file = false;
    for (int n = 0; app.capture_job && n < 500; ++n) window.frame();
    ASSERT_FALSE(app.capture_job);
    ASSERT_TRUE(app.animation_export);
    const std::size_t frames = r.announced ? 24 : kAutomationAnimationFrames;
    EXPECT_EQ(app.status, r.language == 0 ? fmt::format("Encodage de l'animation : image 1 sur {}", frames)
                                          : fmt::format("Encoding the animation: frame 1 of {}", frames));
    window.take_file = true;
    window.finish_encoding();
    ASSERT_FALSE(app.animation_export);
    const auto events = take_platform_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PlatformEventKind::Written);
    EXPECT_EQ(events[0].status_when_written, app.status.stamp());  // its message replaces the status line
    EXPECT_TRUE(app.status.starts_with(r.language == 0 ? "Encodage de l'animation : image "
                                                       : "Encoding the animation: frame "))
        << app.status;
    fs::remove(path);
  }

  // The steps, the encoding's progress given by the test in place of the
  // job's (whose own channel and record are let go).
  CorvaneApp app;
  start_animation_capture(app, path, true);
  FakeWindow window(app);
  window.take_file = false;
  for (int n = 0; app.capture_job && n < 500; ++n) window.frame();
  ASSERT_TRUE(app.animation_export);
  auto [sender, receiver] = one_shot_channel<EncodedAnimation>();
  app.animation_export->rx = std::move(receiver);
  const ProgressHandle encoding = std::make_shared<JobProgress>();
  app.animation_export->progress = encoding;
  app.progress = encoding;
  window.take_file = true;
  const auto step = [&](int k) {
    report_progress(*encoding, static_cast<float>(k) / 24, fmt::format("Encodage de l'animation : image {} sur 24", k));
    window.frame();
  };
  step(22);
  EXPECT_EQ(app.status, "Encodage de l'animation : image 22 sur 24");
  EXPECT_EQ(band_view(app).progress->text, app.status);
  // A solve started since: the band shows its progress, the status line
  // stays; once it is over, the encoding's again.
  const ProgressHandle solve = std::make_shared<JobProgress>();
  report_progress(*solve, 0.5f, "Assemblage");
  app.progress = solve;
  step(23);
  EXPECT_EQ(app.status, "Encodage de l'animation : image 22 sur 24");
  app.progress.reset();
  window.frame();
  EXPECT_EQ(app.status, "Encodage de l'animation : image 23 sur 24");
  // Another command's status line stays, to the end.
  app.status = "Calcul terminé : 1 cas résolus.";
  const std::uint64_t solved = app.status.stamp();
  step(24);
  EXPECT_EQ(app.status, "Calcul terminé : 1 cas résolus.");
  std::string bytes = "GIF89a";
  ASSERT_TRUE(sender.send(EncodedAnimation{std::move(bytes), std::nullopt}));
  window.frame();
  EXPECT_FALSE(app.animation_export);
  EXPECT_TRUE(fs::exists(path));
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status_when_written, solved);
}

TEST_F(CaptureJobTest, AScreenshotNobodyWaitsForIsNotUsed) {
  CorvaneApp app;
  const std::vector<CaptureFrame> frames{{0.0, "a", true, ColorMode::VonMises}, {0.5, "b", true, ColorMode::VonMises}};
  start_capture(app, frames, CaptureKind::Gif, dir.path() / "a.gif");
  FakeWindow window(app);
  // Asked for by someone else before the capture waits for anything.
  window.frame({FakeWindow::picture({ColorMode::Uniform, false, std::nullopt})});
  ASSERT_TRUE(app.capture_job);
  EXPECT_TRUE(app.capture_job->images.empty());
  EXPECT_EQ(app.capture_job->next_frame, 0u);
  window.frame();
  window.frame();  // the picture of frame 0 arrives
  ASSERT_TRUE(app.capture_job);
  ASSERT_EQ(app.capture_job->images.size(), 1u);
  EXPECT_TRUE(filled_with(app.capture_job->images[0], colour_of(settings_of(frames[0]))));
  window.run();
  EXPECT_FALSE(app.error_text);
  EXPECT_TRUE(fs::exists(dir.path() / "a.gif"));
  EXPECT_EQ(take_platform_events().at(0).payload, "Export terminé (2 images) : " + (dir.path() / "a.gif").string());
}

TEST_F(CaptureJobTest, ASecondStartIsIgnoredButStillAnnounced) {
  CorvaneApp app;
  EXPECT_FALSE((start_capture(app, {}, CaptureKind::Gif, dir.path() / "vide.gif"), app.capture_job));
  start_animation_capture(app, dir.path() / "a.gif", true);
  ASSERT_TRUE(app.capture_job);
  app.capture_job->next_frame = 3;
  app.status = "autre chose";
  start_animation_capture(app, dir.path() / "b.avi", false);
  EXPECT_EQ(app.status, "Animation : 24 images en cours de capture…");
  start_report_capture(app, dir.path() / "r.html");
  {
    test::ScopedLanguage english(1);
    start_animation_capture(app, dir.path() / "c.avi", false);
    EXPECT_EQ(app.status, "Animation: 24 frames being captured…");
  }
  EXPECT_EQ(app.capture_job->kind, CaptureKind::Gif);
  EXPECT_EQ(app.capture_job->output_path, dir.path() / "a.gif");
  EXPECT_EQ(app.capture_job->next_frame, 3u);  // the running capture goes on
}

TEST_F(CaptureJobTest, AnEmptyCaptureWritesNothing) {
  for (const std::uint8_t language : {0, 1}) {
    test::ScopedLanguage lang(language);
    CorvaneApp app;
    app.view.color_mode = ColorMode::BySection;
    start_capture(app, animation_frames(2, ColorMode::VonMises), CaptureKind::Gif, dir.path() / "a.gif");
    app.capture_job->next_frame = 2;  // every frame done, not one picture kept
    app.view.color_mode = ColorMode::VonMises;
    FakeWindow window(app);
    window.frame();
    EXPECT_FALSE(app.capture_job);
    EXPECT_EQ(app.view.color_mode, ColorMode::BySection);
    EXPECT_EQ(app.error_text, language == 0 ? "Capture vide — rien à écrire." : "Empty capture — nothing to write.");
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, language));
    EXPECT_TRUE(window.repaint_asked);  // the error window shows at once
    EXPECT_FALSE(fs::exists(dir.path() / "a.gif"));
    EXPECT_TRUE(take_platform_events().empty());
  }
}

TEST_F(CaptureJobTest, AFileTheWriterRefusesIsWordedInTheErrorWindow) {
  for (const std::uint8_t language : {0, 1}) {
    test::ScopedLanguage lang(language);
    CorvaneApp app;
    start_capture(app, animation_frames(1, ColorMode::VonMises), CaptureKind::Gif, dir.path() / "a.gif");
    app.capture_job->images.push_back({"t0", 0, 5, {}});
    app.capture_job->next_frame = 1;
    FakeWindow window(app);
    window.frame();
    EXPECT_FALSE(app.capture_job);
    window.finish_encoding();
    EXPECT_FALSE(app.animation_export);
    EXPECT_EQ(app.error_text, language == 0 ? "Image vide (0 × 5 pixels) : rien à écrire en GIF."
                                            : "Empty picture (0 × 5 pixels): nothing to write as GIF.");
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, language));
    EXPECT_TRUE(window.repaint_asked);
    EXPECT_FALSE(fs::exists(dir.path() / "a.gif"));
    EXPECT_TRUE(take_platform_events().empty());
  }
}

// The cantilever of the job fixture, solved by the real solve job.
CorvaneApp solved_app() {
  CorvaneApp app;
  app.model = test::JobCantilever().model;
  start_solve(app, checked_case_ids(app.model));
  ui::Context ctx;
  EXPECT_TRUE(test::drain_jobs(app, ctx));
  EXPECT_TRUE(current_static_results(app));
  app.view.color_mode = ColorMode::BySection;
  app.view.results_mode = false;
  return app;
}

TEST_F(CaptureJobTest, ReportOfThreeViewsInOrder) {
  CorvaneApp app = solved_app();
  const fs::path path = dir.path() / "essai_rapport.html";
  start_report_capture(app, path);
  FakeWindow window(app);
  window.run();
  ASSERT_FALSE(app.capture_job);
  EXPECT_FALSE(app.error_text);
  const std::vector<CaptureFrame> frames = report_frames();
  ASSERT_EQ(window.requested.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(window.requested[k], settings_of(frames[k]));
  EXPECT_EQ(app.view.color_mode, ColorMode::BySection);
  EXPECT_FALSE(app.view.results_mode);

  const auto html = platform::read_file(path);
  ASSERT_TRUE(html);
  // The three views in order, each a PNG data URI with its caption.
  std::size_t at = 0;
  for (const CaptureFrame& frame : frames) {
    at = html->find("data:image/png;base64,", at);
    ASSERT_NE(at, std::string::npos) << frame.label;
    at += 22;
    // "\x89PNG\r\n\x1a\n" in Base64.
    EXPECT_EQ(html->substr(at, 11), "iVBORw0KGgo");
    const std::size_t caption = html->find(frame.label, at);
    EXPECT_NE(caption, std::string::npos) << frame.label;
  }
  EXPECT_EQ(html->find("data:image/png;base64,", at), std::string::npos);
  EXPECT_NE(html->find("essai"), std::string::npos);  // the report's name: the file stem without "_rapport"
  EXPECT_EQ(window.opened, std::vector<fs::path>{path});
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, FileAction::ExportReport);
  EXPECT_EQ(events[0].payload, "Export terminé (3 images) : " + path.string());
}

TEST_F(CaptureJobTest, ReportWithoutResultsOrWithStaleOnesWritesNothing) {
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> during;  // done while the views are captured
    const char* fr;
    const char* en;
  };
  const Row rows[] = {
      {"results gone", [](CorvaneApp& app) { app.static_results.reset(); }, "Aucun résultat.", "No results."},
      {"model edited", [](CorvaneApp& app) { bump_revision(app.model); },
       "Les résultats ne correspondent plus au modèle — recalculer.", "Results no longer match the model — re-solve."},
  };
  for (const Row& r : rows) {
    for (const std::uint8_t language : {0, 1}) {
      SCOPED_TRACE(r.what);
      test::ScopedLanguage lang(language);
      CorvaneApp app = solved_app();
      const fs::path path = dir.path() / "rapport.html";
      start_report_capture(app, path);
      FakeWindow window(app);
      window.frame();
      r.during(app);
      window.run();
      EXPECT_FALSE(app.capture_job);
      EXPECT_EQ(app.error_text, language == 0 ? r.fr : r.en);
      EXPECT_EQ(app.status, stopped_status(CaptureKind::Report, language));
      EXPECT_TRUE(window.repaint_asked);
      EXPECT_EQ(app.view.color_mode, ColorMode::BySection);
      EXPECT_FALSE(fs::exists(path));
      EXPECT_TRUE(window.opened.empty());
      EXPECT_TRUE(take_platform_events().empty());
    }
  }
}

// The frame asked for the picture is painted, and the picture does not come
// with the next one: from the start of that frame on, nothing is being drawn
// for it, and 10 s later the capture stops.
TEST_F(CaptureJobTest, AScreenshotThatNeverComesStopsTheCaptureTenSecondsAfterItsFrame) {
  for (const std::uint8_t language : {0, 1}) {
    test::ScopedLanguage lang(language);
    CorvaneApp app;
    app.view.color_mode = ColorMode::ByMaterial;
    app.view.animate = true;
    start_capture(app, animation_frames(12, ColorMode::VonMises), CaptureKind::Gif, dir.path() / "a.gif");
    FakeWindow window(app);
    window.deliver = false;
    window.frame();  // asks for the first picture
    window.frame();  // painted for it
    const double overdue = window.time;
    window.frame();  // without it
    window.time = overdue + 9.99;
    window.frame();
    ASSERT_TRUE(app.capture_job);  // still waiting 9.99 s later
    EXPECT_EQ(app.view.color_mode, ColorMode::VonMises);
    EXPECT_EQ(window.requested.size(), 1u);  // asked once only
    window.time = overdue + 10;
    window.frame();
    EXPECT_FALSE(app.capture_job);
    EXPECT_EQ(app.error_text, language == 0 ? "Capture interrompue : aucune image reçue en 10 s."
                                            : "Capture stopped: no picture received within 10 s.");
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, language));
    EXPECT_TRUE(window.repaint_asked);
    EXPECT_EQ(app.view.color_mode, ColorMode::ByMaterial);
    EXPECT_TRUE(app.view.animate);
    EXPECT_FALSE(fs::exists(dir.path() / "a.gif"));
    EXPECT_TRUE(take_platform_events().empty());
    // Idle again: a new capture can start.
    start_capture(app, animation_frames(1, ColorMode::VonMises), CaptureKind::Gif, dir.path() / "b.gif");
    EXPECT_TRUE(app.capture_job);
  }
}

// Frames far slower than the wait (a large model's first animation frame
// took 18.9 s on a busy machine): the frame that asks for a picture, the
// one painted for it, or both, last 25 s each; every picture is waited for
// and the file is written.
TEST_F(CaptureJobTest, AFrameSlowerThanTheWaitIsWaitedFor) {
  struct Row {
    const char* what;
    bool asking_frame_slow;   // the frame that asks for a picture
    bool painted_frame_slow;  // the frame painted for it
  };
  for (const Row& r : {Row{"asking frame", true, false}, Row{"painted frame", false, true}, Row{"both", true, true}}) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    const fs::path path = dir.path() / "slow.gif";
    fs::remove(path);
    start_capture(app, animation_frames(3, ColorMode::VonMises), CaptureKind::Gif, path);
    FakeWindow window(app);
    for (int n = 0; app.capture_job && n < 50; ++n) {
      const bool asks = !app.capture_job->waiting_for_screenshot;
      window.frame();
      const bool painted_for_picture = app.capture_job && app.capture_job->waiting_for_screenshot && !asks &&
                                       app.capture_job->steps_waited == 1;
      if ((asks && r.asking_frame_slow) || (painted_for_picture && r.painted_frame_slow)) window.time += 25.0;
    }
    window.finish_encoding();
    EXPECT_FALSE(app.capture_job);
    EXPECT_FALSE(app.error_text) << *app.error_text;
    EXPECT_EQ(window.requested.size(), 3u);
    EXPECT_TRUE(fs::exists(path));
    (void)take_platform_events();
  }
}

TEST_F(CaptureJobTest, AFileThatCannotBeWrittenStopsTheCapture) {
  CorvaneApp app;
  const fs::path path = dir.path() / "absent" / "a.gif";
  start_animation_capture(app, path, true);
  FakeWindow window(app);
  window.run();
  EXPECT_FALSE(app.capture_job);
  EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, 0));
  EXPECT_TRUE(window.opened.empty());
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);  // the write's error, for the error window
  EXPECT_EQ(events[0].kind, PlatformEventKind::Error);
  EXPECT_TRUE(events[0].path.starts_with(path.string() + " : ")) << events[0].path;
}

// A fault that ends the capture in the middle: after the first picture,
// while the second one is awaited.
TEST_F(CaptureJobTest, AFaultEndsTheCaptureToldAsTheExportsFailure) {
  struct Row {
    const char* what;
    std::exception_ptr fault;
    const char* fr;  // the error window; none: as the frame left it
    const char* en;
  };
  const Row rows[] = {
      {"memory", std::make_exception_ptr(std::bad_alloc()),
       "Mémoire insuffisante : l'export n'a pas abouti. Le modèle, ses modifications non enregistrées et "
       "l'historique d'annulation sont inchangés.",
       "Not enough memory: the export did not complete. The model, its unsaved changes and the undo history are "
       "unchanged."},
      {"broken invariant", std::make_exception_ptr(std::logic_error("cassé")),
       "Erreur interne (cassé) : l'export n'a pas abouti. Le modèle, ses modifications non enregistrées et "
       "l'historique d'annulation sont inchangés.",
       "Internal error (cassé): the export did not complete. The model, its unsaved changes and the undo history "
       "are unchanged."},
      {"told by its action", nullptr, "texte de l'action", "texte de l'action"},
  };
  for (const Row& r : rows) {
    for (const std::uint8_t language : {0, 1}) {
      SCOPED_TRACE(r.what);
      test::ScopedLanguage lang(language);
      CorvaneApp app;
      app.view.color_mode = ColorMode::ByMaterial;
      app.view.animate = true;
      start_animation_capture(app, dir.path() / "a.gif", true);
      FakeWindow window(app);
      window.frame();
      window.frame();
      window.frame();  // the first picture in, the second asked for
      ASSERT_TRUE(app.capture_job);
      ASSERT_EQ(app.capture_job->images.size(), 1u);
      app.error_text = "texte de l'action";
      ui::Context ctx;
      EXPECT_TRUE(end_capture_after_fault(app, ctx, r.fault));
      EXPECT_FALSE(app.capture_job);
      EXPECT_EQ(app.error_text, language == 0 ? r.fr : r.en);
      EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, language));
      EXPECT_FALSE(ctx.repaint_causes().empty());  // the error window shows at once
      EXPECT_EQ(app.view.color_mode, ColorMode::ByMaterial);
      EXPECT_TRUE(app.view.animate);
      window.run(4);  // the awaited picture arrives: nobody takes it
      EXPECT_FALSE(fs::exists(dir.path() / "a.gif"));
      EXPECT_TRUE(take_platform_events().empty());
      EXPECT_FALSE(end_capture_after_fault(app, ctx, r.fault));  // nothing runs any more
    }
  }
}

// A capture whose start runs out of memory, at each of its allocations in
// turn (from the chosen path to the capture under way), for the report and
// both animations in both languages: it ends as a capture that stops. The
// error window says the export did not complete, the status line that the
// capture stopped and no file was written; nothing is under way. Past its
// last allocation it starts.
TEST_F(CaptureJobTest, AStartThatFailsSaysTheCaptureStopped) {
  struct Row {
    FileAction action;
    CaptureKind kind;
    const char* started_fr;  // the status line of the capture under way
  };
  const Row rows[] = {{FileAction::ExportReport, CaptureKind::Report, "Rapport : capture des vues 3D…"},
                      {FileAction::ExportGif, CaptureKind::Gif, "Animation : 24 images en cours de capture…"},
                      {FileAction::ExportAvi, CaptureKind::Avi, "Animation : 24 images en cours de capture…"}};
  for (const Row& r : rows) {
    for (const std::uint8_t language : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(r.kind) << " language " << int(language));
      test::ScopedLanguage lang(language);
      const std::string export_failed =
          language == 0 ? "Mémoire insuffisante : l'export n'a pas abouti. Le modèle, ses modifications non "
                          "enregistrées et l'historique d'annulation sont inchangés."
                        : "Not enough memory: the export did not complete. The model, its unsaved changes and the "
                          "undo history are unchanged.";
      std::size_t failed = 0;
      for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        CorvaneApp app;
        app.status = "avant";
        push_platform_event({PlatformEventKind::SavePathChosen, r.action, platform::path_utf8(dir.path() / "sortie"), {}});
        bool fired = false;
        {
          test::FailingAllocation failing(n);
          handle_platform_events(app);
          fired = failing.fired();
        }
        if (!fired) {
          ASSERT_TRUE(app.capture_job);
          EXPECT_FALSE(app.error_text);
          if (language == 0) {
            EXPECT_EQ(app.status, r.started_fr);
          }
          break;
        }
        ++failed;
        EXPECT_FALSE(app.capture_job);
        EXPECT_EQ(app.error_text, export_failed);
        EXPECT_EQ(app.status, stopped_status(r.kind, language));
        EXPECT_TRUE(take_platform_events().empty());
        if (HasFailure()) return;
      }
      EXPECT_GT(failed, 3u);
    }
  }
}

// Memory too short to make any text: those made when the capture started,
// in the language of that moment.
TEST_F(CaptureJobTest, AFaultWithMemoryGoneUsesTheTextsMadeAtTheStart) {
  for (const std::uint8_t language : {0, 1}) {
    test::ScopedLanguage lang(language);
    CorvaneApp app;
    start_report_capture(app, dir.path() / "r.html");
    ui::Context ctx;  // noting the repaint's cause will fail: the request stands
    const std::exception_ptr fault = std::make_exception_ptr(std::bad_alloc());
    bool dropped = false;
    {
      test::FailingAllocation none_left(1, test::Shortage::AndLater);
      dropped = end_capture_after_fault(app, ctx, fault);
    }
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(app.capture_job);
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Report, language));
    EXPECT_EQ(app.error_text,
              language == 0 ? "Mémoire insuffisante : l'export n'a pas abouti. Le modèle, ses modifications non "
                              "enregistrées et l'historique d'annulation sont inchangés."
                            : "Not enough memory: the export did not complete. The model, its unsaved changes and "
                              "the undo history are unchanged.");
    EXPECT_TRUE(ctx.repaint_deadline());
  }
}

// The picture awaited is of a frame whose 3D view could not be drawn: the
// capture stops rather than keep an empty view. Memory too short for the
// view's scene, or for the renderer's buffers of it, is told in the
// capture's own words, in place of the view's note (which promises to try
// again) or of an older message; another failure keeps the drawing's text.
TEST_F(CaptureJobTest, AViewThatCouldNotBeDrawnStopsTheCapture) {
  const std::string view_note =
      "Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant.";
  enum class Failure { Scene, SceneMemory, RendererMemory };
  struct Row {
    const char* what;
    Failure failure;
    std::optional<std::string> told;  // the error window before the capture's step
    std::uint8_t language;
    std::string text;
  };
  const Row rows[] = {
      {"drawing told", Failure::Scene, "la vue 3D ne peut pas dessiner ce modèle", 0,
       "la vue 3D ne peut pas dessiner ce modèle"},
      {"drawing untold", Failure::Scene, std::nullopt, 0, "Capture interrompue : la vue 3D n'a pas pu être dessinée."},
      {"drawing untold, English", Failure::Scene, std::nullopt, 1, "Capture stopped: the 3D view could not be drawn."},
      {"scene short of memory", Failure::SceneMemory, view_note, 0,
       "Capture interrompue : mémoire insuffisante pour dessiner la vue 3D."},
      {"scene short of memory, English", Failure::SceneMemory, view_note, 1,
       "Capture stopped: not enough memory to draw the 3D view."},
      {"renderer short of memory", Failure::RendererMemory, "Fichier invalide : essai", 0,
       "Capture interrompue : mémoire insuffisante pour dessiner la vue 3D."},
      {"renderer short of memory, English", Failure::RendererMemory, std::nullopt, 1,
       "Capture stopped: not enough memory to draw the 3D view."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage lang(r.language);
    CorvaneApp app;
    start_animation_capture(app, dir.path() / "a.gif", true);
    FakeWindow window(app);
    window.frame();  // asks for the first picture
    if (r.failure == Failure::RendererMemory) {
      app.render_report->set(true, 1);  // the frame painted for it had no buffers
      window.frame();                   // painted for it
    } else {
      SceneCache failed;
      failed.failed = true;
      failed.memory_short = r.failure == Failure::SceneMemory;
      app.scene_cache = std::move(failed);
    }
    app.error_text = r.told;
    window.frame();  // the frame painted for it, or the one that brings its picture
    EXPECT_FALSE(app.capture_job);
    EXPECT_EQ(app.error_text, r.text);
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, r.language));
    EXPECT_TRUE(window.repaint_asked);
    window.run(4);
    EXPECT_FALSE(fs::exists(dir.path() / "a.gif"));
  }
}

// The window could not take a picture (memory too short for the frame
// painted for it or for its read-back): the capture stops at once in its
// own words, with the pictures it had, rather than wait for one that does
// not come; the view gets its settings back and nothing is written. With
// memory gone, the text made when the capture started. A later capture,
// memory back, runs to its end.
TEST_F(CaptureJobTest, APictureTheWindowCouldNotTakeStopsTheCapture) {
  struct Row {
    std::uint8_t language;
    bool memory_gone;
    std::size_t pictures_first;  // pictures taken before the refusal
    std::string text;
  };
  const Row rows[] = {
      {0, false, 0, "Capture interrompue : mémoire insuffisante pour prendre l'image de la vue 3D."},
      {1, false, 3, "Capture stopped: not enough memory to take the picture of the 3D view."},
      {0, true, 5, "Capture interrompue : mémoire insuffisante pour prendre l'image de la vue 3D."},
      {1, true, 0, "Capture stopped: not enough memory to take the picture of the 3D view."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << int(r.language) << (r.memory_gone ? " memory gone" : "") << " after "
                                    << r.pictures_first);
    test::ScopedLanguage lang(r.language);
    CorvaneApp app;
    app.view.color_mode = ColorMode::Displacement;
    start_animation_capture(app, dir.path() / "a.gif", true);
    FakeWindow window(app);
    window.frame();  // asks for the first picture
    while (app.capture_job && app.capture_job->images.size() < r.pictures_first) window.frame();
    // The frame that took the last of them asked for the next one.
    window.refuse = true;
    window.frame();  // painted for it: refused
    ASSERT_TRUE(app.capture_job);
    EXPECT_EQ(app.capture_job->images.size(), r.pictures_first);
    if (r.memory_gone) {
      test::FailingAllocation none_left(1, test::Shortage::AndLater);
      step_capture(app, window.ctx);
    } else {
      window.frame();
    }
    EXPECT_FALSE(app.capture_job);
    EXPECT_EQ(app.error_text, r.text);
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, r.language));
    EXPECT_EQ(app.view.color_mode, ColorMode::Displacement);
    EXPECT_TRUE(window.ctx.repaint_deadline());
    window.run(4);
    EXPECT_FALSE(fs::exists(dir.path() / "a.gif"));

    window.refuse = false;
    app.error_text.reset();
    start_animation_capture(app, dir.path() / "b.gif", true);
    window.run();
    EXPECT_TRUE(fs::exists(dir.path() / "b.gif"));
    EXPECT_FALSE(app.error_text);
    fs::remove(dir.path() / "b.gif");
  }
}

// Memory gone when the view of a picture fails for lack of it: the text
// made when the capture started, in the language of that moment.
TEST_F(CaptureJobTest, AViewShortOfMemoryWithMemoryGoneUsesTheTextMadeAtTheStart) {
  for (const std::uint8_t language : {0, 1}) {
    test::ScopedLanguage lang(language);
    CorvaneApp app;
    start_animation_capture(app, dir.path() / "a.gif", true);
    FakeWindow window(app);
    window.frame();  // asks for the first picture
    SceneCache failed;
    failed.failed = true;
    failed.memory_short = true;
    app.scene_cache = std::move(failed);
    {
      test::FailingAllocation none_left(1, test::Shortage::AndLater);
      step_capture(app, window.ctx);
    }
    EXPECT_FALSE(app.capture_job);
    EXPECT_EQ(app.error_text, language == 0 ? "Capture interrompue : mémoire insuffisante pour dessiner la vue 3D."
                                            : "Capture stopped: not enough memory to draw the 3D view.");
    EXPECT_EQ(app.status, stopped_status(CaptureKind::Gif, language));
  }
}

}  // namespace
}  // namespace corvane
