/*
 * Moves queued window events into ImGuiIO one frame at a time. push appends to pending_;
 * take_frame pops from the front while each handler accepts, tracking what changed this frame,
 * then writes the stored pointer, buttons, wheel, keys and modifiers into io. The stored state
 * lasts across frames, so a rejected event is retried by the next call. hide_until_released masks
 * a held key in io.KeysDown until its release is taken.
 */
#include "framework/input_queue.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>

namespace corvane::ui {

namespace {

constexpr int kButtons = 5;
// These bounds match buttons_ and the io.KeysDown entries written at the end.
constexpr int kKeys = 512;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void InputQueue::push(RawInput event) { pending_.push_back(std::move(event)); }

void InputQueue::hide_until_released(int native) {
  // Only a held key can be hidden; taking its release clears the mark.
  if (keys_down_.contains(native)) hidden_.insert(native);
}

bool InputQueue::button_down(int button) const { return button >= 0 && button < kButtons && buttons_[button]; }

Modifiers InputQueue::modifiers() const {
  Modifiers m;
  // Modifiers come from the held keys, each key stored with the modifier it is, hidden keys
  // included.
  for (const auto& [native, modifier] : keys_down_) {
    if (modifier == ModifierKey::Ctrl) m.ctrl = true;
    if (modifier == ModifierKey::Shift) m.shift = true;
    if (modifier == ModifierKey::Alt) m.alt = true;
  }
  return m;
}

InputQueue::Frame InputQueue::take_frame(ImGuiIO& io) {
  Frame out;
  // What this frame has taken so far.
  unsigned buttons_changed = 0;
  bool wheeled = false, typed = false;
  std::set<int> keys_changed;
  float wheel_x = 0, wheel_y = 0;

  // Each handler applies its event and returns true, or returns false to
  // leave it (and everything after it) for the next frame.
  const auto take = Overloaded{
      [&](const input::PointerMoved& e) {
        if (buttons_changed != 0 || wheeled) return false;
        pointer_ = e.pos;
        return true;
      },
      [&](const input::PointerLeft&) {
        // While a button is held, leaving is consumed but the last position is kept for the drag.
        if (std::any_of(std::begin(buttons_), std::end(buttons_), [](bool b) { return b; })) return true;
        if (buttons_changed != 0 || wheeled) return false;
        pointer_.reset();
        return true;
      },
      [&](const input::ButtonChanged& e) {
        // Out-of-range buttons and changes to the state a button already has are consumed without
        // counting as changes.
        if (e.button < 0 || e.button >= kButtons || buttons_[e.button] == e.down) return true;
        const unsigned bit = 1u << e.button;
        // A press and release of button 0 before one frame: the press is taken now, the release
        // waits for the next frame.
        if ((buttons_changed & bit) != 0 || wheeled) return false;
        buttons_[e.button] = e.down;
        buttons_changed |= bit;
        return true;
      },
      [&](const input::WheelTurned& e) {
        if (buttons_changed != 0) return false;
        wheel_x += e.dx;
        wheel_y += e.dy;
        wheeled = true;
        return true;
      },
      [&](const input::KeyChanged& e) {
        // Such keys never enter keys_down_; their presses are reported with native -1 and their
        // releases dropped.
        if (e.native < 0 || e.native >= kKeys) {
          // A key the toolkit cannot hold: only its press is told, as it comes.
          if (e.down) out.events.emplace_back(KeyEvent{e.key, modifiers(), true, -1});
          return true;
        }
        const bool held = keys_down_.contains(e.native);
        if (e.down && held) {  // a repeat: told once per frame
          if (keys_changed.contains(e.native)) return false;
          keys_changed.insert(e.native);
          out.events.emplace_back(KeyEvent{e.key, modifiers(), true, e.native});
          return true;
        }
        // A release of a key not held is consumed and only clears a hidden mark.
        if (!e.down && !held) {
          hidden_.erase(e.native);
          return true;
        }
        if (keys_changed.contains(e.native) || typed || buttons_changed != 0) return false;
        keys_changed.insert(e.native);
        if (e.down) {
          keys_down_[e.native] = e.modifier;
          out.events.emplace_back(KeyEvent{e.key, modifiers(), true, e.native});
        } else {
          keys_down_.erase(e.native);
          hidden_.erase(e.native);
        }
        return true;
      },
      [&](const input::CharTyped& e) {
        if (buttons_changed != 0 || wheeled) return false;
        io.AddInputCharacter(static_cast<unsigned>(e.codepoint));
        typed = true;
        return true;
      },
      [&](const input::FocusChanged& e) {
        // Focus changes and close requests never stop a frame.
        io.AddFocusEvent(e.focused);
        return true;
      },
      [&](const CloseRequestEvent& e) {
        out.events.emplace_back(e);
        return true;
      },
  };

  while (!pending_.empty()) {
    // A rejected event stays at the front, holding back everything behind it.
    if (!std::visit(take, pending_.front())) break;
    pending_.pop_front();
    out.took_input = true;
  }

  // Without a known position, -FLT_MAX tells ImGui the pointer is absent.
  io.MousePos = pointer_ ? ImVec2(pointer_->x, pointer_->y) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = buttons_[b];
  // The wheel sums only this frame's turns and replaces the previous value.
  io.MouseWheel = wheel_y;
  io.MouseWheelH = wheel_x;
  for (int k = 0; k < kKeys; ++k) io.KeysDown[k] = keys_down_.contains(k) && !hidden_.contains(k);
  const Modifiers m = modifiers();
  io.KeyCtrl = m.ctrl;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = std::any_of(keys_down_.begin(), keys_down_.end(),
                            [](const auto& entry) { return entry.second == ModifierKey::Super; });
  return out;
}

}  // namespace corvane::ui
