// ImVec2 arithmetic of ImGui's internal header.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "framework/kit.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "framework/imgui_bridge.h"
#include "framework/inline_icons.h"
#include "framework/theme.h"

namespace corvane::ui {

namespace {

Recorder* g_recorder = nullptr;

// ---------------------------------------------------------------- kit memory

struct FrameMark {
  ImGuiID id = 0;
  int frame = -1;
};

// What the kit keeps between frames, in the context's memory.
// A value being typed into a drag field, until the field takes it.
struct TypedEntry {
  std::array<char, 128> buf{};
  std::string initial;
  int frame = 0;  // last frame the entry was drawn
};

struct KitState {
  // Typed entries by field: one is typed into at a time, but a field left
  // for another one takes its text only when it is drawn next.
  std::unordered_map<ImGuiID, TypedEntry> entries;
  // The drag value whose gesture runs, and whether it changed in it.
  ImGuiID gesture_id = 0;
  bool gesture_changed = false;
  // Sizes measured on earlier frames, pixels.
  std::unordered_map<ImGuiID, float> scroll_heights;
  std::unordered_map<ImGuiID, ImVec2> rtl_sizes;
  std::unordered_map<ImGuiID, std::vector<float>> grid_widths;
  std::unordered_map<ImGuiID, float> form_label_widths;
  // Modals: the frame each was last drawn in, and the topmost of the current
  // and of the previous frame.
  std::unordered_map<ImGuiID, int> modal_frames;
  FrameMark top_modal, top_modal_before;
  // The box of the modal drawn last, and in which frame.
  ImGuiWindow* last_box = nullptr;
  int last_box_frame = -1;
  UrlOpener opener;
  // Refused typed values: the words of each refused field until it takes a
  // value, and those of the latest refusal until the status line takes them.
  RefusalWording refusal_wording;
  std::unordered_map<ImGuiID, std::string> refused_fields;
  std::optional<std::string> latest_refusal;
  // Open colour pickers: the colour each opened with.
  std::unordered_map<ImGuiID, std::array<std::uint8_t, 3>> picker_originals;
};

// Where the kit keeps its state in the context's memory.
constexpr const char* kKitKey = "orrin_kit";

KitState& kit(Context& ctx) {
  auto* p = ctx.memory_get<std::shared_ptr<KitState>>(kKitKey);
  if (!p) {
    ctx.memory_insert(kKitKey, std::make_shared<KitState>());
    p = ctx.memory_get<std::shared_ptr<KitState>>(kKitKey);
  }
  return **p;
}

float ppp(const Context& ctx) { return ctx.pixels_per_point(); }

Rect to_points(const Context& ctx, const ImRect& r) {
  const float s = ppp(ctx);
  return Rect{{r.Min.x / s, r.Min.y / s}, {r.Max.x / s, r.Max.y / s}};
}

// ---------------------------------------------------------------- recording

std::string segment(const WidgetId& id) {
  std::string s(id.name);
  if (id.index) {
    s += '#';
    s += std::to_string(*id.index);
  }
  return s;
}

std::string path_of(const Recorder& rec, const WidgetId& id) {
  std::string p;
  for (const std::string& s : rec.path) {
    p += s;
    p += '/';
  }
  p += segment(id);
  return p;
}

bool item_enabled() { return (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0; }

void record(Context& ctx, ItemKind kind, const WidgetId& wid, ImGuiID id, const ImRect& bb, std::string_view text) {
  Recorder* rec = g_recorder;
  if (!rec) return;
  RecordedItem item;
  item.id = path_of(*rec, wid);
  item.imgui_id = id;
  item.rect = to_points(ctx, bb);
  item.text = std::string(text);
  item.kind = kind;
  item.enabled = item_enabled();
  if (!rec->seen.insert(id).second) rec->duplicate_ids.push_back(item.id);
  rec->items.push_back(std::move(item));
}

// ---------------------------------------------------------------- text

struct ResolvedText {
  FontId id;
  ImFont* font = nullptr;
  float px = 13;   // size in pixels
  float pt = 13;   // size in points
  Color32 color;   // before the style's alpha (disabled widgets)
};

ResolvedText resolve(Context& ctx, const TextLook& look) {
  const TextStyles& styles = ctx.style().text_styles;
  FontId id;
  if (auto it = styles.find(look.style); it != styles.end()) {
    id = it->second;
  } else if (auto body = styles.find(TextStyle{TextStyle::Kind::Body, {}}); body != styles.end()) {
    id = body->second;
  }
  if (look.size > 0) id.size = look.size;
  if (look.family) id.family = *look.family;
  ResolvedText r;
  r.id = id;
  r.font = imgui_font(ctx, id);
  r.pt = id.size;
  r.px = id.size * ppp(ctx);
  r.color = ink_color(ctx, look.ink);
  return r;
}

ImU32 draw_color(Color32 c) { return ImGui::GetColorU32(to_imgui_vec4(c)); }

// Whether a text must be drawn in pieces: it holds a symbol the fonts lack
// (drawn as an icon) or a variation selector (never drawn). Only characters
// from U+2000 on can be either, so plain texts are told apart cheaply.
bool has_inline_pieces(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE2; })) {
    return false;
  }
  const std::vector<TextPiece> pieces = split_inline_icons(text);
  return !(pieces.size() == 1 && pieces[0].icon.empty() && pieces[0].text.size() == text.size());
}

// Size in pixels of a text, wrapped at `wrap_px` when above 0.
ImVec2 measure(Context& ctx, const ResolvedText& r, std::string_view text, float wrap_px = -1) {
  if (has_inline_pieces(text)) {
    const Vec2 s = measure_inline_text(ctx, text, r.id, TextOptions{wrap_px > 0 ? wrap_px / ppp(ctx) : 0.0f});
    return ImVec2(IM_FLOOR(s.x * ppp(ctx) + 0.99999f), s.y * ppp(ctx));
  }
  ImFont* font = r.font ? r.font : ImGui::GetFont();
  ImVec2 s = font->CalcTextSizeA(r.px, std::numeric_limits<float>::max(), wrap_px > 0 ? wrap_px : 0.0f, text.data(),
                                 text.data() + text.size());
  s.x = IM_FLOOR(s.x + 0.99999f);
  return s;
}

// The colour as ImGui would draw it now: with the style's alpha (disabled
// widgets draw faded).
Color32 styled(Color32 c) {
  c.a = static_cast<std::uint8_t>(std::lround(c.a * std::clamp(ImGui::GetStyle().Alpha, 0.0f, 1.0f)));
  return c;
}

enum class TextRole { Label, Tooltip };

// Every text the kit shows passes through this one function (and its twin
// measure): a plain text goes to ImGui as written; a text holding symbols the
// fonts lack is drawn in pieces, those symbols as icons of the set. In the
// layout (`dl` null) the text is one item at the cursor, cut at `max_width_pt`
// when above 0; inside a widget it is drawn at `pos` into `dl`, clipped to
// `clip` when given. Text is never parsed.
void put_text(Context& ctx, std::string_view text, const ResolvedText& r, float wrap_pt, ImDrawList* dl, ImVec2 pos,
              const ImVec4* clip = nullptr, TextRole role = TextRole::Label, float max_width_pt = 0) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const bool pieces = has_inline_pieces(text);
  if (dl) {
    if (!pieces) {
      ImFont* font = r.font ? r.font : ImGui::GetFont();
      dl->AddText(font, r.px, pos, draw_color(r.color), begin, end, wrap_pt > 0 ? wrap_pt * ppp(ctx) : 0.0f, clip);
      return;
    }
    if (clip) dl->PushClipRect(ImVec2(clip->x, clip->y), ImVec2(clip->z, clip->w), true);
    paint_inline_text(ctx, dl, {pos.x / ppp(ctx), pos.y / ppp(ctx)}, text, r.id, styled(r.color),
                      TextOptions{wrap_pt > 0 ? wrap_pt : 0.0f});
    if (clip) dl->PopClipRect();
    return;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  if (!pieces && max_width_pt <= 0) {
    if (r.font) ImGui::PushFont(r.font);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(r.color));
    const bool wrapped = wrap_pt >= 0;
    if (wrapped) ImGui::PushTextWrapPos(wrap_pt > 0 ? ImGui::GetCursorPosX() + wrap_pt * ppp(ctx) : 0.0f);
    ImGui::TextUnformatted(begin, end);
    if (wrapped) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (r.font) ImGui::PopFont();
  } else {
    // One item as wide as the text (or its cut), painted in pieces.
    float wrap = wrap_pt > 0 ? wrap_pt : 0.0f;
    if (wrap_pt == 0) wrap = std::max(1.0f, (ImGui::GetContentRegionMaxAbs().x - window->DC.CursorPos.x) / ppp(ctx));
    const ImVec2 full = measure(ctx, r, text, wrap * ppp(ctx));
    const float width = max_width_pt > 0 ? std::min(full.x, std::floor(max_width_pt * ppp(ctx))) : full.x;
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + std::max(0.0f, width), at.y + full.y));
    ImGui::ItemSize(bb);
    if (ImGui::ItemAdd(bb, 0)) {
      window->DrawList->PushClipRect(bb.Min, bb.Max, true);
      paint_inline_text(ctx, window->DrawList, {at.x / ppp(ctx), at.y / ppp(ctx)}, text, r.id, styled(r.color),
                        TextOptions{wrap});
      window->DrawList->PopClipRect();
    }
  }
  if (Recorder* rec = g_recorder) {
    if (role == TextRole::Tooltip) {
      rec->tooltips.emplace_back(text);
    } else {
      rec->labels.push_back(RecordedText{std::string(text), to_points(ctx, GImGui->LastItemData.Rect), r.color, r.pt});
    }
  }
}

