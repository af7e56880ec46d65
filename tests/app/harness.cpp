/*
 * Runs an ImGui context and a ui::Context with no window, driving them through scripted input.
 * Each action method sets the wanted input state (pointer, button, modifiers, one key, typed text,
 * wheel) and runs frames. run_frame hands the difference from what was last sent to the input
 * queue, runs the body with the recorder attached, and checks for duplicate IDs. Widget lookups
 * read the recorder of the last frame, so a widget can only be aimed at after a frame has drawn
 * it. The queue_* methods push events straight to the queue, and the next frame takes them.
 */
#include "harness.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "framework/fonts.h"
#include "framework/imgui_bridge.h"
#include "framework/input_queue.h"
#include "framework/theme.h"
#include "core/utf8.h"

namespace corvane::test {

namespace {

// Each frame sets the ImGui display size and the context's screen rect to this size, and
// screenshots use it too.
constexpr float kWidth = 1500, kHeight = 950;

// The GLFW codes of the modifier keys the harness holds.
constexpr int kLeftShift = 340, kLeftControl = 341;

// The key codes the GLFW backend maps, so io.KeyMap looks as in the program.
void map_keys(ImGuiIO& io) {
  // key() sends whatever native code is stored here for the ImGui key it is given.
  io.KeyMap[ImGuiKey_Tab] = 258;
  io.KeyMap[ImGuiKey_LeftArrow] = 263;
  io.KeyMap[ImGuiKey_RightArrow] = 262;
  io.KeyMap[ImGuiKey_UpArrow] = 265;
  io.KeyMap[ImGuiKey_DownArrow] = 264;
  io.KeyMap[ImGuiKey_Home] = 268;
  io.KeyMap[ImGuiKey_End] = 269;
  io.KeyMap[ImGuiKey_Delete] = 261;
  io.KeyMap[ImGuiKey_Backspace] = 259;
  io.KeyMap[ImGuiKey_Enter] = 257;
  io.KeyMap[ImGuiKey_Escape] = 256;
  io.KeyMap[ImGuiKey_A] = 65;
}

}  // namespace

// The context is made current before GetIO touches it, and the ini and log files are switched off.
// Asking for the texture data builds the font atlas, which ImGui needs before the first NewFrame.
Harness::Harness(Body body) : body_(std::move(body)) {
  imgui_ = ui::create_imgui_context();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(kWidth, kHeight);
  map_keys(io);
  ctx.set_fonts(ui::build_font_set());
  ui::apply_appearance(ctx, ui::Settings{});
  ui::rebuild_fonts_if_needed(ctx);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
}

// The global recorder is cleared before the context goes, so nothing is left pointing at this
// harness's recorder.
Harness::~Harness() {
  ui::set_recorder(nullptr);
  ImGui::DestroyContext(imgui_);
}

void Harness::sync_input() {
  // The state the scripted actions ask for, handed to the input queue as the
  // events that lead there, in the order a user makes them: the pointer
  // moves, modifiers and keys change, characters are typed, then the button
  // and the wheel act. None of these make two changes of one button or key,
  // so a scripted frame takes them all.
  ui::InputQueue& q = ctx.input();
  // A move is sent only when the position changed, so frames without movement add no events.
  if (sent_mouse_.x != mouse_.x || sent_mouse_.y != mouse_.y) {
    q.push(ui::input::PointerMoved{{mouse_.x, mouse_.y}});
    sent_mouse_ = mouse_;
  }
  // Pushes a modifier change only when the wanted state differs from the one sent last.
  auto modifier = [&](bool want, bool& sent, int native, ui::ModifierKey m) {
    if (want == sent) return;
    q.push(ui::input::KeyChanged{native, want, ui::Key::Unknown, m});
    sent = want;
  };
  modifier(ctrl_, sent_ctrl_, kLeftControl, ui::ModifierKey::Ctrl);
  modifier(shift_, sent_shift_, kLeftShift, ui::ModifierKey::Shift);
  // The old key is released before the new one is pressed, so at most one scripted key is down; -1
  // means none.
  if (sent_key_ != key_down_) {
    if (sent_key_ >= 0) q.push(ui::input::KeyChanged{sent_key_, false, ui::Key::Unknown, ui::ModifierKey::None});
    if (key_down_ >= 0) q.push(ui::input::KeyChanged{key_down_, true, ui::Key::Unknown, ui::ModifierKey::None});
    sent_key_ = key_down_;
  }
  // Stops at the first sequence utf8_decode cannot read; the remaining text is then dropped by the
  // clear below.
  for (std::size_t i = 0; i < chars_.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(chars_, i, cp);
    if (n == 0) break;
    q.push(ui::input::CharTyped{cp});
    i += n;
  }
  chars_.clear();
  if (sent_down_ != down_) {
    q.push(ui::input::ButtonChanged{0, down_});
    sent_down_ = down_;
  }
  // The wheel is not remembered as sent, so it turns on every frame while wheel_ is nonzero;
  // wheel() resets it after one frame.
  if (wheel_ != 0) q.push(ui::input::WheelTurned{0, wheel_});
}

void Harness::run_frame() {
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(kWidth, kHeight);
  // A pause before a new press, so two separate presses never make a double-click.
  io.DeltaTime = std::exchange(pause_, false) ? 0.5f : 1.0f / 60.0f;
  time_ += io.DeltaTime;
  sync_input();
  ui::InputQueue::Frame taken = ctx.input().take_frame(io);
  // Kept for frames_until_settled, which counts a frame as quiet only if no input was taken.
  last_took_input_ = taken.took_input;
  // Appearance settings can ask for other fonts, and a changed atlas must be built again before
  // NewFrame.
  if (ui::rebuild_fonts_if_needed(ctx)) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  }
  ImGui::GetStyle() = ui::imgui_style(ctx);
  ImGui::NewFrame();
  (void)ui::reserve_imgui_headroom();
  // Events given through deliver, such as a screenshot, come after this frame's input events.
  for (ui::InputEvent& e : std::exchange(delivered_, {})) taken.events.push_back(std::move(e));
  ctx.begin_frame(time_, ui::Rect{{0, 0}, {kWidth, kHeight}}, 1.0f, std::move(taken.events));
  rec.begin_frame();
  // The recorder is attached only while the body runs, so it holds only the body's widgets.
  ui::set_recorder(&rec);
  if (body_) body_(ctx);
  ui::set_recorder(nullptr);
  ImGui::Render();
  if (expect_unique_ids && !rec.duplicate_ids.empty()) {
    std::string ids;
    for (const std::string& id : rec.duplicate_ids) ids += " " + id;
    ADD_FAILURE() << "IDs used twice in one frame:" << ids;
  }
}

