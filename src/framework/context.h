#pragma once
// The toolkit context of the interface: the style in force (visuals, text
// styles, spacing) for dark and light mode, the zoom factor, per-context
// memory, the input events of the current frame, repaint requests, the
// screenshot request and the byte store of embedded images. Dear ImGui draws;
// this record holds what ImGui has no notion of. Everything except the
// repaint requests belongs to the user-interface thread.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framework/fonts.h"
#include "framework/image.h"

namespace corvane::ui {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color32&) const = default;
  static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
};

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Rect {
  Vec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool operator==(const Rect&) const = default;
};

struct Margin {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Margin&) const = default;
};

struct Stroke {
  float width = 0;
  Color32 color;
  bool operator==(const Stroke&) const = default;
};

struct Shadow {
  Vec2 offset;
  float blur = 0, spread = 0;
  Color32 color;
  bool operator==(const Shadow&) const = default;
};

// Look of a widget in one interaction state.
struct WidgetVisuals {
  Color32 bg_fill;       // fill of frames (text fields, check boxes)
  Color32 weak_bg_fill;  // fill of buttons
  Stroke bg_stroke;      // outline
  Stroke fg_stroke;      // text and icons
  float corner_radius = 0;
  float expansion = 0;   // growth of the widget's rectangle in this state
  bool operator==(const WidgetVisuals&) const = default;
};

struct Widgets {
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  bool operator==(const Widgets&) const = default;
};

struct Selection {
  Color32 bg_fill;
  Stroke stroke;
  bool operator==(const Selection&) const = default;
};

struct Visuals {
  bool dark_mode = true;
  Widgets widgets;
  Selection selection;
  Color32 hyperlink_color, faint_bg_color, extreme_bg_color, code_bg_color, text_edit_bg_color;
  Color32 warn_fg_color, error_fg_color, weak_text_color;
  Color32 panel_fill, window_fill;
  Stroke window_stroke;
  float window_corner_radius = 0, menu_corner_radius = 0;
  Shadow window_shadow, popup_shadow;
  bool indent_has_left_vline = true;
  bool striped = false;
  bool slider_trailing_fill = false;
  bool operator==(const Visuals&) const = default;

  // The toolkit's own base looks.
  static Visuals dark();
  static Visuals light();
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  float interact_height = 18;  // minimum height of interactive widgets
  Margin window_margin{6, 6, 6, 6};
  Margin menu_margin{6, 6, 6, 6};
  float indent = 18;
  float slider_width = 100;
  float combo_width = 100;
  float scroll_bar_width = 10;
  bool scroll_floating = false;
  bool operator==(const Spacing&) const = default;
};

struct Style {
  Visuals visuals;
  TextStyles text_styles;
  Spacing spacing;
  bool operator==(const Style&) const = default;
};

enum class ThemePreference : std::uint8_t { Dark, Light, System };
enum class SystemTheme : std::uint8_t { Dark, Light };

// Keys the application reacts to; the shell maps the platform's codes.
enum class Key : std::uint8_t { Unknown, A, C, O, S, V, X, Y, Z, Escape, Enter, Delete, H };

struct Modifiers {
  bool ctrl = false, shift = false, alt = false;
  bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
  Key key = Key::Unknown;
  Modifiers modifiers;
  bool pressed = true;
  int native = -1;  // platform key code, used to hide a consumed key from the widgets
};

// A screenshot of the whole window, rows from the top, RGBA.
struct ScreenshotEvent {
  std::uint32_t width = 0, height = 0;
  float pixels_per_point = 1;
  std::vector<std::uint8_t> rgba;
};

// The window's close button (or the window manager) asked to close the
// window; the shell leaves it open and lets the program decide.
struct CloseRequestEvent {};

using InputEvent = std::variant<KeyEvent, ScreenshotEvent, CloseRequestEvent>;

class InputQueue;

// Texture handle of an uploaded image (an ImGui texture id).
struct TextureHandle {
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // ---- style
  Style dark_style;
  Style light_style;
  ThemePreference theme_preference = ThemePreference::System;
  std::optional<SystemTheme> system_theme;  // what the operating system reports, if anything
  // The style of the mode in force (unknown system theme counts as dark).
  const Style& style() const;
  bool dark_mode_in_force() const;

  float zoom_factor() const { return zoom_factor_; }
  void set_zoom_factor(float zoom);

  // ---- fonts: installed once; the shell builds the atlas from them.
  void set_fonts(FontDefinitions fonts);
  const FontDefinitions& fonts() const { return fonts_; }
  std::uint64_t fonts_generation() const { return fonts_generation_; }

