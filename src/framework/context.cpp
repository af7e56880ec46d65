/*
 * Provides the UI context's built-in dark and light palettes and its per-frame state. begin_frame
 * stores the frame's events and screen, notes whether they carry input, and clears paint callbacks
 * and any repaint deadline already due. Repaint requests update an earliest deadline and a cause
 * list under a mutex, then call the waker outside it. Shortcuts are removed from the event list
 * and hidden from ImGui for the frame. Textures are decoded lazily from registered bytes through
 * the loaders and the uploader, and cached per URI and, for vector images, per pixel size.
 */
#include "framework/context.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "framework/input_queue.h"

namespace corvane::ui {

namespace {

Color32 gray(std::uint8_t v) { return {v, v, v, 255}; }

// The fill colour is given for both leading fill fields. Expansion defaults to 0 and is set to 1
// only for the hovered and active states below.
WidgetVisuals widget(Color32 fill, Stroke outline, Stroke fg, float expansion = 0) {
  return WidgetVisuals{fill, fill, outline, fg, 2.0f, expansion};
}

}  // namespace

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  // From noninteractive to active, the foreground stroke thickens from 1 to 2, and the hovered and
  // active states also expand by 1.
  v.widgets.noninteractive = widget(gray(27), {1, gray(60)}, {1, gray(140)});
  v.widgets.inactive = widget(gray(60), {0, Color32::transparent()}, {1, gray(180)});
  v.widgets.hovered = widget(gray(70), {1, gray(150)}, {1.5f, gray(240)}, 1);
  v.widgets.active = widget(gray(55), {1, gray(255)}, {2, gray(255)}, 1);
  v.widgets.open = widget(gray(45), {1, gray(60)}, {1, gray(210)});
  v.selection = {{0, 92, 128, 255}, {1, {192, 222, 255, 255}}};
  v.hyperlink_color = {90, 170, 255, 255};
  v.faint_bg_color = gray(5);
  v.extreme_bg_color = gray(10);
  v.code_bg_color = gray(64);
  v.text_edit_bg_color = gray(10);
  v.warn_fg_color = {255, 143, 0, 255};
  v.error_fg_color = {255, 0, 0, 255};
  v.weak_text_color = gray(120);
  v.panel_fill = gray(27);
  v.window_fill = gray(27);
  v.window_stroke = {1, gray(60)};
  v.window_corner_radius = 6;
  v.menu_corner_radius = 6;
  v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 96}};
  v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 96}};
  return v;
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.widgets.noninteractive = widget(gray(248), {1, gray(190)}, {1, gray(80)});
  v.widgets.inactive = widget(gray(230), {0, Color32::transparent()}, {1, gray(60)});
  v.widgets.hovered = widget(gray(220), {1, gray(105)}, {1.5f, gray(0)}, 1);
  v.widgets.active = widget(gray(165), {1, gray(0)}, {2, gray(0)}, 1);
  v.widgets.open = widget(gray(220), {1, gray(160)}, {1, gray(0)});
  v.selection = {{144, 209, 255, 255}, {1, {0, 83, 125, 255}}};
  v.hyperlink_color = {0, 155, 255, 255};
  v.faint_bg_color = gray(245);
  v.extreme_bg_color = gray(255);
  v.code_bg_color = gray(230);
  v.text_edit_bg_color = gray(255);
  v.warn_fg_color = {255, 100, 0, 255};
  v.error_fg_color = {255, 0, 0, 255};
  v.weak_text_color = gray(140);
  v.panel_fill = gray(248);
  v.window_fill = gray(248);
  v.window_stroke = {1, gray(190)};
  v.window_corner_radius = 6;
  v.menu_corner_radius = 6;
  // Same shadow geometry as the dark palette, with an alpha of 25 instead of 96.
  v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 25}};
  v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 25}};
  return v;
}

Context::~Context() = default;

InputQueue& Context::input() { return *input_; }

