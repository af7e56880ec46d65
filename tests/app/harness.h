#pragma once
// Headless frames for interface tests: Dear ImGui without a window or GL, the
// program's fonts and the Paper appearance, a 1500 × 950 screen at one pixel
// per point. Each frame runs ctx.begin_frame, NewFrame, the body (a whole
// CorvaneApp::update, or one panel function on a fixture) and Render, with
// the kit's recorder on, so tests find widgets by ID and read texts and
// colours. Asserts are compiled into Debian's ImGui: a Begin/End mismatch
// aborts the test program.
//
//   test::Harness h([&](ui::Context& ctx) { test::in_window(ctx, [&] { ... }); });
//   h.frame();              // lays out; records rectangles
//   h.click("solve");      // pointer down, then up, on the recorded rectangle
//   h.type("x", "1.5");    // Ctrl-click, the characters, Enter

#include <cfloat>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "framework/context.h"
#include "framework/input_queue.h"
#include "framework/kit.h"

namespace corvane::test {

class Harness {
 public:
  using Body = std::function<void(ui::Context&)>;

  explicit Harness(Body body = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void set_body(Body body) { body_ = std::move(body); }

  ui::Context ctx;
  // Records of the last frame run.
  ui::Recorder rec;
  // Every frame fails the test when an ID was used twice in it.
  bool expect_unique_ids = true;

  // Runs `n` frames with the input as it stands.
  void frame(int n = 1);

  // Pointer actions on a widget recorded by the last frame (the test fails
  // when there is none): its centre, one frame with the button down, one up.
  void click(std::string_view id, bool ctrl = false);
  void double_click(std::string_view id);
  // The same at a point (points).
  void click_at(ui::Vec2 point, bool ctrl = false);
  // Moves the pointer onto the widget and runs one frame.
  void hover(std::string_view id);
  void move_to(ui::Vec2 point);
  // Presses on the widget, moves the pointer by each offset (points, from the
  // press) one frame each, then releases.
  void drag(std::string_view id, const std::vector<ui::Vec2>& offsets);
  // Enters a typed value into a drag field or text field: Ctrl-click, the
  // characters in one frame, then Enter.
  void type(std::string_view id, std::string_view text);
  // The same without the Enter: the entry stays open.
  void begin_typing(std::string_view id, std::string_view text);
  // Turns the wheel by `steps` (positive: away from the user) with the
  // pointer on the widget, Ctrl and Shift held as asked; one frame.
  void wheel(std::string_view id, float steps, bool ctrl = false, bool shift = false);
  // Presses and releases a key (ImGuiKey_Enter, ImGuiKey_Escape, …).
  void key(ImGuiKey key);

  // Input arriving between two frames, as a fast user or a script makes it:
  // the events are queued at once and the next frames take them as the shell
  // does (one change of a button or key per frame). Run frames afterwards,
  // for instance with frames_until_settled().
  // The pointer moves onto the widget, the button goes down and up.
  void queue_click(std::string_view id);
  // The key (a GLFW code, as the toolkit's key map has it) goes down and up,
  // with Ctrl held around it when asked.
  void queue_key(int native, ui::Key key, bool ctrl = false);
  // Any event (a close request of the window, …).
  void queue_event(ui::RawInput event);
  // An event the shell hands over beside the input (a window screenshot, …),
  // in the events of the next frame.
  void deliver(ui::InputEvent event) { delivered_.push_back(std::move(event)); }
  // Runs one frame as the shell paints it while a capture asks for pictures:
  // true when it is the frame whose picture the previous one asked for (its
  // records and draw data stand for the picture); the picture, black and of
  // the whole screen, is then handed over to the next frame.
  bool frame_for_picture();
  // Runs frames until the queue is empty and `settle` frames in a row took
  // no input, at most `limit`; returns how many ran.
  int frames_until_settled(int settle = 2, int limit = 100);

  // The widget as the last frame recorded it; fails the test when absent.
  const ui::RecordedItem& item(std::string_view id);
  bool has(std::string_view id) const { return rec.find(id) != nullptr; }
  // Whether a tooltip with exactly this text was shown in the last frame.
  bool tooltip_shown(std::string_view text) const;
  // Texts of the labels of the last frame.
  std::vector<std::string> label_texts() const;

 private:
  void run_frame();
  void sync_input();
  void press(ui::Vec2 point, bool ctrl);
  void click_without_pause(ui::Vec2 point);
  ui::Vec2 centre_of(std::string_view id);

  Body body_;
  ImGuiContext* imgui_ = nullptr;
  ImFontAtlas* atlas_ = nullptr;
  double time_ = 0;
  ImVec2 mouse_{-1, -1};
  bool down_ = false;
  bool ctrl_ = false;
  bool shift_ = false;
  float wheel_ = 0;
  bool pause_ = false;
  std::string chars_;
  int key_down_ = -1;
  // What the input queue was last told of the scripted state.
  ImVec2 sent_mouse_{-FLT_MAX, -FLT_MAX};
  bool sent_down_ = false, sent_ctrl_ = false, sent_shift_ = false;
  int sent_key_ = -1;
  bool last_took_input_ = false;
  std::vector<ui::InputEvent> delivered_;
  bool picture_asked_ = false;
};

// Runs `content` in a plain window at the top left of the screen, `size`
// points (0: the whole screen), without padding.
void in_window(ui::Context& ctx, const std::function<void()>& content, ui::Vec2 size = {0, 0});

}  // namespace corvane::test