ResolvedText widget_text(Context& ctx) { return resolve(ctx, TextLook{TextStyle{TextStyle::Kind::Button, {}}}); }

// ---------------------------------------------------------------- numbers

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

// A typed number: the whole text, finite, in range of the type.
std::optional<double> parse_finite(std::string_view s) {
  s = trim(s);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parse_integer(std::string_view s) {
  s = trim(s);
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The magnitude from which a drag field shows its value with an exponent.
constexpr double kWideFieldValue = 1e15;

// A printf format for ImGui's drag field: the number, then the suffix with
// any '%' doubled so it is shown as written.
std::string number_format(const char* number, std::string_view suffix) {
  std::string f = number;
  for (char c : suffix) {
    if (c == '%') f += '%';
    f += c;
  }
  return f;
}

void start_entry(TypedEntry& e, std::string_view text, int frame) {
  const std::size_t n = std::min(text.size(), e.buf.size() - 1);
  std::memcpy(e.buf.data(), text.data(), n);
  e.buf[n] = '\0';
  e.initial.assign(e.buf.data(), n);
  e.frame = frame;
}

constexpr ImGuiInputTextFlags kEditFlags = ImGuiInputTextFlags_AutoSelectAll;

// The frame of a drag field whose ImGui item is not submitted by DragScalar
// (while a value is typed into it): same place and size, same ID.
ImRect submit_drag_frame(ImGuiID id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float w = ImGui::CalcItemWidth();
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(w, ImGui::GetFrameHeight()));
  ImGui::ItemSize(bb, style.FramePadding.y);
  ImGui::ItemAdd(bb, id, &bb);
  return bb;
}

// What a typed text did to a drag value.
struct Commit {
  bool changed = false;
  std::optional<Refusal> refusal;
};

Commit refuse(std::string_view typed, Refusal::Kind kind, std::string_view limit_text = {}) {
  return Commit{false, Refusal{kind, std::string(typed), std::string(limit_text)}};
}

// A refused text: the field keeps the words for its hover text and the
// latest words wait for the status line, which the next frame shows.
void record_refusal(Context& ctx, KitState& st, ImGuiID id, const Refusal& refusal) {
  if (!st.refusal_wording) return;
  std::string words = st.refusal_wording(refusal);
  st.refused_fields[id] = words;
  st.latest_refusal = std::move(words);
  ctx.request_repaint("refused value");
}

// Runs a drag field, shared by the floating-point and integer values.
// `drag` runs ImGui's drag on the value shown and returns whether the value
// changed; `format_shown` gives the text the typed entry starts from (without
// the suffix), `shown_text` the text shown; `commit` takes a typed text and
// tells whether the value changed or why the text was refused.
template <class Drag, class Format, class Shown, class CommitFn>
DragResult drag_field(Context& ctx, WidgetId wid, float width_pt, Drag drag, Format format_shown, Shown shown_text,
                      CommitFn commit) {
  DragResult out;
  if (ImGui::GetCurrentWindowRead()->SkipItems) return out;
  KitState& st = kit(ctx);
  ImGui::PushOverrideID(imgui_id(wid));
  const ImGuiID id = ImGui::GetID("##v");
  if (width_pt > 0) ImGui::SetNextItemWidth(width_pt * ppp(ctx));

  const int frame = ImGui::GetFrameCount();
  bool drawn = false;
  auto entry = st.entries.find(id);
  if (entry != st.entries.end() && ImGui::TempInputIsActive(id)) {
    TypedEntry& e = entry->second;
    const ImRect bb = submit_drag_frame(id);
    ImGui::TempInputText(bb, id, "##v", e.buf.data(), static_cast<int>(e.buf.size()), kEditFlags);
    e.frame = frame;
    record(ctx, ItemKind::Drag, wid, id, bb, e.buf.data());
    drawn = true;
  }
  if (entry != st.entries.end() && !ImGui::TempInputIsActive(id)) {
    // The entry ended (Enter, Escape, or the field was left): a text left as
    // it started (Escape restores it) changes nothing, nor does an entry the
    // field was not drawn to take at once (its screen went away).
    const TypedEntry e = std::move(entry->second);
    st.entries.erase(entry);
    if (st.gesture_id == id) st.gesture_id = 0;
    const std::string_view typed(e.buf.data());
    if (e.frame >= frame - 1 && typed != e.initial) {
      const Commit c = commit(typed);
      if (c.changed) {
        out.changed = true;
        out.first_change = true;
      } else if (c.refusal) {
        out.refused = true;
        record_refusal(ctx, st, id, *c.refusal);
      }
    }
  }
  if (!drawn) {
    const bool moved = drag();
    const ImRect bb = GImGui->LastItemData.Rect;
    if (ImGui::IsItemActivated()) {
      st.gesture_id = id;
      st.gesture_changed = false;
    }
    if (moved) {
      out.changed = true;
      out.first_change = !(st.gesture_id == id && st.gesture_changed);
      st.gesture_id = id;
      st.gesture_changed = true;
    }
    // Double-click or Ctrl-click: the field becomes a text entry at once, as
    // ImGui's own drag fields do, but with a text we parse ourselves.
    const ImGuiIO& io = ImGui::GetIO();
    const bool clicked_here = ImGui::IsItemHovered() && ImGui::IsMouseClicked(0) && item_enabled();
    if (clicked_here && (ImGui::IsMouseDoubleClicked(0) || io.KeyCtrl) && GImGui->ActiveId == id) {
      TypedEntry& e = st.entries[id];
      start_entry(e, format_shown(), frame);
      ImGui::TempInputText(bb, id, "##v", e.buf.data(), static_cast<int>(e.buf.size()), kEditFlags);
    }
    if (g_recorder) record(ctx, ItemKind::Drag, wid, id, bb, shown_text());
    // A refused field says why while the pointer rests on it.
    if (const auto refused = st.refused_fields.find(id); refused != st.refused_fields.end()) {
      hover_text(ctx, refused->second);
    }
  }
  if (out.changed) st.refused_fields.erase(id);
  ImGui::PopID();
  return out;
}

std::string fixed_text(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::clamp(decimals, 0, 20));
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------- small helpers

ImVec2 px(Context& ctx, Vec2 v) { return ImVec2(v.x * ppp(ctx), v.y * ppp(ctx)); }

void request_layout_frame(Context& ctx) { ctx.request_layout_frame("kit layout"); }

// Position of a window in ImGui's display order (higher: drawn later, above).
int window_order(const ImGuiWindow* w) {
  const ImVector<ImGuiWindow*>& all = GImGui->Windows;
  for (int i = 0; i < all.Size; ++i) {
    if (all[i] == w) return i;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- identifiers

std::uint32_t imgui_id(WidgetId id) {
  ImGuiWindow* window = GImGui->CurrentWindow;
  const ImGuiID seed = window ? window->IDStack.back() : 0;
  ImGuiID h = ImHashData(id.name.data(), id.name.size(), seed);
  if (id.index) {
    const std::uint64_t v = *id.index;
    h = ImHashData(&v, sizeof v, h);
  }
  // As the toolkit's own GetID does: a control held down over several frames
  // stays the active one only while its ID is kept alive every frame.
  if (window) ImGui::KeepAliveID(h);
  return h;
}

IdScope::IdScope(WidgetId id) : window_(GImGui->CurrentWindow) {
  ImGui::PushOverrideID(imgui_id(id));
  if (g_recorder) g_recorder->path.push_back(segment(id));
}

IdScope::~IdScope() {
  // Normally the current window; while a fault unwinds, possibly a child
  // window, popup or tooltip opened inside the scope, whose own identifiers
  // must not be popped (ImGui's PopID pops the current window's).
  if (window_ && window_->IDStack.Size > 1) window_->IDStack.pop_back();
  if (g_recorder && !g_recorder->path.empty()) g_recorder->path.pop_back();
}

std::string window_title(std::string_view shown, std::string_view stable_id) {
  std::string t(shown);
  t += "###";
  t += stable_id;
  return t;
}

// ---------------------------------------------------------------- text

Color32 ink_color(const Context& ctx, const Ink& ink) {
  const Visuals& v = ctx.style().visuals;
  switch (ink.kind) {
    case Ink::Kind::Text: return v.widgets.inactive.fg_stroke.color;
    case Ink::Kind::Weak: return v.weak_text_color;
    case Ink::Kind::Strong: return v.widgets.active.fg_stroke.color;
    case Ink::Kind::Role: {
      if (ink.role < 0 || ink.role >= 48) return v.widgets.inactive.fg_stroke.color;
      Color32 c = color(ink.role);
      c.a = static_cast<std::uint8_t>((c.a * ink.alpha + 127) / 255);
      return c;
    }
    case Ink::Kind::Fixed: return ink.fixed;
  }
  return v.widgets.inactive.fg_stroke.color;
}

void label(Context& ctx, std::string_view text, const TextLook& look) {
  put_text(ctx, text, resolve(ctx, look), look.wrap, nullptr, {}, nullptr, TextRole::Label, look.max_width);
}

Vec2 text_size(Context& ctx, std::string_view text, const TextLook& look) {
  const ImVec2 s = measure(ctx, resolve(ctx, look), text);
  return {s.x / ppp(ctx), s.y / ppp(ctx)};
}

namespace {

// A text item sensing clicks; `underline_on_hover` for links.
bool sensing_text(Context& ctx, WidgetId wid, std::string_view text, const ResolvedText& r, ItemKind kind,
                  bool underline_on_hover) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImVec2 size = measure(ctx, r, text);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, 0.0f);
  const ImGuiID id = imgui_id(wid);
  bool pressed = false;
  if (ImGui::ItemAdd(bb, id)) {
    bool hovered = false, held = false;
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    put_text(ctx, text, r, -1, window->DrawList, bb.Min);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (underline_on_hover) {
        const float y = bb.Max.y - std::max(1.0f, ppp(ctx));
        window->DrawList->AddLine(ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y), draw_color(r.color), ppp(ctx));
      }
    }
  }
  record(ctx, kind, wid, id, bb, text);
  return pressed;
}

}  // namespace