void Harness::frame(int n) {
  for (int i = 0; i < n; ++i) run_frame();
}

// On failure, returns a static empty item so the test can go on; centre_of then gives the centre
// of its default rect.
const ui::RecordedItem& Harness::item(std::string_view id) {
  static const ui::RecordedItem none;
  const ui::RecordedItem* found = rec.find(id);
  if (!found) {
    std::string known;
    for (const ui::RecordedItem& it : rec.items) known += "\n  " + it.id;
    ADD_FAILURE() << "no single widget \"" << id << "\" in the last frame; recorded:" << known;
    return none;
  }
  return *found;
}

ui::Vec2 Harness::centre_of(std::string_view id) {
  const ui::Rect r = item(id).rect;
  return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f};
}

// One frame with the button pressed, then one with it released; Ctrl stays held through the
// release.
void Harness::click_at(ui::Vec2 point, bool ctrl) {
  press(point, ctrl);
  down_ = false;
  run_frame();
  ctrl_ = false;
}

void Harness::press(ui::Vec2 point, bool ctrl) {
  mouse_ = ImVec2(point.x, point.y);
  ctrl_ = ctrl;
  down_ = true;
  pause_ = true;
  run_frame();
}

// Without the pause, this click follows the previous one by one 1/60 s frame, so double_click's
// second click lands inside the double-click time.
void Harness::click_without_pause(ui::Vec2 point) {
  mouse_ = ImVec2(point.x, point.y);
  down_ = true;
  run_frame();
  down_ = false;
  run_frame();
  ctrl_ = false;
}

void Harness::click(std::string_view id, bool ctrl) { click_at(centre_of(id), ctrl); }

void Harness::double_click(std::string_view id) {
  const ui::Vec2 p = centre_of(id);
  click_at(p);
  click_without_pause(p);
}

void Harness::move_to(ui::Vec2 point) {
  mouse_ = ImVec2(point.x, point.y);
  run_frame();
}

void Harness::hover(std::string_view id) { move_to(centre_of(id)); }

// Offsets are relative to the starting centre; each takes one frame with the button down, and the
// release happens at the last one.
void Harness::drag(std::string_view id, const std::vector<ui::Vec2>& offsets) {
  const ui::Vec2 start = centre_of(id);
  press(start, false);
  for (const ui::Vec2& d : offsets) {
    mouse_ = ImVec2(start.x + d.x, start.y + d.y);
    run_frame();
  }
  down_ = false;
  run_frame();
}

