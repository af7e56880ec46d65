#pragma once
// The input queue between the window system and Dear ImGui. The toolkit
// keeps only the state of the pointer and the keys at the start of a frame,
// so a press and its release that arrive between two frames would cancel out
// (a fast click, a short key press) or act in a frame nobody draws. The shell
// therefore queues every input event as it arrives and hands the queue to the
// toolkit one frame at a time, in arrival order: a frame takes events until
// one would change again a button or a key already changed in it, so a press
// and its release always land on different frames and every click and key
// acts exactly once. The key presses handed over in a frame also come back as
// KeyEvent records, for the program's own shortcuts.
//
// Interface thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "framework/context.h"

struct ImGuiIO;

namespace corvane::ui {

enum class ModifierKey : std::uint8_t { None, Ctrl, Shift, Alt, Super };

namespace input {
// The pointer moved to a position in pixels of the window.
struct PointerMoved {
  Vec2 pos;
};
// The pointer left the window (its position is then unknown, unless a
// button is held: the window keeps following a drag).
struct PointerLeft {};
// A mouse button (0 left, 1 right, 2 middle, up to 4) went down or up.
struct ButtonChanged {
  int button = 0;
  bool down = false;
};
// Wheel steps (positive y: away from the user).
struct WheelTurned {
  float dx = 0, dy = 0;
};
// A key went down (again, for a repeat) or up. `native` is the platform's key
// code as the toolkit's key map knows it (below 512).
struct KeyChanged {
  int native = -1;
  bool down = false;
  Key key = Key::Unknown;
  ModifierKey modifier = ModifierKey::None;
};
// A character typed.
struct CharTyped {
  char32_t codepoint = 0;
};
// The window gained or lost the keyboard focus.
struct FocusChanged {
  bool focused = true;
};
}  // namespace input

using RawInput = std::variant<input::PointerMoved, input::PointerLeft, input::ButtonChanged, input::WheelTurned,
                              input::KeyChanged, input::CharTyped, input::FocusChanged, CloseRequestEvent>;

class InputQueue {
 public:
  void push(RawInput event);
  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }

  // What one frame took from the queue.
  struct Frame {
    // Key presses (repeats included) with the modifiers held at that
    // moment, and close requests of the window, in arrival order.
    std::vector<InputEvent> events;
    // Whether any event was taken (input arrived for this frame).
    bool took_input = false;
  };

  // Takes the events of one frame and writes the resulting state into `io`
  // (pointer position, buttons, wheel, keys down, modifiers, characters,
  // focus). Call after the platform backend's own per-frame update and before
  // the toolkit's new frame; the state written replaces what the backend read.
  // A frame takes events in order and stops before one that would:
  // - change a mouse button already changed in this frame, or any button
  //   after the wheel turned;
  // - turn the wheel after a button changed;
  // - move the pointer after a button changed or the wheel turned (the click
  //   acts where it was made);
  // - change a key already changed in this frame, or any key after a
  //   character or a button change (text reaches a field before the Enter
  //   that follows it; a Ctrl-click keeps its order);
  // - repeat a key already pressed or repeated in this frame;
  // - type a character after a button change or a wheel turn.
  Frame take_frame(ImGuiIO& io);

  // Hides a held key from the toolkit until it is released (a shortcut the
  // program consumed must not reach a widget on a later frame).
  void hide_until_released(int native);

  // State as handed to the toolkit so far.
  bool key_down(int native) const { return keys_down_.contains(native); }
  bool button_down(int button) const;
  Modifiers modifiers() const;

 private:
  std::deque<RawInput> pending_;
  // State handed over so far.
  std::optional<Vec2> pointer_;
  bool buttons_[5] = {};
  std::map<int, ModifierKey> keys_down_;
  std::set<int> hidden_;
};

}  // namespace corvane::ui
