/*
 * Tests InputQueue, which buffers raw window input and hands it to the Dear ImGui IO one frame at
 * a time. The fixture creates an ImGui context per test; frame() calls take_frame on the current
 * IO and reads the mouse, the held keys, the queued characters and the frame's key and close
 * events back into a Seen value that tests compare whole. The table test pushes a burst of events,
 * expects the listed frames, then one more frame that must bring no new events while the held
 * state stays. The last test covers hiding a key consumed as a shortcut until its release.
 */
#include "framework/input_queue.h"

#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "framework/imgui_bridge.h"

namespace corvane::ui {
namespace {

using namespace input;

// GLFW codes, as the toolkit's key map holds them.
constexpr int kCtrl = 341, kShift = 340, kO = 79, kZ = 90, kEnter = 257;

// The modifier follows from the native code: the Ctrl and Shift codes carry their ModifierKey,
// every other key carries None.
KeyChanged key(int native, bool down, Key k = Key::Unknown) {
  const ModifierKey m = native == kCtrl ? ModifierKey::Ctrl : native == kShift ? ModifierKey::Shift : ModifierKey::None;
  return KeyChanged{native, down, k, m};
}

// What the toolkit sees in one frame.
struct Seen {
  bool left_down = false;
  // -FLT_MAX is ImGui's value for an unknown mouse position, which a frame with no pointer, or
  // after PointerLeft, is expected to show.
  float x = -FLT_MAX, y = -FLT_MAX;
  float wheel = 0;
  std::vector<int> keys;   // natives held
  std::string chars;       // typed this frame (ASCII here)
  std::vector<std::string> events;  // "O+ctrl" for a key press with Ctrl, "close"
  // The defaulted equality compares vectors in order, so expected keys must be listed in ascending
  // native code, the order frame() collects them.
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  os << "{down " << s.left_down << " at " << s.x << "," << s.y << " wheel " << s.wheel << " keys";
  for (int k : s.keys) os << " " << k;
  os << " chars '" << s.chars << "' events";
  for (const auto& e : s.events) os << " " << e;
  return os << "}";
}

// Only the three keys these tests press get a name; any other shows as "?".
std::string key_name(Key k) {
  switch (k) {
    case Key::O: return "O";
    case Key::Z: return "Z";
    case Key::Enter: return "Enter";
    default: return "?";
  }
}

class InputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imgui_ = create_imgui_context();
    ImGui::SetCurrentContext(imgui_);
  }
  void TearDown() override { ImGui::DestroyContext(imgui_); }

  // Takes one frame and reads back what the toolkit was handed.
  Seen frame() {
    ImGuiIO& io = ImGui::GetIO();
    // Drops characters left from the previous frame, so chars holds only what this take_frame
    // added.
    io.InputQueueCharacters.resize(0);
    const InputQueue::Frame f = q.take_frame(io);
    Seen s;
    s.left_down = io.MouseDown[0];
    s.x = io.MousePos.x;
    s.y = io.MousePos.y;
    s.wheel = io.MouseWheel;
    // Scanning the KeysDown slots upwards is what fixes the ascending order of keys.
    for (int k = 0; k < 512; ++k) {
      if (io.KeysDown[k]) s.keys.push_back(k);
    }
    for (ImWchar c : io.InputQueueCharacters) s.chars += static_cast<char>(c);
    for (const InputEvent& e : f.events) {
      if (const auto* k = std::get_if<KeyEvent>(&e)) {
        // key() gives Ctrl and Shift Key::Unknown, so their presses never appear in events.
        if (k->key == Key::Unknown) continue;  // the modifiers' own presses
        // Only Ctrl is recorded; a Shift modifier leaves the name unchanged.
        s.events.push_back(key_name(k->key) + (k->modifiers.ctrl ? "+ctrl" : ""));
      } else if (std::holds_alternative<CloseRequestEvent>(e)) {
        s.events.push_back("close");
      }
    }
    return s;
  }

  ImGuiContext* imgui_ = nullptr;
  InputQueue q;
};

// An expected frame with only the pointer position and the left button set.
Seen at(float x, float y, bool down = false) {
  Seen s;
  s.x = x;
  s.y = y;
  s.left_down = down;
  return s;
}