bool clickable_label(Context& ctx, WidgetId id, std::string_view text, const TextLook& look) {
  return sensing_text(ctx, id, text, resolve(ctx, look), ItemKind::ClickableLabel, false);
}

void hover_text(Context& ctx, std::string_view text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  put_text(ctx, text, resolve(ctx, {}), 480.0f, nullptr, {}, nullptr, TextRole::Tooltip);
  ImGui::EndTooltip();
}

bool link(Context& ctx, WidgetId id, std::string_view text, std::string_view url) {
  const bool clicked = sensing_text(ctx, id, text, resolve(ctx, TextLook{.ink = ink::role(role::accent)}),
                                    ItemKind::Link, true);
  if (clicked) {
    if (const UrlOpener& open = kit(ctx).opener) open(url);
  }
  return clicked;
}

void set_url_opener(Context& ctx, UrlOpener opener) { kit(ctx).opener = std::move(opener); }

void set_refusal_wording(Context& ctx, RefusalWording wording) { kit(ctx).refusal_wording = std::move(wording); }

std::optional<std::string> take_refusal_text(Context& ctx) { return std::exchange(kit(ctx).latest_refusal, {}); }

// ---------------------------------------------------------------- layout

void space(Context& ctx, float points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float h = points * ppp(ctx);
  window->DC.CursorPos.y += h;
  const float bottom = window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, bottom);
}

void same_line(Context& ctx, float spacing_points) {
  ImGui::SameLine(0.0f, spacing_points < 0 ? -1.0f : spacing_points * ppp(ctx));
}

void separator() { ImGui::Separator(); }

float available_width(Context& ctx) { return ImGui::GetContentRegionAvail().x / ppp(ctx); }

void align_text_to_frame() { ImGui::AlignTextToFramePadding(); }

void centre_next(Context& ctx, float width, float column_width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float column = column_width > 0 ? column_width * ppp(ctx) : ImGui::GetContentRegionAvail().x;
  const float x = window->DC.CursorPos.x + std::max(0.0f, (column - width * ppp(ctx)) * 0.5f);
  ImGui::SetCursorScreenPos(ImVec2(IM_FLOOR(x), window->DC.CursorPos.y));
}

void framed(Context& ctx, const FrameLook& look, const std::function<void(float inner_width)>& content) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float s = ppp(ctx);
  ImDrawList* dl = window->DrawList;
  const ImVec2 start = window->DC.CursorPos;
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const float inner = std::max(0.0f, width - (look.margin.left + look.margin.right) * s);
  // The content draws on the upper channel, the frame behind it afterwards.
  BlockSplitter block(*dl);
  ImDrawListSplitter& splitter = block.splitter;
  splitter.Split(dl, 2);
  splitter.SetCurrentChannel(dl, 1);
  ImGui::SetCursorScreenPos(start + ImVec2(look.margin.left * s, look.margin.top * s));
  ImGui::BeginGroup();
  content(inner / s);
  ImGui::EndGroup();
  const float content_height = ImGui::GetItemRectSize().y;
  splitter.SetCurrentChannel(dl, 0);
  const ImRect bb(start, start + ImVec2(width, content_height + (look.margin.top + look.margin.bottom) * s));
  dl->AddRectFilled(bb.Min, bb.Max, to_imgui(look.fill), look.corner_radius * s);
  if (look.stroke.width > 0) {
    dl->AddRect(bb.Min, bb.Max, to_imgui(look.stroke.color), look.corner_radius * s, 0, look.stroke.width * s);
  }
  splitter.Merge(dl);
  ImGui::SetCursorScreenPos(start);
  ImGui::ItemSize(bb.GetSize());
  ImGui::ItemAdd(bb, 0);
}


ScopedItemSpacing::ScopedItemSpacing(Context& ctx, Vec2 spacing) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, px(ctx, spacing));
}
ScopedItemSpacing::~ScopedItemSpacing() { ImGui::PopStyleVar(); }

ScopedDisabled::ScopedDisabled(bool disabled) : disabled_(disabled) {
  if (disabled_) ImGui::BeginDisabled(true);
}
ScopedDisabled::~ScopedDisabled() {
  if (disabled_) ImGui::EndDisabled();
}

WrapRow::WrapRow(Context& ctx) : ctx_(ctx) {
  right_ = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
}

void WrapRow::next(float width_points) {
  if (first_) {
    first_ = false;
    return;
  }
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float end = ImGui::GetItemRectMax().x + gap + width_points * ppp(ctx_);
  if (end <= right_ + 0.01f) ImGui::SameLine(0.0f, gap);
}

CentredRow::CentredRow(Context& ctx, float height_points) : ctx_(ctx) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  start_x_ = x_ = window->DC.CursorPos.x;
  right_ = window->ContentRegionRect.Max.x;
  if (height_points > 0) {
    top_ = window->DC.CursorPos.y;
    height_ = height_points * ppp(ctx);
  } else {
    top_ = window->ContentRegionRect.Min.y;
    height_ = std::max(0.0f, window->ContentRegionRect.GetHeight());
  }
}

CentredRow::~CentredRow() {
  // The row ends the line: what follows goes below it.
  ImGui::SetCursorScreenPos(ImVec2(start_x_, top_));
  ImGui::Dummy(ImVec2(0.0f, height_));
}

void CentredRow::space(float points) { pending_ += points * ppp(ctx_); }

float CentredRow::next_x() const { return (first_ ? x_ : x_ + ImGui::GetStyle().ItemSpacing.x) + pending_; }

void CentredRow::next(Vec2 size) {
  const ImVec2 s = px(ctx_, size);
  const float x = next_x();
  ImGui::SetCursorScreenPos(ImVec2(x, top_ + std::floor((height_ - s.y) * 0.5f)));
  x_ = x + s.x;
  pending_ = 0;
  first_ = false;
}

void CentredRow::rest() { ImGui::SetCursorScreenPos(ImVec2(next_x(), top_)); }

float CentredRow::height() const { return height_ / ppp(ctx_); }

