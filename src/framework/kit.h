#pragma once
// The screens' kit: the few layout and widget functions every screen builds
// on, over Dear ImGui, so that all screens name things, colour text, wrap,
// scroll and stack windows the same way. Sizes are in points; colours are
// palette roles read at every call, or fixed RGB values.
//
// Rules the kit carries for the screens:
// - Text a user typed (names, paths, error texts) is only ever drawn, never
//   parsed: it never becomes an ImGui label, a format string or an ID.
// - Widget IDs come from fixed identifiers, optionally with a number (a model
//   identifier or a row position): `WidgetId("case", id)`.
// - Titles that follow the language keep a fixed "###" part: window_title().
// - Every kit widget can be recorded (ID, rectangle, text) for tests; one ID
//   used twice in a frame is reported by the recorder.
// Interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "framework/context.h"
#include "framework/fonts.h"

struct ImGuiWindow;

namespace corvane::ui {

// ---------------------------------------------------------------- identifiers

// A widget's identity: a fixed identifier (never user text), optionally with a
// number — a model identifier or a row position.
struct WidgetId {
  std::string_view name;
  std::optional<std::uint64_t> index;

  WidgetId(const char* n) : name(n) {}  // NOLINT: identifiers are written as literals
  WidgetId(std::string_view n) : name(n) {}
  WidgetId(std::string_view n, std::uint64_t i) : name(n), index(i) {}
};

// The ImGui ID of `id` in the current window and ID scope.
std::uint32_t imgui_id(WidgetId id);

// Everything created while it lives is identified under `id` (rows of a list,
// one entry of an editor). It ends on the window it began on: a fault that
// unwinds out of a child window, popup or tooltip opened meanwhile (left
// open for the frame's recovery to end) leaves that window's identifiers as
// they were.
class IdScope {
 public:
  explicit IdScope(WidgetId id);
  ~IdScope();
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;

 private:
  ImGuiWindow* window_ = nullptr;
};

// A window title whose shown part may change (language) while the window
// keeps its identity: "Erreur###error".
std::string window_title(std::string_view shown, std::string_view stable_id);

// ---------------------------------------------------------------- text

// Colour of a text: the toolkit's text colours, a palette role (optionally
// with an alpha out of 255) or a fixed colour.
struct Ink {
  enum class Kind : std::uint8_t { Text, Weak, Strong, Role, Fixed };
  Kind kind = Kind::Text;
  int role = 19;
  std::uint8_t alpha = 255;
  Color32 fixed;
};

namespace ink {
inline Ink text() { return {}; }
// The toolkit's dimmed and emphasised text colours.
inline Ink weak() { return {Ink::Kind::Weak}; }
inline Ink strong() { return {Ink::Kind::Strong}; }
// A palette role of the current palette; with an alpha, the role's colour
// seen through that opacity (straight alpha, blended over what lies below).
inline Ink role(int r, std::uint8_t alpha = 255) { return {Ink::Kind::Role, r, alpha}; }
inline Ink rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return {Ink::Kind::Fixed, 19, 255, Color32{r, g, b, a}};
}
}  // namespace ink

// The colour an ink stands for now.
Color32 ink_color(const Context& ctx, const Ink& ink);

// How a text is set: a toolkit text style, overridden by a size (points) or a
// font family when given, a colour, and wrapping (-1: none, 0: at the right
// edge of the region, above 0: at that width in points).
struct TextLook {
  TextStyle style{TextStyle::Kind::Body, {}};
  float size = 0;
  std::optional<FontFamily> family;
  Ink ink;
  float wrap = -1;
  // Above 0: the text is cut at that width (points); its item is no wider.
  float max_width = 0;
};

// A text at the layout cursor (one item, drawn as written).
void label(Context& ctx, std::string_view text, const TextLook& look = {});
// Size in points of a text set in `look`, without wrapping.
Vec2 text_size(Context& ctx, std::string_view text, const TextLook& look = {});
// A text that senses clicks (pointing hand while hovered); true when clicked.
bool clickable_label(Context& ctx, WidgetId id, std::string_view text, const TextLook& look = {});

// Hover text of the last item, shown while the pointer rests on it, also when
// the item is disabled. Use it only where a screen's description gives one.
void hover_text(Context& ctx, std::string_view text);