TEST_F(InputQueueTest, EventsBetweenTwoFramesAreSpreadOneChangePerFrame) {
  struct Row {
    const char* what;
    std::vector<RawInput> events;
    std::vector<Seen> frames;  // then a frame that takes nothing more
  };
  Seen ctrl_o = at(5, 5);
  // kO is 79 and kCtrl 341, hence O first.
  ctrl_o.keys = {kO, kCtrl};  // natives in ascending order
  ctrl_o.events = {"O+ctrl"};
  Seen typed = at(5, 5);
  typed.chars = "ab";
  Seen enter = at(5, 5);
  enter.keys = {kEnter};
  enter.events = {"Enter"};
  Seen z = at(5, 5);
  z.keys = {kZ};
  z.events = {"Z"};
  Seen wheel = at(5, 5);
  wheel.wheel = 2;
  Seen closing = at(5, 5);
  closing.events = {"close"};
  const Row rows[] = {
      {"a click: the press, then the release",
       {PointerMoved{{5, 5}}, ButtonChanged{0, true}, ButtonChanged{0, false}},
       {at(5, 5, true), at(5, 5)}},
      {"two clicks: four frames",
       {PointerMoved{{5, 5}}, ButtonChanged{0, true}, ButtonChanged{0, false}, ButtonChanged{0, true},
        ButtonChanged{0, false}},
       {at(5, 5, true), at(5, 5), at(5, 5, true), at(5, 5)}},
      {"a move after the press waits: the press acts where it was made",
       {PointerMoved{{5, 5}}, ButtonChanged{0, true}, PointerMoved{{40, 30}}, ButtonChanged{0, false}},
       {at(5, 5, true), at(40, 30)}},
      {"Ctrl+O: the key with its modifier, then both released",
       {PointerMoved{{5, 5}}, key(kCtrl, true), key(kO, true, Key::O), key(kO, false, Key::O), key(kCtrl, false)},
       {ctrl_o, at(5, 5)}},
      {"text before the Enter that follows it",
       {PointerMoved{{5, 5}}, CharTyped{'a'}, CharTyped{'b'}, key(kEnter, true, Key::Enter),
        key(kEnter, false, Key::Enter)},
       {typed, enter, at(5, 5)}},
      {"a repeat is one press per frame",
       {PointerMoved{{5, 5}}, key(kZ, true, Key::Z), key(kZ, true, Key::Z), key(kZ, true, Key::Z)},
       {z, z, z}},
      {"the wheel after a press waits for the next frame",
       {PointerMoved{{5, 5}}, ButtonChanged{0, true}, WheelTurned{0, 2}, ButtonChanged{0, false}},
       {at(5, 5, true), [] { Seen s = at(5, 5, true); s.wheel = 2; return s; }(), at(5, 5)}},
      {"a wheel turn is taken with the move before it",
       {PointerMoved{{5, 5}}, WheelTurned{0, 1}, WheelTurned{0, 1}},
       {wheel}},
      {"a close request comes in order",
       {PointerMoved{{5, 5}}, CloseRequestEvent{}},
       {closing}},
      {"the pointer leaving forgets where it is",
       {PointerMoved{{5, 5}}, PointerLeft{}},
       {Seen{}}},
      {"the pointer leaving during a drag keeps it",
       {PointerMoved{{5, 5}}, ButtonChanged{0, true}, PointerLeft{}, ButtonChanged{0, false}},
       {at(5, 5, true), at(5, 5)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh queue per row keeps one row's pending or held input out of the next.
    q = InputQueue{};
    for (const RawInput& e : r.events) q.push(e);
    for (std::size_t i = 0; i < r.frames.size(); ++i) EXPECT_EQ(frame(), r.frames[i]) << "frame " << i + 1;
    // After the expected frames every pushed event must have been handed out.
    EXPECT_TRUE(q.empty());
    const Seen last = r.frames.back();
    Seen after = frame();
    EXPECT_TRUE(after.events.empty());
    // Events, wheel and typed characters belong to one frame only, so they are copied from the
    // last expected frame and the comparison checks that button, pointer and held keys persist.
    after.events = last.events;
    after.wheel = last.wheel;
    after.chars = last.chars;
    EXPECT_EQ(after, last) << "the state stays";
  }
}

TEST_F(InputQueueTest, AConsumedShortcutKeyStaysHiddenUntilReleased) {
  q.push(key(kCtrl, true));
  q.push(key(kZ, true, Key::Z));
  Seen first = frame();
  EXPECT_EQ(first.keys, (std::vector<int>{kZ, kCtrl}));
  // After the first frame showed Z with Ctrl, hiding Z removes it from later frames while key_down
  // still reports it held.
  q.hide_until_released(kZ);
  EXPECT_EQ(frame().keys, (std::vector<int>{kCtrl}));  // held, but not seen again
  EXPECT_TRUE(q.key_down(kZ));
  q.push(key(kZ, false, Key::Z));
  q.push(key(kZ, true, Key::Z));  // pressed again: seen
  // The release comes first and Z is still hidden; the new press shows only in the next frame,
  // with its Ctrl event.
  EXPECT_EQ(frame().keys, (std::vector<int>{kCtrl}));
  const Seen again = frame();
  EXPECT_EQ(again.keys, (std::vector<int>{kZ, kCtrl}));
  EXPECT_EQ(again.events, (std::vector<std::string>{"Z+ctrl"}));
}

}  // namespace
}  // namespace corvane::ui