  // ---- per-context memory, by text identifier
  template <class T>
  T* memory_get(const std::string& id) {
    auto it = memory_.find(id);
    return it == memory_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  void memory_insert(const std::string& id, T value) {
    memory_[id] = std::move(value);
  }

  // ---- repaint requests (thread-safe)
  void request_repaint(const char* cause = "request_repaint");
  void request_repaint_after(std::chrono::milliseconds delay, const char* cause = "request_repaint_after");
  // Next moment a frame is due (none: nothing asked).
  std::optional<Clock::time_point> repaint_deadline() const;
  std::vector<std::string> repaint_causes() const;
  // Called (from any thread) after a repaint request, to wake the event loop.
  void set_waker(std::function<void()> waker);

  // The frame being drawn placed something where an earlier frame measured
  // it, or drew text in a size not baked yet (the nearest size standing
  // in): its layout is finished by the next frame, asked for at once. The
  // shell need not show such a frame. Said until begin_frame. Interface
  // thread only.
  void request_layout_frame(const char* cause);
  bool layout_unfinished() const { return layout_unfinished_; }

  // ---- the frame
  // Starts a frame: repaint requests that are due are fulfilled by it.
  void begin_frame(double time_s, Rect screen, float native_pixels_per_point, std::vector<InputEvent> events);
  double time() const { return time_; }
  Rect screen_rect() const { return screen_; }
  float pixels_per_point() const { return native_ppp_ * zoom_factor_; }
  float native_pixels_per_point() const { return native_ppp_; }
  const std::vector<InputEvent>& events() const { return events_; }
  // Removes the key presses of Ctrl + key from this frame's input and hides
  // them from the widgets (until the key is released); returns whether there
  // was one.
  bool consume_shortcut(Modifiers modifiers, Key key);
  // Removes every key press from this frame's input: nothing behind a modal
  // box reacts to the keyboard.
  void drop_key_events();
  // Whether the window's close was asked for in this frame.
  bool close_requested() const;
  // The shell found memory again for this frame, after a shortage that the
  // program was waiting out (ShellApp::waiting_for_memory): what memory was
  // too short for is worth trying again at once, as on input. Cleared by
  // begin_frame.
  void set_memory_found_again() { memory_found_again_ = true; }
  bool memory_found_again() const { return memory_found_again_; }
  // Whether the user gave this frame input that may act: a key pressed, a
  // mouse button pressed or released, the wheel turned, a character typed,
  // or the window's close asked for (not a pointer that only moved). Set by
  // begin_frame, after the toolkit's new frame.
  bool carries_input() const { return carries_input_; }

  // ---- the input queue the shell fills and hands over frame by frame
  InputQueue& input();

  // Area not yet taken by a panel in this frame.
  Rect available_rect() const { return available_; }
  void set_available_rect(Rect r) { available_ = r; }

  // ---- screenshot of the window, delivered as a ScreenshotEvent later
  void request_screenshot() {
    screenshot_requested_ = true;
    screenshot_refused_ = false;
  }
  bool take_screenshot_request() { return std::exchange(screenshot_requested_, false); }
  // The shell could not take the screenshot asked for: memory was too short
  // for the frame painted for it or for its read-back. No picture comes for
  // that request; whoever asked may ask again. Said until the next request.
  void refuse_screenshot() { screenshot_refused_ = true; }
  bool screenshot_refused() const { return screenshot_refused_; }

  // ---- byte store of images: the first bytes put under a URI stay.
  void include_bytes(const std::string& uri, std::vector<std::uint8_t> bytes);
  const std::vector<std::uint8_t>* bytes(const std::string& uri) const;

  // ---- textures keyed by URI, decoded from the byte store by the installed
  // image loaders (first that succeeds) and uploaded by the renderer.
  using ImageLoader = std::function<std::optional<RgbaImage>(std::span<const std::uint8_t>)>;
  void add_image_loader(ImageLoader loader) { image_loaders_.push_back(std::move(loader)); }
  std::size_t image_loader_count() const { return image_loaders_.size(); }
  using TextureUploader = std::function<std::optional<TextureHandle>(const RgbaImage&)>;
  void set_texture_uploader(TextureUploader uploader) { uploader_ = std::move(uploader); }
  // The texture of the bytes under `uri`; none when there are no bytes, no
  // loader decodes them or nothing can upload. A failure is retried next call.
  std::optional<TextureHandle> texture(const std::string& uri);

  // Vector images (the icons) are rasterised at the pixel size they are drawn
  // at: their textures are keyed by (URI, size), so each one is rasterised
  // once per size. Bytes no vector loader reads are taken by the image loaders
  // above, as texture(uri). As the bytes under a URI never change, a vector
  // image that cannot be read is not read again at that size.
  using VectorImageLoader =
      std::function<std::optional<RgbaImage>(std::span<const std::uint8_t>, std::uint32_t size_px)>;
  void add_vector_image_loader(VectorImageLoader loader) { vector_loaders_.push_back(std::move(loader)); }
  std::size_t vector_image_loader_count() const { return vector_loaders_.size(); }
  std::optional<TextureHandle> texture(const std::string& uri, std::uint32_t size_px);

  // Uploads an image through the renderer's uploader; none without one.
  std::optional<TextureHandle> upload_texture(const RgbaImage& image);

  // ---- paint callbacks of this frame, kept alive until the frame is drawn
  using PaintFn = std::function<void()>;
  PaintFn* keep_paint_callback(PaintFn fn);

 private:
  float zoom_factor_ = 1;
  FontDefinitions fonts_;
  std::uint64_t fonts_generation_ = 0;
  std::map<std::string, std::any> memory_;

  mutable std::mutex repaint_mutex_;
  std::optional<Clock::time_point> deadline_;
  std::vector<std::string> causes_;
  std::function<void()> waker_;

  double time_ = 0;
  Rect screen_;
  float native_ppp_ = 1;
  std::vector<InputEvent> events_;
  bool carries_input_ = false;
  bool layout_unfinished_ = false;
  std::unique_ptr<InputQueue> input_;
  Rect available_;
  bool screenshot_requested_ = false;
  bool screenshot_refused_ = false;
  bool memory_found_again_ = false;
  std::map<std::string, std::vector<std::uint8_t>> byte_store_;
  std::vector<ImageLoader> image_loaders_;
  TextureUploader uploader_;
  std::map<std::string, TextureHandle> textures_;
  std::vector<VectorImageLoader> vector_loaders_;
  std::map<std::pair<std::string, std::uint32_t>, std::optional<TextureHandle>> vector_textures_;
  std::vector<std::unique_ptr<PaintFn>> paint_callbacks_;
};

}  // namespace corvane::ui