float CentredRow::remaining_width() const { return std::max(0.0f, right_ - next_x()) / ppp(ctx_); }

RightToLeft::RightToLeft(Context& ctx, WidgetId id, float height_points) : ctx_(ctx), id_(imgui_id(id)) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  start_x_ = pos.x;
  left_ = pos.x;
  right_ = pos.x + ImGui::GetContentRegionAvail().x;
  top_ = pos.y;
  if (height_points > 0) {
    height_ = height_points * ppp(ctx);
  } else {
    height_ = window->DC.CurrLineSize.y > 0 ? window->DC.CurrLineSize.y : ImGui::GetFrameHeight();
  }
}

RightToLeft::~RightToLeft() {
  // The region ends the line: what follows goes below it.
  ImGui::SetCursorScreenPos(ImVec2(start_x_, top_));
  ImGui::Dummy(ImVec2(std::max(0.0f, right_ - start_x_), height_));
}

void RightToLeft::place(float w, float h) {
  // On a whole pixel: an item's measured height depends on where its lines
  // start, and a fraction here would change it again on every frame.
  ImGui::SetCursorScreenPos(ImVec2(right_ - w, top_ + IM_FLOOR(std::max(0.0f, (height_ - h) * 0.5f))));
}

void RightToLeft::item(WidgetId key, const std::function<void()>& draw) {
  KitState& st = kit(ctx_);
  ImGuiID kid = ImHashData(key.name.data(), key.name.size(), id_);
  if (key.index) {
    const std::uint64_t v = *key.index;
    kid = ImHashData(&v, sizeof v, kid);
  }
  auto [it, fresh] = st.rtl_sizes.try_emplace(kid, ImVec2(0, 0));
  place(it->second.x, it->second.y);
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  const ImVec2 got = ImGui::GetItemRectSize();
  if (fresh || got.x != it->second.x || got.y != it->second.y) {
    it->second = got;
    request_layout_frame(ctx_);
  }
  right_ = ImGui::GetItemRectMin().x - ImGui::GetStyle().ItemSpacing.x;
}

void RightToLeft::item(Vec2 size, const std::function<void()>& draw) {
  const ImVec2 s = px(ctx_, size);
  place(s.x, s.y);
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  right_ -= s.x + ImGui::GetStyle().ItemSpacing.x;
}

void RightToLeft::space(float points) { right_ -= points * ppp(ctx_); }

float RightToLeft::remaining_width() const { return std::max(0.0f, right_ - left_) / ppp(ctx_); }

// ---------------------------------------------------------------- widgets

namespace {

bool text_button(Context& ctx, WidgetId wid, std::string_view text, bool enabled, bool small) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ScopedDisabled disabled(!enabled);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ResolvedText r = widget_text(ctx);
  const ImVec2 ts = measure(ctx, r, text);
  const ImVec2 pad = small ? ImVec2(style.FramePadding.x, 0.0f) : style.FramePadding;
  const ImVec2 size(ts.x + pad.x * 2, std::max(ts.y, r.px) + pad.y * 2);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, pad.y);
  const ImGuiID id = imgui_id(wid);
  bool pressed = false;
  if (ImGui::ItemAdd(bb, id)) {
    bool hovered = false, held = false;
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImU32 fill = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                          : hovered       ? ImGuiCol_ButtonHovered
                                                          : ImGuiCol_Button);
    ImGui::RenderNavHighlight(bb, id);
    ImGui::RenderFrame(bb.Min, bb.Max, fill, true, style.FrameRounding);
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    put_text(ctx, text, r, -1, window->DrawList, bb.Min + pad, &clip);
  }
  record(ctx, ItemKind::Button, wid, id, bb, text);
  return pressed;
}

// The square of a check box or radio button and the text after it.
struct MarkLayout {
  ImRect total, mark;
  bool pressed = false, hovered = false, held = false;
  ImGuiID id = 0;
  bool visible = false;
};

MarkLayout mark_item(Context& ctx, WidgetId wid, std::string_view text, const ResolvedText& r) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  MarkLayout m;
  if (window->SkipItems) return m;
  const float square = ImGui::GetFrameHeight();
  const ImVec2 ts = measure(ctx, r, text);
  const ImVec2 pos = window->DC.CursorPos;
  m.mark = ImRect(pos, pos + ImVec2(square, square));
  m.total = ImRect(pos, pos + ImVec2(square + (ts.x > 0 ? style.ItemInnerSpacing.x + ts.x : 0.0f),
                                     std::max(square, ts.y + style.FramePadding.y * 2)));
  ImGui::ItemSize(m.total, style.FramePadding.y);
  m.id = imgui_id(wid);
  m.visible = ImGui::ItemAdd(m.total, m.id);
  if (m.visible) m.pressed = ImGui::ButtonBehavior(m.total, m.id, &m.hovered, &m.held);
  return m;
}

void mark_text(Context& ctx, const MarkLayout& m, std::string_view text, const ResolvedText& r) {
  const ImGuiStyle& style = ImGui::GetStyle();
  put_text(ctx, text, r, -1, ImGui::GetWindowDrawList(),
           ImVec2(m.mark.Max.x + style.ItemInnerSpacing.x, m.mark.Min.y + style.FramePadding.y));
}

ImU32 frame_fill(const MarkLayout& m) {
  return ImGui::GetColorU32(m.held && m.hovered ? ImGuiCol_FrameBgActive
                            : m.hovered         ? ImGuiCol_FrameBgHovered
                                                : ImGuiCol_FrameBg);
}

}  // namespace

bool button(Context& ctx, WidgetId id, std::string_view text, bool enabled) {
  return text_button(ctx, id, text, enabled, false);
}

bool small_button(Context& ctx, WidgetId id, std::string_view text, bool enabled) {
  return text_button(ctx, id, text, enabled, true);
}

bool menu_item(Context& ctx, std::string_view stable_id, std::string_view text, std::string_view hint, bool selected,
               bool enabled) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const std::string shortcut(hint);
  const char* shortcut_text = shortcut.empty() ? nullptr : shortcut.c_str();
  if (!has_inline_pieces(text)) {
    return ImGui::MenuItem(window_title(text, stable_id).c_str(), shortcut_text, selected, enabled);
  }
  // The toolkit lays the entry out around a label of blanks as wide as the
  // text; the text itself is painted over them, in pieces.
  const ResolvedText r = resolve(ctx, {});
  const ImVec2 size = measure(ctx, r, text);
  const float blank = std::max(1.0f, ImGui::CalcTextSize(" ").x);
  const auto blanks = static_cast<std::size_t>(std::ceil(size.x / blank));
  const ImVec2 at = window->DC.CursorPos;
  const bool clicked =
      ImGui::MenuItem(window_title(std::string(blanks, ' '), stable_id).c_str(), shortcut_text, selected, enabled);
  const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const float alpha = c.w * ImGui::GetStyle().Alpha * (enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const Color32 colour{byte(c.x), byte(c.y), byte(c.z), byte(alpha)};
  const ImVec2 pos(at.x + window->DC.MenuColumns.OffsetLabel, at.y);
  paint_inline_text(ctx, window->DrawList, {pos.x / ppp(ctx), pos.y / ppp(ctx)}, text, r.id, colour);
  return clicked;
}

float button_width(Context& ctx, std::string_view text) {
  return (measure(ctx, widget_text(ctx), text).x + ImGui::GetStyle().FramePadding.x * 2) / ppp(ctx);
}

bool checkbox(Context& ctx, WidgetId id, std::string_view text, bool& value) {
  const ResolvedText r = resolve(ctx, {});
  MarkLayout m = mark_item(ctx, id, text, r);
  if (m.pressed) {
    value = !value;
    ImGui::MarkItemEdited(m.id);
  }
  if (m.visible) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::RenderNavHighlight(m.total, m.id);
    ImGui::RenderFrame(m.mark.Min, m.mark.Max, frame_fill(m), true, style.FrameRounding);
    if (value) {
      const float square = m.mark.GetWidth();
      const float pad = std::max(1.0f, IM_FLOOR(square / 6.0f));
      ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), m.mark.Min + ImVec2(pad, pad),
                             ImGui::GetColorU32(ImGuiCol_CheckMark), square - pad * 2.0f);
    }
    mark_text(ctx, m, text, r);
  }
  if (m.id) record(ctx, ItemKind::Checkbox, id, m.id, m.total, text);
  return m.pressed;
}