void Harness::type(std::string_view id, std::string_view text) {
  begin_typing(id, text);
  key(ImGuiKey_Enter);
}

// The characters are sent one frame after the click.
void Harness::begin_typing(std::string_view id, std::string_view text) {
  click(id, true);
  chars_ = std::string(text);
  run_frame();
}

void Harness::wheel(std::string_view id, float steps, bool ctrl, bool shift) {
  const ui::Vec2 p = centre_of(id);
  mouse_ = ImVec2(p.x, p.y);
  wheel_ = steps;
  ctrl_ = ctrl;
  shift_ = shift;
  run_frame();
  wheel_ = 0;
  ctrl_ = shift_ = false;
}

// The key is down for one frame and released in the next.
void Harness::key(ImGuiKey k) {
  ImGui::SetCurrentContext(imgui_);
  key_down_ = ImGui::GetIO().KeyMap[k];
  run_frame();
  key_down_ = -1;
  run_frame();
}

void Harness::queue_click(std::string_view id) {
  const ui::Vec2 p = centre_of(id);
  ui::InputQueue& q = ctx.input();
  // sent_mouse_ is set too, so sync_input does not push a second move to the same point.
  mouse_ = sent_mouse_ = ImVec2(p.x, p.y);
  q.push(ui::input::PointerMoved{p});
  q.push(ui::input::ButtonChanged{0, true});
  q.push(ui::input::ButtonChanged{0, false});
  pause_ = true;
}

void Harness::queue_key(int native, ui::Key key, bool ctrl) {
  ui::InputQueue& q = ctx.input();
  if (ctrl) q.push(ui::input::KeyChanged{kLeftControl, true, ui::Key::Unknown, ui::ModifierKey::Ctrl});
  q.push(ui::input::KeyChanged{native, true, key, ui::ModifierKey::None});
  q.push(ui::input::KeyChanged{native, false, key, ui::ModifierKey::None});
  if (ctrl) q.push(ui::input::KeyChanged{kLeftControl, false, ui::Key::Unknown, ui::ModifierKey::Ctrl});
}

void Harness::queue_event(ui::RawInput event) { ctx.input().push(std::move(event)); }

// Counts frames until settle quiet frames in a row or limit frames. With settle 2 and input taken
// only in frame 1, frames 2 and 3 are quiet, so it returns 3.
int Harness::frames_until_settled(int settle, int limit) {
  int n = 0, quiet = 0;
  while (n < limit && quiet < settle) {
    run_frame();
    ++n;
    quiet = last_took_input_ || !ctx.input().empty() ? 0 : quiet + 1;
  }
  return n;
}

// A request seen after frame n is answered after frame n+1 with a blank image of 1500 × 950 × 4 =
// 5,700,000 bytes. That image reaches the body in frame n+2, and true is returned for frame n+1.
bool Harness::frame_for_picture() {
  frame();
  const bool painted = std::exchange(picture_asked_, false);
  if (painted) {
    ui::ScreenshotEvent shot;
    shot.width = static_cast<std::uint32_t>(kWidth);
    shot.height = static_cast<std::uint32_t>(kHeight);
    shot.rgba.assign(std::size_t{shot.width} * shot.height * 4, 0);
    deliver(std::move(shot));
  }
  if (ctx.take_screenshot_request()) picture_asked_ = true;
  return painted;
}

bool Harness::tooltip_shown(std::string_view text) const {
  for (const std::string& t : rec.tooltips) {
    if (t == text) return true;
  }
  return false;
}

std::vector<std::string> Harness::label_texts() const {
  std::vector<std::string> out;
  for (const ui::RecordedText& t : rec.labels) out.push_back(t.text);
  return out;
}

void in_window(ui::Context& ctx, const std::function<void()>& content, ui::Vec2 size) {
  const ui::Rect screen = ctx.screen_rect();
  const float ppp = ctx.pixels_per_point();
  // A size of zero or less on an axis takes the whole screen on that axis, scaled to pixels.
  const ImVec2 s(size.x > 0 ? size.x * ppp : screen.width() * ppp, size.y > 0 ? size.y * ppp : screen.height() * ppp);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("harness", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Popped right after Begin, so the zero padding applies to this window but not to the content
  // drawn inside it.
  ImGui::PopStyleVar();
  content();
  ImGui::End();
}

}  // namespace corvane::test