// Both styles are built up front, so style() only has to choose one. Both use 13 for their text
// styles.
Context::Context() : input_(std::make_unique<InputQueue>()) {
  dark_style.visuals = Visuals::dark();
  light_style.visuals = Visuals::light();
  apply_text_styles(dark_style.text_styles, 13.0f);
  apply_text_styles(light_style.text_styles, 13.0f);
}

bool Context::dark_mode_in_force() const {
  switch (theme_preference) {
    case ThemePreference::Dark: return true;
    case ThemePreference::Light: return false;
    // When no system theme is known, System falls back to dark.
    case ThemePreference::System: return system_theme.value_or(SystemTheme::Dark) == SystemTheme::Dark;
  }
  // Reached only for a value outside the enum. Dark is the default then too.
  return true;
}

const Style& Context::style() const { return dark_mode_in_force() ? dark_style : light_style; }

void Context::set_zoom_factor(float zoom) {
  // NaN, infinite, zero and negative zooms are ignored. A repaint is requested only when the value
  // actually changes.
  if (!std::isfinite(zoom) || zoom <= 0) return;
  if (zoom != zoom_factor_) request_repaint("zoom");
  zoom_factor_ = zoom;
}

void Context::set_fonts(FontDefinitions fonts) {
  fonts_ = std::move(fonts);
  // The generation is bumped on every call, even when the new definitions equal the old ones.
  ++fonts_generation_;
  request_repaint("fonts");
}

void Context::request_repaint(const char* cause) { request_repaint_after(std::chrono::milliseconds(0), cause); }

void Context::request_repaint_after(std::chrono::milliseconds delay, const char* cause) {
  std::function<void()> waker;
  {
    std::lock_guard lock(repaint_mutex_);
    const auto when = Clock::now() + delay;
    // Keeps the earliest deadline. A request for 500 ms made after one for 0 ms leaves the 0 ms
    // deadline in place.
    if (!deadline_ || when < *deadline_) deadline_ = when;
    // At most 64 causes are kept. Later requests still move the deadline but add no cause.
    if (causes_.size() < 64) causes_.emplace_back(cause);
    waker = waker_;
  }
  // The waker is copied under the lock and called after the lock is released, so a waker that
  // requests a repaint does not lock the mutex it already holds.
  if (waker) waker();
}

void Context::request_layout_frame(const char* cause) {
  // The flag is cleared again by the next begin_frame.
  layout_unfinished_ = true;
  request_repaint(cause);
}

std::optional<Context::Clock::time_point> Context::repaint_deadline() const {
  std::lock_guard lock(repaint_mutex_);
  return deadline_;
}

std::vector<std::string> Context::repaint_causes() const {
  std::lock_guard lock(repaint_mutex_);
  return causes_;
}

void Context::set_waker(std::function<void()> waker) {
  std::lock_guard lock(repaint_mutex_);
  waker_ = std::move(waker);
}

void Context::begin_frame(double time_s, Rect screen, float native_ppp, std::vector<InputEvent> events) {
  time_ = time_s;
  screen_ = screen;
  available_ = screen;
  native_ppp_ = native_ppp;
  events_ = std::move(events);
  memory_found_again_ = false;
  layout_unfinished_ = false;
  // Key and close events count as input. Otherwise, when an ImGui context exists, its mouse
  // clicks, releases, wheel movement and queued characters are checked.
  carries_input_ = std::any_of(events_.begin(), events_.end(), [](const InputEvent& e) {
    return std::holds_alternative<KeyEvent>(e) || std::holds_alternative<CloseRequestEvent>(e);
  });
  if (!carries_input_ && ImGui::GetCurrentContext()) {
    const ImGuiIO& io = ImGui::GetIO();
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
      if (io.MouseClicked[b] || io.MouseReleased[b]) carries_input_ = true;
    }
    if (io.MouseWheel != 0 || io.MouseWheelH != 0 || io.InputQueueCharacters.Size > 0) carries_input_ = true;
  }
  // Paint callbacks last one frame. Pointers returned by keep_paint_callback are invalid after
  // this line.
  paint_callbacks_.clear();
  std::lock_guard lock(repaint_mutex_);
  // A deadline already due is spent by this frame, while a later one carries over. The causes
  // restart for each frame.
  if (deadline_ && *deadline_ <= Clock::now()) deadline_.reset();
  causes_.clear();
}