bool radio(Context& ctx, WidgetId id, std::string_view text, bool selected) {
  const ResolvedText r = resolve(ctx, {});
  MarkLayout m = mark_item(ctx, id, text, r);
  if (m.pressed) ImGui::MarkItemEdited(m.id);
  if (m.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre = m.mark.GetCenter();
    const float radius = (m.mark.GetWidth() - 1.0f) * 0.5f;
    ImGui::RenderNavHighlight(m.total, m.id);
    dl->AddCircleFilled(centre, radius, frame_fill(m), 16);
    if (ImGui::GetStyle().FrameBorderSize > 0) {
      dl->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 16, ImGui::GetStyle().FrameBorderSize);
    }
    if (selected) {
      const float pad = std::max(1.0f, IM_FLOOR(m.mark.GetWidth() / 6.0f));
      dl->AddCircleFilled(centre, radius - pad, ImGui::GetColorU32(ImGuiCol_CheckMark), 16);
    }
    mark_text(ctx, m, text, r);
  }
  if (m.id) record(ctx, ItemKind::Radio, id, m.id, m.total, text);
  return m.pressed;
}

bool selectable(Context& ctx, WidgetId id, std::string_view text, bool selected, const TextLook& look,
                SelectableSpan span) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ResolvedText r = resolve(ctx, look);
  const ImVec2 ts = measure(ctx, r, text);
  // ImGui lays the selectable on the line's text line (below the top of a
  // line holding framed widgets): its text goes there too.
  const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const float width = span == SelectableSpan::Text ? ts.x + 8 * ppp(ctx) : 0.0f;
  ImGui::PushOverrideID(imgui_id(id));
  const bool clicked = ImGui::Selectable("##s", selected, ImGuiSelectableFlags_None, ImVec2(width, ts.y));
  ImGui::PopID();
  if (ImGui::IsItemVisible()) put_text(ctx, text, r, -1, window->DrawList, pos);
  record(ctx, ItemKind::Selectable, id, ImGui::GetItemID(), GImGui->LastItemData.Rect, text);
  return clicked;
}

bool text_field(Context& ctx, WidgetId id, std::string& text, float width_points) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return false;
  ImGui::PushOverrideID(imgui_id(id));
  if (width_points > 0) ImGui::SetNextItemWidth(width_points * ppp(ctx));
  const bool changed = ImGui::InputText("##t", &text);
  ImGui::PopID();
  record(ctx, ItemKind::TextField, id, ImGui::GetItemID(), GImGui->LastItemData.Rect, text);
  return changed;
}

bool combo(Context& ctx, WidgetId id, std::string_view shown, float width_points,
           const std::function<void()>& entries) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ResolvedText r = resolve(ctx, {});
  ImDrawList* dl = window->DrawList;
  if (width_points > 0) ImGui::SetNextItemWidth(width_points * ppp(ctx));
  const float w = ImGui::CalcItemWidth();
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + ImVec2(w, ImGui::GetFrameHeight()));
  ImGui::PushOverrideID(imgui_id(id));
  const ImGuiID combo_id = ImGui::GetID("##c");
  const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  // The shown text is drawn by the kit (ImGui would cut it at "##").
  const bool open = ImGui::BeginCombo("##c", "", ImGuiComboFlags_None);
  // An open combo made its popup the current window: the scope pushed above
  // lives on the window that holds the combo box.
  window->IDStack.pop_back();
  const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x - ImGui::GetFrameHeight(), frame.Max.y);
  put_text(ctx, shown, r, -1, dl, frame.Min + style.FramePadding, &clip);
  if (Recorder* rec = g_recorder) {
    RecordedItem item;
    item.id = path_of(*rec, id);
    item.imgui_id = combo_id;
    item.rect = to_points(ctx, frame);
    item.text = std::string(shown);
    item.kind = ItemKind::Combo;
    item.enabled = enabled;
    if (!rec->seen.insert(combo_id).second) rec->duplicate_ids.push_back(item.id);
    rec->items.push_back(std::move(item));
  }
  if (open) {
    {
      IdScope scope(id);
      entries();
    }
    ImGui::EndCombo();
  }
  return open;
}

bool collapsing_header(Context& ctx, WidgetId id, std::string_view text, bool default_open) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return false;
  const ResolvedText r = resolve(ctx, {});
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_CollapsingHeader;
  if (default_open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
  const ImGuiID hid = imgui_id(id);
  static const char kEmpty[] = "";
  const bool open = ImGui::TreeNodeBehavior(hid, flags, kEmpty, kEmpty);
  const ImRect bb = GImGui->LastItemData.Rect;
  if (ImGui::IsItemVisible()) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos(bb.Min.x + ImGui::GetFontSize() + style.FramePadding.x * 3, bb.Min.y + style.FramePadding.y);
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    put_text(ctx, text, r, -1, ImGui::GetWindowDrawList(), pos, &clip);
  }
  record(ctx, ItemKind::Header, id, hid, bb, text);
  return open;
}

namespace {

ImVec4 opaque(const std::array<std::uint8_t, 3>& c) { return ImVec4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f); }

constexpr ImGuiColorEditFlags kSwatch =
    ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoDragDrop;

// The inside of an open colour picker; true when it changed the colour.
bool colour_picker_body(Context& ctx, WidgetId id, std::array<std::uint8_t, 3>& rgb,
                        const std::array<std::uint8_t, 3>& original, const ColorPickerTexts& texts) {
  IdScope scope(id);  // the picker's widgets are recorded under the button's name
  bool changed = false;
  const float square = ImGui::GetFrameHeight();
  // The toolkit's square and hue bar, without its own words (preview,
  // fields, options).
  float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
  ImGui::SetNextItemWidth(square * 12.0f);
  if (ImGui::ColorPicker3("##picker", c,
                          ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs |
                              ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoOptions |
                              ImGuiColorEditFlags_NoAlpha)) {
    std::array<std::uint8_t, 3> picked{};
    for (std::size_t i = 0; i < 3; ++i) {
      picked[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
    }
    if (picked != rgb) {
      rgb = picked;
      changed = true;
    }
  }
  // The current and the original colour beside it, as the toolkit's own
  // preview; a click on the original brings it back.
  ImGui::SameLine();
  ImGui::BeginGroup();
  const ImVec2 swatch(square * 3.0f, square * 2.0f);
  label(ctx, texts.current);
  ImGui::ColorButton("##current", opaque(rgb), kSwatch, swatch);
  label(ctx, texts.original);
  if (ImGui::ColorButton("##original", opaque(original), kSwatch, swatch) && original != rgb) {
    rgb = original;
    changed = true;
  }
  ImGui::EndGroup();
  // The three bytes.
  const std::string_view names[3] = {texts.red, texts.green, texts.blue};
  static constexpr const char* kIds[3] = {"red", "green", "blue"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label(ctx, names[i]);
    ImGui::SameLine();
    std::int64_t v = rgb[i];
    const DragIntOptions options{.speed = 1, .min = 0, .max = 255, .width = square * 2.4f / ppp(ctx)};
    if (drag_value(ctx, kIds[i], v, options).changed) {
      rgb[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool color_button(Context& ctx, WidgetId id, std::array<std::uint8_t, 3>& rgb, const ColorPickerTexts& texts) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  KitState& st = kit(ctx);
  bool changed = false;

  ImGui::PushOverrideID(imgui_id(id));
  const ImGuiID button_id = ImGui::GetID("##c");
  const bool opened = ImGui::ColorButton("##c", opaque(rgb), kSwatch);
  const ImGuiLastItemData button = GImGui->LastItemData;
  if (opened) {
    st.picker_originals[button_id] = rgb;
    ImGui::OpenPopup("picker");
    ImGui::SetNextWindowPos(ImVec2(button.Rect.Min.x - 1, button.Rect.Max.y + ImGui::GetStyle().ItemSpacing.y));
  }
  if (ImGui::BeginPopup("picker")) {
    const auto original = st.picker_originals.try_emplace(button_id, rgb).first->second;
    changed = colour_picker_body(ctx, id, rgb, original, texts);
    ImGui::EndPopup();
  } else if (!opened) {
    st.picker_originals.erase(button_id);
  }
  ImGui::PopID();
  if (g_recorder) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    record(ctx, ItemKind::ColorButton, id, button_id, button.Rect, shown);
  }
  // Hover texts given after the button belong to it.
  GImGui->LastItemData = button;
  return changed;
}

void image(Context& ctx, std::optional<TextureHandle> texture, Vec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + px(ctx, size));
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, 0)) return;
  if (texture) {
    const ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->id));
    window->DrawList->AddImage(id, bb.Min, bb.Max);
  }
  if (Recorder* rec = g_recorder) {
    RecordedItem item;
    item.id = path_of(*rec, WidgetId("image"));
    item.rect = to_points(ctx, bb);
    item.kind = ItemKind::Image;
    rec->items.push_back(std::move(item));
  }
}