// A hyperlink: accent colour (role 23), underlined while hovered, pointing
// hand; a click hands the URL to the context's URL opener. True when clicked.
bool link(Context& ctx, WidgetId id, std::string_view text, std::string_view url);
using UrlOpener = std::function<void(std::string_view url)>;
// The application installs the opener (the platform's default program).
void set_url_opener(Context& ctx, UrlOpener opener);

// ---------------------------------------------------------------- layout

void space(Context& ctx, float points);  // vertical space
void same_line(Context& ctx, float spacing_points = -1);
void separator();
// Width left in the region from the cursor to its right edge, points.
float available_width(Context& ctx);

// Moves a text down to the text line of framed widgets (fields, combo
// boxes) on its line, for a label before them.
void align_text_to_frame();

// Places the next item, `width` points wide, in the middle of a column of
// `column_width` points that starts at the cursor (0: the width available).
void centre_next(Context& ctx, float width, float column_width = 0);

// A frame across the width available: the fill, the stroke (none when its
// width is 0) and the rounded corners behind the content, which is laid out
// inside the margins and told the inner width (points) to wrap its texts at.
struct FrameLook {
  Color32 fill;
  Stroke stroke;
  Margin margin;
  float corner_radius = 0;
};
void framed(Context& ctx, const FrameLook& look, const std::function<void(float inner_width)>& content);

// Item spacing (points) while it lives.
class ScopedItemSpacing {
 public:
  ScopedItemSpacing(Context& ctx, Vec2 spacing);
  ~ScopedItemSpacing();
  ScopedItemSpacing(const ScopedItemSpacing&) = delete;
  ScopedItemSpacing& operator=(const ScopedItemSpacing&) = delete;
};

// Widgets drawn while it lives are disabled (when `disabled`).
class ScopedDisabled {
 public:
  explicit ScopedDisabled(bool disabled);
  ~ScopedDisabled();
  ScopedDisabled(const ScopedDisabled&) = delete;
  ScopedDisabled& operator=(const ScopedDisabled&) = delete;

 private:
  bool disabled_;
};

// A row whose items go on the same line while they fit the width available
// when the row started, else on the next line. Call next() before each item
// with its width.
class WrapRow {
 public:
  explicit WrapRow(Context& ctx);
  void next(float width_points);

 private:
  Context& ctx_;
  float right_ = 0;  // pixels
  bool first_ = true;
};

// A left-to-right row whose items are centred vertically on one line (a bar's
// row). The line runs from the cursor's height down `height_points`; 0 takes
// the whole height of the window's content region. Each item is announced
// with its size before it is drawn.
class CentredRow {
 public:
  explicit CentredRow(Context& ctx, float height_points = 0);
  ~CentredRow();
  CentredRow(const CentredRow&) = delete;
  CentredRow& operator=(const CentredRow&) = delete;

  // Space before the next item, in addition to the item spacing.
  void space(float points);
  // Places the cursor for the next item of `size` points: after the previous
  // item with the item spacing in force, centred on the line.
  void next(Vec2 size);
  // Places the cursor at the top of the line where the next item would go,
  // for a RightToLeft region of height() points that takes the rest of it.
  void rest();
  float height() const;  // points
  // Room from where the next item would go to the right edge, points.
  float remaining_width() const;

 private:
  float next_x() const;
  Context& ctx_;
  float start_x_, x_, top_, height_, right_;  // pixels
  float pending_ = 0;                         // pixels
  bool first_ = true;
};

// A region taking the rest of the current line, filled from its right edge
// leftwards with items centred vertically on the line. An item's size is
// measured when drawn and kept by ID for the next frame (a new or resized
// item settles on the next frame, which is requested).
class RightToLeft {
 public:
  // `height_points`: height of the line; 0 takes the height of the line so
  // far, or the frame height on an empty line.
  RightToLeft(Context& ctx, WidgetId id, float height_points = 0);
  ~RightToLeft();
  RightToLeft(const RightToLeft&) = delete;
  RightToLeft& operator=(const RightToLeft&) = delete;

  void item(WidgetId key, const std::function<void()>& draw);
  // An item whose size (points) is known beforehand.
  void item(Vec2 size, const std::function<void()>& draw);
  // Space before the next item (leftwards), without the item spacing.
  void space(float points);
  // Room left between the region's left edge and the next item, points.
  float remaining_width() const;

 private:
  void place(float w, float h);
  Context& ctx_;
  std::uint32_t id_;
  float left_, right_, top_, height_;  // pixels
  float start_x_;
};

// ---------------------------------------------------------------- widgets