bool Context::consume_shortcut(Modifiers modifiers, Key key) {
  bool found = false;
  auto matches = [&](const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && k->key == key && k->modifiers == modifiers;
  };
  // Every matching press is removed, not only the first, and the modifiers must match exactly.
  for (auto it = events_.begin(); it != events_.end();) {
    if (matches(*it)) {
      found = true;
      const int native = std::get<KeyEvent>(*it).native;
      // Hide the key from the widgets of this frame.
      if (native >= 0 && native < 512) {
        input_->hide_until_released(native);
        if (ImGui::GetCurrentContext()) {
          ImGuiIO& io = ImGui::GetIO();
          io.KeysDown[native] = false;
          io.KeysDownDuration[native] = -1.0f;
        }
      }
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

void Context::drop_key_events() {
  std::erase_if(events_, [](const InputEvent& e) { return std::holds_alternative<KeyEvent>(e); });
}

bool Context::close_requested() const {
  return std::any_of(events_.begin(), events_.end(),
                     [](const InputEvent& e) { return std::holds_alternative<CloseRequestEvent>(e); });
}

void Context::include_bytes(const std::string& uri, std::vector<std::uint8_t> bytes) {
  // try_emplace keeps the first bytes registered for a URI, so registering the same URI again
  // changes nothing.
  byte_store_.try_emplace(uri, std::move(bytes));
}

const std::vector<std::uint8_t>* Context::bytes(const std::string& uri) const {
  auto it = byte_store_.find(uri);
  return it == byte_store_.end() ? nullptr : &it->second;
}

std::optional<TextureHandle> Context::texture(const std::string& uri) {
  if (auto it = textures_.find(uri); it != textures_.end()) return it->second;
  const auto* data = bytes(uri);
  // Failures are not cached, so a later call tries again, for example once an uploader is set.
  if (!data || !uploader_) return std::nullopt;
  // The first loader that decodes the bytes is used. If none succeeds, nothing is cached.
  for (const ImageLoader& loader : image_loaders_) {
    if (auto image = loader(*data)) {
      auto handle = uploader_(*image);
      if (!handle) return std::nullopt;
      textures_.emplace(uri, *handle);
      return handle;
    }
  }
  return std::nullopt;
}

std::optional<TextureHandle> Context::texture(const std::string& uri, std::uint32_t size_px) {
  auto key = std::make_pair(uri, size_px);
  if (auto it = vector_textures_.find(key); it != vector_textures_.end()) {
    // A cached nullopt means no vector loader produced an image at this size, so the raster path
    // is used instead.
    return it->second ? it->second : texture(uri);
  }
  const auto* data = bytes(uri);
  if (!data || !uploader_) return std::nullopt;
  for (const VectorImageLoader& loader : vector_loaders_) {
    if (auto image = loader(*data, size_px)) {
      auto handle = uploader_(*image);
      if (!handle) return std::nullopt;  // the upload is tried again next time
      vector_textures_.emplace(std::move(key), handle);
      return handle;
    }
  }
  // The failure is remembered so the vector loaders are not tried again for this URI and size.
  vector_textures_.emplace(std::move(key), std::nullopt);
  return texture(uri);
}

std::optional<TextureHandle> Context::upload_texture(const RgbaImage& image) {
  if (!uploader_) return std::nullopt;
  return uploader_(image);
}

Context::PaintFn* Context::keep_paint_callback(PaintFn fn) {
  // Heap storage keeps each returned pointer stable while the vector grows, until the next
  // begin_frame clears it.
  paint_callbacks_.push_back(std::make_unique<PaintFn>(std::move(fn)));
  return paint_callbacks_.back().get();
}

}  // namespace corvane::ui