void selectable_text(Context& ctx, WidgetId id, std::string_view text, const TextLook& look) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ResolvedText r = resolve(ctx, look);
  // A field of ImGui's edits a zero-terminated buffer: the text is copied,
  // and the field only reads it.
  thread_local std::string buffer;
  buffer.assign(text);
  const ImVec2 size = measure(ctx, r, text);
  if (r.font) ImGui::PushFont(r.font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(r.color));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushOverrideID(imgui_id(id));
  // One pixel beyond the text, so the cursor after its last character shows.
  ImGui::SetNextItemWidth(size.x + std::max(1.0f, ppp(ctx)));
  ImGui::InputText("##r", buffer.data(), buffer.size() + 1, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopID();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  if (r.font) ImGui::PopFont();
  record(ctx, ItemKind::SelectableText, id, GImGui->LastItemData.ID, GImGui->LastItemData.Rect, text);
}

void copy_to_clipboard(std::string_view text) {
  const std::string copy(text);  // the toolkit reads up to a zero byte
  ImGui::SetClipboardText(copy.c_str());
}

DragResult drag_value(Context& ctx, WidgetId id, double& value, const DragOptions& options) {
  const double k = std::isfinite(options.factor) && options.factor > 0 ? options.factor : 1.0;
  const int decimals = std::clamp(options.decimals, 0, 15);
  // Read when used: a typed value taken earlier in the call shows at once.
  auto shown_value = [&] { return value / k; };
  // From 1e15 on, fixed decimals would show digits a double does not hold (a
  // coordinate of 1e300 read from a file, 300 of them): fifteen significant
  // digits with an exponent then, in the field and in the text typed over.
  const auto wide = [](double v) { return !(std::fabs(v) < kWideFieldValue); };
  const std::string format = number_format(
      wide(shown_value()) ? "%.15g" : ("%." + std::to_string(decimals) + "f").c_str(), options.suffix);
  const bool limited = options.limit && *options.limit >= 0;
  const double limit = limited ? *options.limit : std::numeric_limits<double>::infinity();
  double lo = options.min.value_or(-std::numeric_limits<double>::max());
  double hi = options.max.value_or(std::numeric_limits<double>::max());
  if (limited) {
    lo = std::max(lo, -limit);
    hi = std::min(hi, limit);
  }
  auto clamp_stored = [&](double v) { return lo <= hi ? std::clamp(v, lo, hi) : v; };

  auto drag = [&] {
    double shown = shown_value();
    const double smin = options.min || limited ? lo / k : -std::numeric_limits<double>::max();
    const double smax = options.max || limited ? hi / k : std::numeric_limits<double>::max();
    if (!ImGui::DragScalar("##v", ImGuiDataType_Double, &shown, static_cast<float>(options.speed), &smin, &smax,
                           format.c_str(), ImGuiSliderFlags_NoInput)) {
      return false;
    }
    const double stored = clamp_stored(shown * k);
    if (!(stored != value) || !std::isfinite(stored)) return false;
    value = stored;
    return true;
  };
  auto format_shown = [&] {
    const double v = shown_value();
    if (!wide(v)) return fixed_text(v, decimals);
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);  // as the field draws it
    return std::string(text);
  };
  auto shown_text = [&] { return format_shown() + std::string(options.suffix); };
  auto commit = [&](std::string_view typed) {
    const std::optional<double> shown = parse_finite(typed);
    if (!shown) return refuse(typed, Refusal::Kind::NotANumber);
    const double unclamped = *shown * k;
    if (limited && !(std::fabs(unclamped) <= limit)) {
      return refuse(typed, Refusal::Kind::BeyondLimit, options.limit_text);
    }
    if (!std::isfinite(unclamped)) return refuse(typed, Refusal::Kind::NotANumber);
    const double stored = clamp_stored(unclamped);
    if (stored == value) return Commit{};
    value = stored;
    return Commit{true, {}};
  };
  return drag_field(ctx, id, options.width, drag, format_shown, shown_text, commit);
}

DragResult drag_value(Context& ctx, WidgetId id, std::int64_t& value, const DragIntOptions& options) {
  const std::string format = number_format("%lld", options.suffix);
  const std::int64_t lo = options.min.value_or(std::numeric_limits<std::int64_t>::min());
  const std::int64_t hi = options.max.value_or(std::numeric_limits<std::int64_t>::max());
  auto clamp_value = [&](std::int64_t v) { return lo <= hi ? std::clamp(v, lo, hi) : v; };

  auto drag = [&] {
    // ImGui's drag computes max - min: keep the bounds it sees far from overflow.
    constexpr long long kFar = 1LL << 61;
    long long shown = value;
    const long long smin = std::max<long long>(lo, -kFar), smax = std::min<long long>(hi, kFar);
    if (!ImGui::DragScalar("##v", ImGuiDataType_S64, &shown, static_cast<float>(options.speed), &smin, &smax,
                           format.c_str(), ImGuiSliderFlags_NoInput)) {
      return false;
    }
    const std::int64_t v = clamp_value(static_cast<std::int64_t>(shown));
    if (v == value) return false;
    value = v;
    return true;
  };
  auto format_shown = [&] { return std::to_string(value); };
  auto shown_text = [&] { return std::to_string(value) + std::string(options.suffix); };
  auto commit = [&](std::string_view typed) {
    const std::optional<std::int64_t> v = parse_integer(typed);
    if (!v) return refuse(typed, Refusal::Kind::NotANumber);
    const std::int64_t c = clamp_value(*v);
    if (c == value) return Commit{};
    value = c;
    return Commit{true, {}};
  };
  return drag_field(ctx, id, options.width, drag, format_shown, shown_text, commit);
}

DragResult drag_value(Context& ctx, WidgetId id, std::uint32_t& value, const DragIntOptions& options) {
  DragIntOptions s = options;
  const std::int64_t top = std::numeric_limits<std::uint32_t>::max();
  s.min = std::clamp<std::int64_t>(options.min.value_or(0), 0, top);
  s.max = std::clamp<std::int64_t>(options.max.value_or(top), 0, top);
  std::int64_t v = value;
  const DragResult r = drag_value(ctx, id, v, s);
  if (r.changed) value = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, top));
  return r;
}

// ---------------------------------------------------------------- areas

void bounded_scroll(Context& ctx, WidgetId wid, const ScrollOptions& options, const std::function<void()>& content) {
  KitState& st = kit(ctx);
  const ImGuiID id = imgui_id(wid);
  const float max_px = std::max(1.0f, options.max_height * ppp(ctx));
  const auto it = st.scroll_heights.find(id);
  const float height = std::max(1.0f, it == st.scroll_heights.end() ? max_px : std::min(it->second, max_px));
  const ImGuiWindowFlags flags = options.horizontal ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_None;
  if (ImGui::BeginChild(id, ImVec2(options.width > 0 ? options.width * ppp(ctx) : 0.0f, height), false, flags)) {
    IdScope scope(wid);
    content();
  }
  ImGuiWindow* child = ImGui::GetCurrentWindow();
  float measured = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
  if (child->ScrollbarX) measured += ImGui::GetStyle().ScrollbarSize;
  ImGui::EndChild();
  record(ctx, ItemKind::ScrollArea, wid, id, GImGui->LastItemData.Rect, "");
  float& kept = st.scroll_heights[id];
  if (it == st.scroll_heights.end() || kept != measured) {
    kept = measured;
    if (std::max(1.0f, std::min(measured, max_px)) != height) request_layout_frame(ctx);
  }
}