// Toolkit widgets whose text is drawn as written. Each returns true on the
// frame it was clicked or changed.
bool button(Context& ctx, WidgetId id, std::string_view text, bool enabled = true);
bool small_button(Context& ctx, WidgetId id, std::string_view text, bool enabled = true);
// Width in points a button() with that text takes.
float button_width(Context& ctx, std::string_view text);
// An entry of an open menu, known by `stable_id` whatever its text says: the
// text drawn as written (icons of the set in place of symbols the fonts
// lack), the shortcut `hint` at the right, a check mark when `selected`.
// True on the frame it was clicked.
bool menu_item(Context& ctx, std::string_view stable_id, std::string_view text, std::string_view hint, bool selected,
               bool enabled);
bool checkbox(Context& ctx, WidgetId id, std::string_view text, bool& value);
bool radio(Context& ctx, WidgetId id, std::string_view text, bool selected);
// A selectable: its highlight spans the rest of the line (a row of a list),
// or with SelectableSpan::Text only its text and 4 points on each side (a
// choice among a few words, which same_line() follows on its line). Its text
// sits on the line's text line, beside framed widgets too.
enum class SelectableSpan : std::uint8_t { Row, Text };
bool selectable(Context& ctx, WidgetId id, std::string_view text, bool selected, const TextLook& look = {},
                SelectableSpan span = SelectableSpan::Row);
// Single-line text field; width 0 is the toolkit's item width.
bool text_field(Context& ctx, WidgetId id, std::string& text, float width_points = 0);
// A combo box showing `shown`; while open, `entries` draws its entries
// (selectable() each). True while open.
bool combo(Context& ctx, WidgetId id, std::string_view shown, float width_points,
           const std::function<void()>& entries);
// A collapsing header; true while open.
bool collapsing_header(Context& ctx, WidgetId id, std::string_view text, bool default_open = false);
// An opaque colour button opening a colour picker below it: the saturation
// and value square with the hue bar, the current colour and the colour the
// picker opened with (a click on it brings it back), and the red, green and
// blue bytes as drag values. The picker's few words are the caller's, in the
// interface language. The button is recorded with its colour as text,
// "#RRGGBB". True on every frame the colour changed.
struct ColorPickerTexts {
  std::string_view current, original;  // above the two swatches
  std::string_view red, green, blue;    // before the three bytes
};
bool color_button(Context& ctx, WidgetId id, std::array<std::uint8_t, 3>& rgb, const ColorPickerTexts& texts);
// An image `size` points large; without a texture the place stays empty.
void image(Context& ctx, std::optional<TextureHandle> texture, Vec2 size);
// A text that can be selected and copied but not changed: a frameless
// read-only field exactly as wide as the text (never wrapped).
void selectable_text(Context& ctx, WidgetId id, std::string_view text, const TextLook& look = {});
// Puts the text on the system clipboard.
void copy_to_clipboard(std::string_view text);

// Drag values. The value shown is value ÷ factor (factor: stored units per
// shown unit, 1000 for millimetres shown in metres); a change is written back
// × factor, only when something changed. Dragging moves the shown value by
// `speed` per point; double-click or Ctrl-click types a value, taken on Enter
// or when the field is left, Escape keeps the old one. The range (stored
// units) bounds both. A typed text that is not a finite number ("inf", "nan",
// "1e999", "abc"), or one whose magnitude exceeds the field's limit, is
// refused: the value stays as it was, no change is reported, and the field
// says why (below).
struct DragResult {
  bool changed = false;
  // First change of this gesture (pointer press to release; a typed value is
  // a gesture of its own): callers take one undo snapshot there.
  bool first_change = false;
  // A typed text was refused on this frame.
  bool refused = false;
};
struct DragOptions {
  double speed = 1;
  std::optional<double> min, max;
  double factor = 1;
  int decimals = 3;
  std::string_view suffix;  // after the number: " mm"
  float width = 0;          // points; 0: the toolkit's item width
  // A magnitude (stored units) beyond which a typed value is refused rather
  // than clamped, and its text as the refusal names it ("1e9 mm"); a drag
  // stops there.
  std::optional<double> limit;
  std::string_view limit_text;
};
DragResult drag_value(Context& ctx, WidgetId id, double& value, const DragOptions& options);
struct DragIntOptions {
  double speed = 0.25;
  std::optional<std::int64_t> min, max;
  std::string_view suffix;
  float width = 0;
};
DragResult drag_value(Context& ctx, WidgetId id, std::int64_t& value, const DragIntOptions& options);
DragResult drag_value(Context& ctx, WidgetId id, std::uint32_t& value, const DragIntOptions& options);

