/*
 * Tests for the automation helpers. encode_ppm turns RGBA pixels into a binary PPM, and
 * screenshot_delay reads the delay text. screenshot_hook is driven by HookRun one frame at a time,
 * with a chosen clock time, screenshot path and delay, and HookRun catches the exit code the hook
 * would end the program with.
 */
#include <gtest/gtest.h>

#include "app/automation.h"
#include "app/capture.h"
#include "app/platform/paths.h"
#include "test_env.h"

namespace corvane {
namespace {

TEST(Ppm, HeaderThenRgbRows) {
  const std::vector<std::uint8_t> rgba{1, 2, 3, 255, 4, 5, 6, 0};
  const auto ppm = encode_ppm(2, 1, rgba);
  // Alpha is dropped: 8 RGBA bytes give 6 RGB bytes after the header. A 2 × 2 size needs 16 bytes,
  // so it throws.
  const std::string expected = std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06";
  EXPECT_EQ(std::string(ppm.begin(), ppm.end()), expected);
  EXPECT_THROW(encode_ppm(2, 2, rgba), std::logic_error);
}

TEST(Screenshot, DelayText) {
  struct Row {
    std::optional<std::string> text;
    double delay;
  };
  // Only a whole number parses: "+3" and "1e-1" are accepted. Other text, an empty string, a
  // trailing unit or a leading space all fall back to 1.0.
  const Row rows[] = {{std::nullopt, 1.0}, {"2.5", 2.5}, {"0", 0.0}, {"+3", 3.0}, {"abc", 1.0},
                      {"", 1.0},           {"1.5s", 1.0}, {" 2", 1.0}, {"1e-1", 0.1}};
  for (const Row& r : rows) EXPECT_EQ(screenshot_delay(r.text), r.delay) << r.text.value_or("<absent>");
}

struct HookRun {
  ui::Context ctx;
  ScreenshotHookState state;
  std::optional<int> exit_code;
  void frame(double t, std::vector<ui::InputEvent> events, const std::optional<std::string>& path,
             const std::optional<std::string>& delay = std::nullopt) {
    ctx.begin_frame(t, {}, 1, std::move(events));
    screenshot_hook(ctx, path, delay, state, [this](int code) { exit_code = code; });
  }
};

TEST(Screenshot, AsksOnceAfterTheDelayAndKeepsFramesComing) {
  HookRun run;
  run.frame(0.5, {}, std::nullopt);
  EXPECT_FALSE(run.ctx.repaint_deadline());  // without the variable: nothing
  run.frame(0.5, {}, "/tmp/x.ppm");
  EXPECT_FALSE(run.ctx.take_screenshot_request());
  ASSERT_TRUE(run.ctx.repaint_deadline());
  const auto wait = *run.ctx.repaint_deadline() - ui::Context::Clock::now();
  EXPECT_GT(wait, std::chrono::milliseconds(150));
  EXPECT_LE(wait, std::chrono::milliseconds(200));
  // By time 1.2 the hook asks for the screenshot. Later frames keep a repaint deadline but ask no
  // more, and nothing exits before the picture arrives.
  run.frame(1.2, {}, "/tmp/x.ppm");
  EXPECT_TRUE(run.ctx.take_screenshot_request());
  run.frame(1.4, {}, "/tmp/x.ppm");
  EXPECT_FALSE(run.ctx.take_screenshot_request());  // asked once only
  EXPECT_TRUE(run.ctx.repaint_deadline());
  EXPECT_FALSE(run.exit_code);
}

TEST(Screenshot, WritesPpmWhateverTheExtensionThenEnds) {
  test::TempDir dir;
  const auto path = (dir.path() / "vue.png").string();
  ui::ScreenshotEvent shot;
  shot.width = 2;
  shot.height = 1;
  shot.rgba = {10, 20, 30, 255, 40, 50, 60, 255};
  HookRun run;
  run.frame(3.0, {shot}, path, "2");
  EXPECT_EQ(run.exit_code, 0);
  // A ".png" name still receives PPM bytes, and a written file ends the program with code 0.
  EXPECT_EQ(*platform::read_file(path), std::string("P6\n2 1\n255\n") + "\x0a\x14\x1e\x28\x32\x3c");

  HookRun failing;
  failing.frame(3.0, {shot}, (dir.path() / "absent" / "vue.ppm").string());
  EXPECT_EQ(failing.exit_code, 1);  // an unwritable screenshot is a failure
}

}  // namespace
}  // namespace corvane