void row_scroll(Context& ctx, WidgetId wid, const RowScrollOptions& options,
                const std::function<void(std::size_t row)>& row) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return;
  const ImGuiID id = imgui_id(wid);
  const float s = ppp(ctx);
  const float row_h = std::max(1.0f, options.row_height * s);
  const std::size_t rows = std::min<std::size_t>(options.rows, std::numeric_limits<int>::max());
  ImGui::SetNextWindowContentSize(ImVec2(std::max(0.0f, options.content_width * s), row_h * static_cast<float>(rows)));
  if (ImGui::BeginChild(id, ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    IdScope scope(wid);
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const float top = child->DC.CursorStartPos.y;
    // The rows in sight: from the scroll position and the height of the area.
    const float first_y = child->Scroll.y;
    const float last_y = child->Scroll.y + child->InnerRect.GetHeight();
    const std::size_t first = std::min(rows, static_cast<std::size_t>(std::max(0.0f, first_y / row_h)));
    const std::size_t last = std::min(rows, static_cast<std::size_t>(std::max(0.0f, last_y / row_h)) + 1);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    for (std::size_t i = first; i < last; ++i) {
      ImGui::SetCursorScreenPos(ImVec2(child->DC.CursorStartPos.x, top + row_h * static_cast<float>(i)));
      IdScope row_scope(WidgetId("row", i));
      row(i);
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  record(ctx, ItemKind::ScrollArea, wid, id, GImGui->LastItemData.Rect, "");
}

namespace {

// The ImGui names of a modal's backdrop and box, followed by its identifier.
constexpr const char* kBackdropName = "##orrin_backdrop_";
constexpr const char* kModalBoxName = "##orrin_modal_";

// A window of the kit (its title keeps a "###" identity), a modal's backdrop
// or box, a popup (menus, combo lists) or a tooltip: what floats over the
// panels, unlike the panels and the bare areas laid on them.
bool floats_over_panels(const ImGuiWindow& w) {
  if (w.Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) return true;
  const std::string_view name(w.Name);
  return name.find("###") != std::string_view::npos || name.starts_with(kBackdropName) ||
         name.starts_with(kModalBoxName);
}

}  // namespace

void drop_edits_in_progress(Context& ctx) noexcept {
  if (auto* kept = ctx.memory_get<std::shared_ptr<KitState>>(kKitKey); kept && *kept) {
    KitState& st = **kept;
    st.entries.clear();
    st.gesture_id = 0;
    st.gesture_changed = false;
  }
  // The field typed into (its text kept by ImGui while it is active) lets
  // go: drawn again, it reads its value afresh.
  if (GImGui && GImGui->ActiveId != 0) ImGui::ClearActiveID();
}

void leave_floating_windows_out_of_frame() noexcept {
  const ImGuiContext* g = GImGui;
  if (!g) return;
  for (ImGuiWindow* w : g->Windows) {
    if (!w->Active || !w->RootWindow || !floats_over_panels(*w->RootWindow)) continue;
    // Emptied in place (no allocation): the frame's rendering skips an
    // empty list, and the window's next frame starts its list afresh.
    ImDrawList& list = *w->DrawList;
    list.CmdBuffer.resize(0);
    list.IdxBuffer.resize(0);
    list.VtxBuffer.resize(0);
  }
}

void leave_pointer_out_of(const Context& ctx, Rect area) noexcept {
  ImGuiContext* g = GImGui;
  if (!g) return;
  const float s = ppp(ctx);
  const ImVec2 p = g->IO.MousePos;
  if (!ImGui::IsMousePosValid(&p)) return;
  if (p.x < area.min.x * s || p.x >= area.max.x * s || p.y < area.min.y * s || p.y >= area.max.y * s) return;
  // Items are hovered only in the window the pointer hovers: none.
  g->HoveredWindow = nullptr;
  g->HoveredWindowUnderMovingWindow = nullptr;
}

namespace {

// The window kept above the others (WindowOptions::above_other_windows):
// its ImGui context, its ID and the frame it was last drawn in. Interface
// thread only.
struct AboveWindow {
  const ImGuiContext* context = nullptr;
  ImGuiID id = 0;
  int frame = -1;
};
AboveWindow g_above_window;

// A window it must lie above: a root window drawn in this frame, but for
// menus and lists, hover texts and the modal boxes with their backdrops.
bool ordinary_window(const ImGuiWindow& w) {
  if (!w.Active || (w.Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip))) {
    return false;
  }
  const std::string_view name(w.Name);
  return !name.starts_with(kBackdropName) && !name.starts_with(kModalBoxName);
}

// Once ImGui has ended the frame — the windows that opened in it, and the
// one a click brought forward, already on top — the window kept above goes
// right above the highest ordinary window, with its child windows (which
// follow it once the frame has ended). It moves within the list: nothing is
// allocated, nothing throws.
void lift_above_window(ImGuiContext* context, ImGuiContextHook*) {
  const AboveWindow above = g_above_window;
  if (above.context != context || above.frame != context->FrameCount) return;
  auto* kept = static_cast<ImGuiWindow*>(context->WindowsById.GetVoidPtr(above.id));
  if (!kept || !kept->Active) return;
  ImVector<ImGuiWindow*>& all = context->Windows;
  int self = -1, top = -1;
  for (int i = 0; i < all.Size; ++i) {
    if (all[i] == kept) {
      self = i;
    } else if (all[i]->RootWindow != kept && ordinary_window(*all[i])) {
      top = i;
    }
  }
  if (self < 0 || top < self) return;
  int end = self + 1;
  while (end < all.Size && all[end]->RootWindow == kept) ++end;
  std::rotate(all.Data + self, all.Data + end, all.Data + top + 1);
}

// The hook that lifts it, put into the ImGui context once.
void install_lift_hook(ImGuiContext& g) {
  for (const ImGuiContextHook& hook : g.Hooks) {
    if (hook.Type == ImGuiContextHookType_EndFramePost && hook.Callback == &lift_above_window) return;
  }
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_EndFramePost;
  hook.Callback = &lift_above_window;
  ImGui::AddContextHook(&g, &hook);
}

}  // namespace

void window(Context& ctx, const WindowOptions& options, const std::function<void()>& content) {
  const float s = ppp(ctx);
  if (options.above_other_windows) install_lift_hook(*GImGui);  // before the Begin: it may allocate
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
  if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
  if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
  if (options.anchor) {
    const WindowAnchor& a = *options.anchor;
    const ImVec2 at((a.area.min.x + a.area.width() * a.align.x + a.offset.x) * s,
                    (a.area.min.y + a.area.height() * a.align.y + a.offset.y) * s);
    ImGui::SetNextWindowPos(at, ImGuiCond_Always, ImVec2(a.align.x, a.align.y));
    flags |= ImGuiWindowFlags_NoMove;
  }
  const std::string title = window_title(options.title, options.id);
  if (options.default_width > 0 || options.default_height > 0) {
    ImGui::SetNextWindowSize(ImVec2(options.default_width * s, options.default_height * s), ImGuiCond_Appearing);
    // Not resizable: the width stays, the height follows the content.
    if (!options.resizable && options.default_width > 0) {
      ImGui::SetNextWindowSizeConstraints(ImVec2(options.default_width * s, 0.0f),
                                          ImVec2(options.default_width * s, FLT_MAX));
    }
  }
  if (options.resizable && options.fit_height) {
    // Shown in the previous frame: its width as the user left it, the height refitted.
    if (const ImGuiWindow* before = ImGui::FindWindowByName(title.c_str()); before && before->WasActive) {
      ImGui::SetNextWindowSize(ImVec2(before->Size.x, 0.0f), ImGuiCond_Always);
    }
  }
  if (!options.resizable) flags |= ImGuiWindowFlags_AlwaysAutoResize;
  const bool visible = ImGui::Begin(title.c_str(), options.open, flags);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (options.above_other_windows) g_above_window = {GImGui, w->ID, GImGui->FrameCount};
  // A window that appears is measured unseen in its first frame and fitted
  // over the next: those frames are asked for, so that it shows also when
  // no input follows (an error told by a step that ran without any).
  if (w->Appearing || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) request_layout_frame(ctx);
  if (Recorder* rec = g_recorder) {
    RecordedItem item;
    item.id = path_of(*rec, WidgetId(options.id));
    item.imgui_id = w->ID;
    item.rect = to_points(ctx, w->Rect());
    item.text = std::string(options.title);
    item.kind = ItemKind::Window;
    if (!rec->seen.insert(w->ID).second) rec->duplicate_ids.push_back(item.id);
    rec->items.push_back(std::move(item));
  }
  if (visible) {
    IdScope scope(WidgetId(options.id));
    content();
  }
  ImGui::End();
}

ModalOutcome modal(Context& ctx, WidgetId wid, const ModalOptions& options, const std::function<void()>& body) {
  KitState& st = kit(ctx);
  const int frame = ImGui::GetFrameCount();
  const ImGuiID id = imgui_id(wid);
  if (st.top_modal.frame != frame) {
    st.top_modal_before = st.top_modal;
    st.top_modal = {0, frame};
  }
  // Escape belongs to the modal that lay on top in the previous frame.
  const bool on_top = st.top_modal_before.frame == frame - 1 && st.top_modal_before.id == id;
  int& last = st.modal_frames.try_emplace(id, -2).first->second;
  const bool appearing = last != frame - 1 && last != frame;
  last = frame;
  st.top_modal.id = id;

  ModalOutcome out;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  char name[48];

  // The backdrop: one window over everything drawn before, catching the
  // pointer; a click on it is a close request.
  std::snprintf(name, sizeof name, "%s%08X", kBackdropName, id);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 100.0f / 255.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
  // A modal goes to the front when it appears, or when an earlier modal of
  // this frame lies above it.
  const ImGuiWindow* before = st.last_box_frame == frame ? st.last_box : nullptr;
  const bool to_front = appearing || (before && window_order(backdrop) < window_order(before));
  if (to_front) ImGui::BringWindowToDisplayFront(backdrop);
  if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0)) out.close_requested = true;
  if (Recorder* rec = g_recorder) {
    RecordedItem item;
    item.id = path_of(*rec, wid) + "/backdrop";
    item.imgui_id = backdrop->ID;
    item.rect = to_points(ctx, backdrop->Rect());
    item.kind = ItemKind::Backdrop;
    rec->items.push_back(std::move(item));
  }
  ImGui::End();

  // The box, centred, above its backdrop.
  std::snprintf(name, sizeof name, "%s%08X", kModalBoxName, id);
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (options.size) {
    ImGui::SetNextWindowSize(px(ctx, *options.size), ImGuiCond_Always);
  } else {
    flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (options.content_width > 0) ImGui::SetNextWindowContentSize(ImVec2(options.content_width * ppp(ctx), 0.0f));
  }
  if (appearing) ImGui::SetNextWindowFocus();
  ImGui::Begin(name, nullptr, flags);
  ImGuiWindow* box = ImGui::GetCurrentWindow();
  if (to_front) ImGui::BringWindowToDisplayFront(box);
  st.last_box = box;
  st.last_box_frame = frame;
  {
    IdScope scope(wid);
    body();
  }
  const ImGuiIO& io = ImGui::GetIO();
  if (on_top && !io.WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    out.close_requested = true;
  }
  record(ctx, ItemKind::Modal, wid, box->ID, box->Rect(), "");
  ImGui::End();
  return out;
}