// Why a typed value was refused: a text that is not a number the field
// takes, or a number beyond the field's limit.
struct Refusal {
  enum class Kind : std::uint8_t { NotANumber, BeyondLimit };
  Kind kind = Kind::NotANumber;
  std::string typed;       // the text as typed (user text: only ever drawn)
  std::string limit_text;  // BeyondLimit: the limit as the field names it
};
// Words a refusal in the interface language; installed by the application
// (without one the kit says nothing).
using RefusalWording = std::function<std::string(const Refusal&)>;
void set_refusal_wording(Context& ctx, RefusalWording wording);
// A refused field shows the words as its hover text until it takes a value;
// the words of the latest refusal are also kept here, once, for the status
// line (a frame is asked for when one arrives).
std::optional<std::string> take_refusal_text(Context& ctx);

// ---------------------------------------------------------------- areas

// A scroll area as tall as its content measured on the last frame, at most
// `max_height`; as wide as the region unless `width` is given.
struct ScrollOptions {
  float max_height = 0;
  bool horizontal = false;
  float width = 0;
};
void bounded_scroll(Context& ctx, WidgetId id, const ScrollOptions& options, const std::function<void()>& content);

// A scroll area taking the rest of the region, scrolling both ways over
// `rows` rows of one height, of which only those in sight are laid out
// (`row` draws one). The scrollable extent is as tall as all rows and as wide
// as `content_width`, so a long row far from sight still widens it.
struct RowScrollOptions {
  std::size_t rows = 0;
  float row_height = 0;     // points
  float content_width = 0;  // points
};
void row_scroll(Context& ctx, WidgetId id, const RowScrollOptions& options,
                const std::function<void(std::size_t row)>& row);

// A window of the screen with a title bar. An anchored window stays where
// its anchor puts it (it cannot be dragged): `align` chooses the point of
// `area` (0 left/top, 0.5 centre, 1 right/bottom) and of the window that meet,
// `offset` moves the window from there (points). A default width is taken
// each time the window appears (the height then fits the content). The
// title keeps a fixed "###" identity (window_title()). With `open`, the
// title bar has a close button that clears it. `content` runs inside the
// window, unless it is collapsed or hidden.
struct WindowAnchor {
  Rect area;    // points
  Vec2 align;   // 0..1 on each axis
  Vec2 offset;  // points
};
struct WindowOptions {
  std::string_view title;  // shown text
  std::string_view id;     // fixed identity
  bool* open = nullptr;
  std::optional<WindowAnchor> anchor;
  float default_width = 0;  // points; 0: fits the content
  bool collapsible = false;
  bool resizable = false;
  // A default height taken with the default width (points; 0: fits the
  // content), and for a resizable window a height that follows the content
  // every frame while the width stays the user's.
  float default_height = 0;
  bool fit_height = false;
  // Kept above every other window of the screen in each frame it is drawn
  // in: above a window drawn after it, one that opens later, one the user
  // clicks (the chips over the view included). Menus and lists, hover texts
  // and the modal boxes still lie above it. One such window at a time.
  bool above_other_windows = false;
};
void window(Context& ctx, const WindowOptions& options, const std::function<void()>& content);

// A modal box centred on the window over a backdrop covering the whole
// window (black at alpha 100). A click on the backdrop or Escape comes back as
// a close request, which the caller may honour or ignore. A modal drawn later
// in the frame lies above an earlier one, and both stay open.
struct ModalOptions {
  std::optional<Vec2> size;  // points; none: fits its content
  float content_width = 0;   // points, inside the margins, when it fits its content; 0: the content's
};
struct ModalOutcome {
  bool close_requested = false;
};
ModalOutcome modal(Context& ctx, WidgetId id, const ModalOptions& options, const std::function<void()>& body);

// A window that stays where it is put: a title bar without close button,
// neither collapsible nor resizable nor movable, as large as its content. Its
// point `pivot` (fractions of its size) lies at `anchor` (points). The title
// shows `title`; the window is known by `stable_id` whatever the title says.
struct FixedWindowOptions {
  Vec2 anchor;
  Vec2 pivot{0.5f, 0.5f};
  bool above_other_windows = false;  // as in WindowOptions
};
void fixed_window(Context& ctx, std::string_view title, std::string_view stable_id, const FixedWindowOptions& options,
                  const std::function<void()>& body);