void fixed_window(Context& ctx, std::string_view title, std::string_view stable_id, const FixedWindowOptions& options,
                  const std::function<void()>& body) {
  window(ctx,
         {.title = title,
          .id = stable_id,
          .anchor = WindowAnchor{Rect{options.anchor, options.anchor}, options.pivot, {}},
          .above_other_windows = options.above_other_windows},
         body);
}

void grid(Context& ctx, WidgetId wid, const GridOptions& options, const std::function<void(int column)>& header,
          const std::function<void(std::size_t row, int column)>& cell) {
  if (options.columns <= 0 || ImGui::GetCurrentWindowRead()->SkipItems) return;
  KitState& st = kit(ctx);
  const std::size_t columns = static_cast<std::size_t>(options.columns);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const std::string grid_path = g_recorder ? path_of(*g_recorder, wid) : std::string();
  IdScope scope(wid);
  const ImGuiID gid = ImGui::GetCurrentWindow()->IDStack.back();
  std::vector<float>& widths = st.grid_widths[gid];
  if (widths.size() != columns) widths.assign(columns, 0.0f);

  const ImVec2 pad = px(ctx, {4.0f, 2.0f});
  const float row_h = ImGui::GetTextLineHeight() + pad.y * 2;
  std::vector<float> xs(columns);
  float total = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    xs[c] = origin.x + total;
    total += widths[c] + pad.x * 2;
  }
  const ImU32 stripe = to_imgui(ctx.style().visuals.faint_bg_color);
  const ImU32 rule = to_imgui(color(role::hairline));
  bool grew = false;

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  auto draw_row = [&](std::size_t row, bool is_header) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 row_min(origin.x, ImGui::GetCursorScreenPos().y);
    if (!is_header && options.striped && row % 2 == 1) {
      dl->AddRectFilled(row_min, row_min + ImVec2(total, row_h), stripe);
    }
    for (std::size_t c = 0; c < columns; ++c) {
      ImGui::SetCursorScreenPos(ImVec2(xs[c] + pad.x, row_min.y + pad.y));
      IdScope column(WidgetId("col", c));
      ImGui::BeginGroup();
      if (is_header) {
        header(static_cast<int>(c));
      } else {
        cell(row, static_cast<int>(c));
      }
      ImGui::EndGroup();
      const float w = ImGui::GetItemRectSize().x;
      if (w > widths[c]) {
        widths[c] = w;
        grew = true;
      }
    }
    ImGui::SetCursorScreenPos(row_min);
    ImGui::Dummy(ImVec2(total, row_h));
    if (is_header) {
      const float y = row_min.y + row_h;
      dl->AddLine(ImVec2(row_min.x, y), ImVec2(row_min.x + total, y), rule);
    }
  };

  if (header) {
    IdScope head("header");
    draw_row(0, true);
  }
  const int rows = static_cast<int>(std::min<std::size_t>(options.rows, std::numeric_limits<int>::max()));
  ImGuiListClipper clipper;
  clipper.Begin(rows, row_h);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      IdScope row_scope(WidgetId("row", static_cast<std::uint64_t>(r)));
      draw_row(static_cast<std::size_t>(r), false);
    }
  }
  clipper.End();
  ImGui::PopStyleVar();
  if (Recorder* rec = g_recorder) {
    RecordedItem item;
    item.id = grid_path;
    item.imgui_id = gid;
    item.rect = to_points(ctx, ImRect(origin, ImVec2(origin.x + total, ImGui::GetCursorScreenPos().y)));
    item.kind = ItemKind::Grid;
    rec->items.push_back(std::move(item));
  }
  if (grew) request_layout_frame(ctx);
}

void form_grid(Context& ctx, WidgetId wid, const FormGridOptions& options,
               const std::function<void(std::size_t row, int column)>& cell) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  KitState& st = kit(ctx);
  const ImVec2 inner = ImGui::GetStyle().ItemSpacing;
  const ImVec2 gaps(options.column_gap ? *options.column_gap * ppp(ctx) : inner.x,
                    options.row_gap ? *options.row_gap * ppp(ctx) : inner.y);
  const ImVec2 origin = window->DC.CursorPos;
  const std::string grid_path = g_recorder ? path_of(*g_recorder, wid) : std::string();
  IdScope scope(wid);
  const ImGuiID gid = window->IDStack.back();
  float& kept = st.form_label_widths.try_emplace(gid, 0.0f).first->second;  // pixels
  const float widgets_x = origin.x + kept + gaps.x;
  float widest = 0;
  ImVec2 extent = origin;

  // Each cell is one group: the row's line is as tall as the taller, and the
  // gaps are the item spacing the groups are laid out with.
  auto draw_cell = [&](std::size_t row, int column) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, inner);
    cell(row, column);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    extent = ImMax(extent, ImGui::GetItemRectMax());
  };
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, gaps);
  for (std::size_t row = 0; row < options.rows; ++row) {
    IdScope row_scope(WidgetId("row", row));
    if (options.frame_labels) ImGui::AlignTextToFramePadding();
    draw_cell(row, 0);
    widest = std::max(widest, ImGui::GetItemRectSize().x);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(widgets_x, window->DC.CursorPos.y));
    draw_cell(row, 1);
  }
  ImGui::PopStyleVar();
  if (Recorder* rec = g_recorder) {
    RecordedItem item;
    item.id = grid_path;
    item.imgui_id = gid;
    item.rect = to_points(ctx, ImRect(origin, extent));
    item.kind = ItemKind::Grid;
    rec->items.push_back(std::move(item));
  }
  if (widest != kept) {
    kept = widest;
    request_layout_frame(ctx);
  }
}

// ---------------------------------------------------------------- recorder

void Recorder::begin_frame() {
  items.clear();
  labels.clear();
  tooltips.clear();
  duplicate_ids.clear();
  path.clear();
  seen.clear();
}

const RecordedItem* Recorder::find(std::string_view id) const {
  for (const RecordedItem& item : items) {
    if (item.id == id) return &item;
  }
  const RecordedItem* found = nullptr;
  for (const RecordedItem& item : items) {
    const std::string_view s = item.id;
    if (s.size() > id.size() && s.substr(s.size() - id.size()) == id && s[s.size() - id.size() - 1] == '/') {
      if (found) return nullptr;  // ambiguous
      found = &item;
    }
  }
  return found;
}

std::vector<const RecordedText*> Recorder::find_labels(std::string_view text) const {
  std::vector<const RecordedText*> out;
  for (const RecordedText& t : labels) {
    if (t.text == text) out.push_back(&t);
  }
  return out;
}

void set_recorder(Recorder* recorder) { g_recorder = recorder; }
Recorder* recorder() { return g_recorder; }

void record_last_item(Context& ctx, ItemKind kind, WidgetId id, std::string_view text) {
  record(ctx, kind, id, GImGui->LastItemData.ID, GImGui->LastItemData.Rect, text);
}

}  // namespace corvane::ui