// Drops what is being typed into a field, or dragged, without giving it to
// the field: the fields then show their values afresh. For values whose
// owner was replaced meanwhile. Never throws.
void drop_edits_in_progress(Context& ctx) noexcept;

// Leaves out of this frame's picture what the frame drew in its windows,
// modal boxes, popups and tooltips (with the areas inside them): it is
// painted with the panels and the bare areas laid on them only. The windows
// keep their place, size and state, and they still take the pointer where
// they lie; the next frame that does not leave them out draws them again.
// For the pictures the program takes of its own view. Call after the last
// window of the frame, before it is rendered. Never throws.
void leave_floating_windows_out_of_frame() noexcept;

// When the pointer lies in `area` (points), it hovers nothing in this frame:
// no widget there looks hovered, shows its hover text or takes a click or
// the wheel, and the view under it reads no pointer. For the pictures the
// program takes of its own view, which show nothing of where the pointer
// happens to rest. Call after the frame began, before its first widget.
// Never throws.
void leave_pointer_out_of(const Context& ctx, Rect area) noexcept;

// A grid of any number of columns: an optional header row, striped rows,
// column widths from the widest cell drawn so far (kept by grid ID), rows of
// one height of which only the visible ones are drawn. Put it in a
// bounded_scroll with `horizontal` to scroll wide grids.
struct GridOptions {
  int columns = 1;
  std::size_t rows = 0;
  bool striped = true;
};
void grid(Context& ctx, WidgetId id, const GridOptions& options, const std::function<void(int column)>& header,
          const std::function<void(std::size_t row, int column)>& cell);

// A form: rows of a label and its widgets. The label column is as wide as
// the widest label drawn so far (kept by grid ID; a wider or narrower one
// settles on the next frame, which is requested); the widget column starts
// `column_gap` after it. Each row is as tall as its tallest cell, so framed
// widgets, several lines or a wrapped text never overlap the next row, which
// starts `row_gap` below. `cell(row, 0)` draws a row's label, `cell(row, 1)`
// its widgets, in that order, row after row (a caller may act between rows),
// within the ID scopes of the grid and of the row ("row", index); items inside
// a cell keep the item spacing in force.
struct FormGridOptions {
  std::size_t rows = 0;
  // Points; none: the item spacing in force (horizontal, vertical).
  std::optional<float> column_gap, row_gap;
  // Labels sit on the text line of the framed widgets (fields, combo boxes)
  // beside them; off for a column of texts beside texts.
  bool frame_labels = true;
};
void form_grid(Context& ctx, WidgetId id, const FormGridOptions& options,
               const std::function<void(std::size_t row, int column)>& cell);

// ---------------------------------------------------------------- recorder

enum class ItemKind : std::uint8_t {
  Button, Checkbox, Radio, Selectable, TextField, Combo, Header, ColorButton, Drag, Link, ClickableLabel,
  ScrollArea, Grid, Modal, Backdrop, Other, Window, Image, SelectableText
};

struct RecordedItem {
  std::string id;  // scope path and identifier: "cases/case#3/remove"
  std::uint32_t imgui_id = 0;
  Rect rect;       // points
  std::string text;
  ItemKind kind = ItemKind::Other;
  bool enabled = true;
};

struct RecordedText {
  std::string text;
  Rect rect;  // points
  Color32 color;
  float size = 0;  // points
};

// What the kit drew in one frame, for tests.
struct Recorder {
  std::vector<RecordedItem> items;
  std::vector<RecordedText> labels;
  std::vector<std::string> tooltips;
  std::vector<std::string> duplicate_ids;  // identifiers seen twice in the frame

  // Forgets the frame's records (call before each frame).
  void begin_frame();
  // The item whose id is `id`, or the only one whose id ends with "/" + `id`.
  const RecordedItem* find(std::string_view id) const;
  // Every label with exactly this text.
  std::vector<const RecordedText*> find_labels(std::string_view text) const;

  // Kept while recording.
  std::vector<std::string> path;
  std::unordered_set<std::uint32_t> seen;
};

// Recording is off (nullptr) outside tests.
void set_recorder(Recorder* recorder);
Recorder* recorder();
// Records the last ImGui item as a widget `id` of `kind` (for framework
// widgets built outside this header).
void record_last_item(Context& ctx, ItemKind kind, WidgetId id, std::string_view text);

}  // namespace corvane::ui
