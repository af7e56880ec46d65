#include "framework/imgui_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "framework/fonts.h"

namespace corvane::ui {

namespace {

ImVec2 px(Vec2 v, float ppp) { return ImVec2(v.x * ppp, v.y * ppp); }

}  // namespace

ImGuiStyle imgui_style(const Context& ctx) {
  const Style& s = ctx.style();
  const Visuals& v = s.visuals;
  const Spacing& sp = s.spacing;
  const float ppp = ctx.pixels_per_point();

  ImGuiStyle st;  // ImGui's own defaults for everything not set here
  if (v.dark_mode) ImGui::StyleColorsDark(&st); else ImGui::StyleColorsLight(&st);

  const auto body = s.text_styles.find(TextStyle{TextStyle::Kind::Body, {}});
  const float body_size = body != s.text_styles.end() ? body->second.size : 13.0f;
  // Frames are at least the minimum interactive height.
  const float pad_y = std::max(sp.button_padding.y, (sp.interact_height - body_size) * 0.5f);

  st.WindowPadding = ImVec2(sp.window_margin.left * ppp, sp.window_margin.top * ppp);
  st.WindowRounding = v.window_corner_radius * ppp;
  st.WindowBorderSize = v.window_stroke.width * ppp;
  st.ChildRounding = 0;
  st.ChildBorderSize = 0;
  st.PopupRounding = v.menu_corner_radius * ppp;
  st.PopupBorderSize = v.window_stroke.width * ppp;
  st.FramePadding = ImVec2(sp.button_padding.x * ppp, pad_y * ppp);
  st.FrameRounding = v.widgets.inactive.corner_radius * ppp;
  st.FrameBorderSize = v.widgets.inactive.bg_stroke.width * ppp;
  st.ItemSpacing = px(sp.item_spacing, ppp);
  st.ItemInnerSpacing = ImVec2(sp.item_spacing.x * 0.5f * ppp, sp.item_spacing.y * 0.5f * ppp);
  st.IndentSpacing = sp.indent * ppp;
  st.ScrollbarSize = sp.scroll_bar_width * ppp;
  st.ScrollbarRounding = sp.scroll_bar_width * 0.5f * ppp;
  st.GrabMinSize = 10 * ppp;
  st.GrabRounding = v.widgets.inactive.corner_radius * ppp;
  st.TabRounding = v.widgets.inactive.corner_radius * ppp;
  st.WindowMinSize = ImVec2(1, 1);

  ImVec4* c = st.Colors;
  const WidgetVisuals& idle = v.widgets.inactive;
  c[ImGuiCol_Text] = to_imgui_vec4(idle.fg_stroke.color);
  c[ImGuiCol_TextDisabled] = to_imgui_vec4(v.weak_text_color);
  c[ImGuiCol_WindowBg] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_Border] = to_imgui_vec4(v.window_stroke.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = to_imgui_vec4(v.text_edit_bg_color);
  c[ImGuiCol_FrameBgHovered] = to_imgui_vec4(v.widgets.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = to_imgui_vec4(v.widgets.active.bg_fill);
  c[ImGuiCol_TitleBg] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_TitleBgActive] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_TitleBgCollapsed] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_MenuBarBg] = to_imgui_vec4(v.panel_fill);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = to_imgui_vec4(v.widgets.noninteractive.bg_stroke.color);
  c[ImGuiCol_ScrollbarGrabHovered] = to_imgui_vec4(v.widgets.hovered.bg_stroke.color);
  c[ImGuiCol_ScrollbarGrabActive] = to_imgui_vec4(v.widgets.active.bg_stroke.color);
  c[ImGuiCol_CheckMark] = to_imgui_vec4(v.widgets.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = to_imgui_vec4(v.widgets.inactive.bg_stroke.color);
  c[ImGuiCol_SliderGrabActive] = to_imgui_vec4(v.widgets.active.bg_stroke.color);
  c[ImGuiCol_Button] = to_imgui_vec4(idle.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_imgui_vec4(v.widgets.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
  c[ImGuiCol_Header] = to_imgui_vec4(v.selection.bg_fill);
  c[ImGuiCol_HeaderHovered] = to_imgui_vec4(v.widgets.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = to_imgui_vec4(v.widgets.active.bg_fill);
  c[ImGuiCol_Separator] = to_imgui_vec4(v.widgets.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = to_imgui_vec4(v.widgets.hovered.bg_stroke.color);
  c[ImGuiCol_SeparatorActive] = to_imgui_vec4(v.widgets.active.bg_stroke.color);
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = to_imgui_vec4(v.widgets.hovered.bg_stroke.color);
  c[ImGuiCol_ResizeGripActive] = to_imgui_vec4(v.widgets.active.bg_stroke.color);
  c[ImGuiCol_Tab] = to_imgui_vec4(idle.weak_bg_fill);
  c[ImGuiCol_TabHovered] = to_imgui_vec4(v.widgets.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
  c[ImGuiCol_TabUnfocused] = to_imgui_vec4(idle.weak_bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
  c[ImGuiCol_TableHeaderBg] = to_imgui_vec4(v.faint_bg_color);
  c[ImGuiCol_TableBorderStrong] = to_imgui_vec4(v.widgets.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableBorderLight] = to_imgui_vec4(v.widgets.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = v.striped ? to_imgui_vec4(v.faint_bg_color) : ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TextSelectedBg] = to_imgui_vec4(v.selection.bg_fill);
  c[ImGuiCol_DragDropTarget] = to_imgui_vec4(v.selection.stroke.color);
  c[ImGuiCol_NavHighlight] = to_imgui_vec4(v.selection.stroke.color);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255.0f);
  return st;
}

// ---------------------------------------------------------------- fonts

namespace {

using SizeKey = std::pair<FontFamily, int>;  // family, size in half pixels

using RoundKey = std::pair<int, int>;  // radius, stroke, in 1/64 pixel

struct FontCache {
  std::uint64_t generation = ~std::uint64_t{0};
  std::set<SizeKey> wanted;
  std::map<SizeKey, ImFont*> baked;
  std::set<RoundKey> wanted_rounds;
  std::map<RoundKey, AtlasRound> baked_rounds;
  bool dirty = true;
};

constexpr const char* FONT_CACHE_ID = "orrinkit::fonts::cache";

FontCache& cache(Context& ctx) {
  auto* p = ctx.memory_get<std::shared_ptr<FontCache>>(FONT_CACHE_ID);
  if (!p) {
    ctx.memory_insert(FONT_CACHE_ID, std::make_shared<FontCache>());
    p = ctx.memory_get<std::shared_ptr<FontCache>>(FONT_CACHE_ID);
  }
  return **p;
}

int size_key(float points, float ppp) { return std::max(2, static_cast<int>(std::lround(points * ppp * 2.0f))); }

int round_key(float pixels) { return std::max(0, static_cast<int>(std::lround(pixels * 64.0f))); }

// The mark's outer reach from its centre, pixels.
double round_reach(const RoundKey& key) {
  const double radius = key.first / 64.0, stroke = key.second / 64.0;
  return stroke > 0 ? radius - 0.5 + 0.5 * stroke : radius;
}

int round_half(const RoundKey& key) { return static_cast<int>(std::ceil(round_reach(key))) + 2; }

// The share of pixel (i, j) that the mark centred at (cx, cy) covers, by
// 16 × 16 samples.
float round_coverage(const RoundKey& key, double cx, double cy, int i, int j) {
  const double radius = key.first / 64.0, stroke = key.second / 64.0;
  const double middle = radius - 0.5;
  int inside = 0;
  for (int sy = 0; sy < 16; ++sy) {
    for (int sx = 0; sx < 16; ++sx) {
      const double d = std::hypot(i + (sx + 0.5) / 16 - cx, j + (sy + 0.5) / 16 - cy);
      if (stroke > 0 ? std::abs(d - middle) <= 0.5 * stroke : d <= radius) ++inside;
    }
  }
  return static_cast<float>(inside) / 256.0f;
}

// Adds the rectangles of the wanted marks to the atlas being built: their
// ids, 16 per mark.
std::map<RoundKey, std::array<int, 16>> add_round_rects(ImFontAtlas& atlas, const std::set<RoundKey>& wanted) {
  std::map<RoundKey, std::array<int, 16>> ids;
  for (const RoundKey& key : wanted) {
    const int side = 2 * round_half(key);
    for (int& id : ids[key]) id = atlas.AddCustomRectRegular(side, side);
  }
  return ids;
}

// Paints the marks into the built atlas (white, coverage in alpha, as the
// glyphs) and records where they are.
std::map<RoundKey, AtlasRound> paint_rounds(ImFontAtlas& atlas, const std::map<RoundKey, std::array<int, 16>>& ids) {
  std::map<RoundKey, AtlasRound> out;
  if (ids.empty()) return out;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  if (!pixels) return out;
  for (const auto& [key, rects] : ids) {
    AtlasRound round;
    round.half = round_half(key);
    bool placed = true;
    for (int phase = 0; phase < 16; ++phase) {
      const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(rects[phase]);
      if (!r || !r->IsPacked()) {
        placed = false;
        break;
      }
      const double cx = round.half + 0.25 * (phase % 4), cy = round.half + 0.25 * (phase / 4);
      for (int j = 0; j < r->Height; ++j) {
        for (int i = 0; i < r->Width; ++i) {
          unsigned char* p = pixels + 4 * (static_cast<std::size_t>(r->Y + j) * width + r->X + i);
          p[0] = p[1] = p[2] = 255;
          p[3] = static_cast<unsigned char>(std::lround(255.0f * round_coverage(key, cx, cy, i, j)));
        }
      }
      ImVec2 uv0, uv1;
      atlas.CalcCustomRectUV(r, &uv0, &uv1);
      round.uv[phase] = ImVec4(uv0.x, uv0.y, uv1.x, uv1.y);
    }
    if (placed) out[key] = round;
  }
  return out;
}

}  // namespace

bool fonts_need_rebuild(Context& ctx) {
  FontCache& fc = cache(ctx);
  const float ppp = ctx.pixels_per_point();
  for (const auto& [style, id] : ctx.style().text_styles) {
    SizeKey key{id.family, size_key(id.size, ppp)};
    if (fc.wanted.insert(key).second) fc.dirty = true;
  }
  if (fc.generation != ctx.fonts_generation()) {
    fc.generation = ctx.fonts_generation();
    fc.dirty = true;
  }
  return fc.dirty && ImGui::GetCurrentContext() != nullptr;
}

bool rebuild_fonts_if_needed(Context& ctx) {
  if (!fonts_need_rebuild(ctx)) return false;
  FontCache& fc = cache(ctx);
  const float ppp = ctx.pixels_per_point();

  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  fc.baked.clear();
  const FontDefinitions& defs = ctx.fonts();
  const ImWchar* ranges = reinterpret_cast<const ImWchar*>(glyph_ranges());
  for (const SizeKey& key : fc.wanted) {
    auto fam = defs.families.find(key.first);
    if (fam == defs.families.end()) continue;
    ImFont* font = nullptr;
    for (const std::string& name : fam->second) {
      auto data = defs.font_data.find(name);
      if (data == defs.font_data.end() || data->second.bytes.empty()) continue;
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      cfg.MergeMode = font != nullptr;
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      // Glyphs snapped to the pixel grid vertically only: the full hinting
      // narrows advances (Geist's "1" to 3 px at the callouts' size) until
      // "1 segments" reads "1segments"; light hinting keeps the spacing.
      cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
      std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %.1fpx", name.c_str(), key.second / 2.0);
      ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->second.bytes.data()),
                                              static_cast<int>(data->second.bytes.size()), key.second / 2.0f,
                                              &cfg, ranges);
      if (!font) font = f;
    }
    if (font) fc.baked[key] = font;
  }
  if (fc.baked.empty()) atlas->AddFontDefault();
  const auto round_rects = add_round_rects(*atlas, fc.wanted_rounds);
  atlas->Build();
  fc.baked_rounds = paint_rounds(*atlas, round_rects);

  // The body text is ImGui's default font.
  const auto& styles = ctx.style().text_styles;
  auto body = styles.find(TextStyle{TextStyle::Kind::Body, {}});
  if (body != styles.end()) {
    auto it = fc.baked.find({body->second.family, size_key(body->second.size, ppp)});
    if (it != fc.baked.end()) ImGui::GetIO().FontDefault = it->second;
  }
  fc.dirty = false;
  return true;
}

const AtlasRound* atlas_round(Context& ctx, float radius, float stroke) {
  FontCache& fc = cache(ctx);
  const RoundKey key{round_key(radius), round_key(stroke)};
  if (key.first <= 0) return nullptr;
  if (auto it = fc.baked_rounds.find(key); it != fc.baked_rounds.end()) return &it->second;
  if (fc.wanted_rounds.insert(key).second) {
    fc.dirty = true;
    ctx.request_repaint("atlas marks");
  }
  return nullptr;
}

bool add_atlas_round(ImDrawList& list, const AtlasRound& round, ImVec2 centre, ImU32 color) {
  if ((color & IM_COL32_A_MASK) == 0) return true;
  if (!ImGui::GetCurrentContext() || list._CmdHeader.TextureId != ImGui::GetIO().Fonts->TexID) return false;
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return true;
  float x = std::floor(centre.x), y = std::floor(centre.y);
  int qx = static_cast<int>(std::lround((centre.x - x) * 4.0f));
  int qy = static_cast<int>(std::lround((centre.y - y) * 4.0f));
  if (qx == 4) {
    qx = 0;
    x += 1;
  }
  if (qy == 4) {
    qy = 0;
    y += 1;
  }
  const ImVec4& uv = round.uv[static_cast<std::size_t>(qx + 4 * qy)];
  const float h = static_cast<float>(round.half);
  list.PrimReserve(6, 4);
  list.PrimRectUV(ImVec2(x - h, y - h), ImVec2(x + h, y + h), ImVec2(uv.x, uv.y), ImVec2(uv.z, uv.w), color);
  return true;
}

ImFont* imgui_font(Context& ctx, const FontId& id) {
  FontCache& fc = cache(ctx);
  const SizeKey key{id.family, size_key(id.size, ctx.pixels_per_point())};
  if (auto it = fc.baked.find(key); it != fc.baked.end()) return it->second;
  if (fc.wanted.insert(key).second) {
    fc.dirty = true;
    ctx.request_layout_frame("font size");
  }
  ImFont* nearest = nullptr;
  int best = 0;
  for (const auto& [k, f] : fc.baked) {
    if (k.first != key.first) continue;
    const int d = std::abs(k.second - key.second);
    if (!nearest || d < best) {
      nearest = f;
      best = d;
    }
  }
  if (nearest) return nearest;
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault) return io.FontDefault;
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

ImFont* imgui_font(Context& ctx, const TextStyle& style) {
  const auto& styles = ctx.style().text_styles;
  auto it = styles.find(style);
  return imgui_font(ctx, it != styles.end() ? it->second : FontId{});
}

// ---------------------------------------------------------------- memory and faults

namespace {

void* imgui_allocate(std::size_t size, void*) { return ::operator new(size); }
void imgui_free(void* p, void*) { ::operator delete(p); }

// A draw list as ImGui leaves it after whole primitives: its commands cover
// its indices one after the other, and its vertices and write positions end
// where its buffers end. A refused allocation inside a primitive breaks this
// (the command counts indices that were never written, or vertices were
// reserved that nothing indexes), and a renderer would then read past the
// buffers. A list always holds a command (ImGui's drawing and End update the
// last one): a channel switch refused before it could add one (a card whose
// body starts drawing) leaves the list with none, and End would then write
// in front of the buffer.
bool whole(const ImDrawList& dl) {
  if (dl.CmdBuffer.Size == 0) return false;
  std::int64_t indices = 0;
  for (const ImDrawCmd& cmd : dl.CmdBuffer) {
    if (cmd.IdxOffset != indices) return false;
    indices += cmd.ElemCount;
  }
  if (indices != dl.IdxBuffer.Size) return false;
  if (dl.VtxBuffer.Size != static_cast<std::int64_t>(dl._CmdHeader.VtxOffset) + dl._VtxCurrentIdx) return false;
  if (dl.VtxBuffer.Size > 0 && dl._VtxWritePtr != dl.VtxBuffer.Data + dl.VtxBuffer.Size) return false;
  if (dl.IdxBuffer.Size > 0 && dl._IdxWritePtr != dl.IdxBuffer.Data + dl.IdxBuffer.Size) return false;
  return true;
}

// Ends a split that was never merged, allocating nothing: the list gets back
// the commands and indices it held when it was split (channel 0), and what
// the other channels held is freed. Left split, the splitter's next Split
// would hand the list's own buffers to a second owner; left on another
// channel, the list could hold no command at all.
void abandon_split(ImDrawListSplitter& splitter, ImDrawList& dl) noexcept {
  if (splitter._Count > 1 && splitter._Current != 0) {
    // As SetCurrentChannel(dl, 0) does, without the command it may add: the
    // list's buffers go to their channel, channel 0's to the list. What
    // each channel held while it was current is a stale copy, never freed.
    ImDrawChannel& current = splitter._Channels[splitter._Current];
    ImDrawChannel& first = splitter._Channels[0];
    current._CmdBuffer.swap(dl.CmdBuffer);
    current._IdxBuffer.swap(dl.IdxBuffer);
    dl.CmdBuffer.swap(first._CmdBuffer);
    dl.IdxBuffer.swap(first._IdxBuffer);
    splitter._Current = 0;
    dl._IdxWritePtr = dl.IdxBuffer.Data + dl.IdxBuffer.Size;
  }
  // Frees every channel but the current one, whose buffers the list holds.
  splitter.ClearFreeMemory();
}

void close_split(ImDrawList& dl) {
  if (dl._Splitter._Count > 1) abandon_split(dl._Splitter, dl);
}

// Empties a list in place: no command, index or vertex, the clip rectangles
// and textures pushed kept (its window may still be open: ImGui's implicit
// window is ended after the recovery, and End pops its clip rectangle).
// Reuses the list's buffers: allocates nothing.
void empty(ImDrawList& dl) {
  dl.CmdBuffer.resize(0);
  dl.IdxBuffer.resize(0);
  dl.VtxBuffer.resize(0);
  dl._VtxCurrentIdx = 0;
  dl._VtxWritePtr = dl.VtxBuffer.Data;
  dl._IdxWritePtr = dl.IdxBuffer.Data;
  dl._CmdHeader.VtxOffset = 0;
  dl._Path.resize(0);
  ImDrawCmd cmd;
  cmd.ClipRect = dl._CmdHeader.ClipRect;
  cmd.TextureId = dl._CmdHeader.TextureId;
  if (dl.CmdBuffer.Capacity > 0) dl.CmdBuffer.push_back(cmd);
}

void sanitise(ImDrawList* dl) {
  if (!dl) return;
  close_split(*dl);
  if (!whole(*dl)) empty(*dl);
}

// Makes `window` the current one as ImGui does when it ends the window above
// it, allocating nothing.
void make_current(ImGuiContext& g, ImGuiWindow* window) {
  g.CurrentWindow = window;
  g.CurrentTable = nullptr;  // tables are left, not ended (see below)
  if (window) g.FontSize = g.DrawListSharedData.FontSize = window->CalcFontSize();
}

// Pops the fonts pushed above `keep`. The draw lists' texture stacks are left
// as they are: nothing more is drawn into the windows being ended, and every
// list starts its stacks anew when its window is next begun.
void pop_fonts(ImGuiContext& g, int keep) {
  if (g.FontStack.Size <= keep) return;
  g.FontStack.resize(std::max(keep, 0));
  ImGui::SetCurrentFont(g.FontStack.empty() ? ImGui::GetDefaultFont() : g.FontStack.back());
}

// Splits that tables and columns made of a list and never merged: the list
// gets back the commands it held before the split.
void abandon_table_and_column_splits(ImGuiContext& g) noexcept {
  const int stacked = std::min(g.TablesTempDataStacked, g.TablesTempData.Size);
  for (int i = 0; i < stacked; ++i) {
    ImGuiTableTempData& data = g.TablesTempData[i];
    if (data.TableIndex < 0 || data.TableIndex >= g.Tables.GetBufSize()) continue;
    ImGuiTable* table = g.Tables.GetByIndex(data.TableIndex);
    if (table->LastFrameActive != g.FrameCount) continue;
    table->IsInsideRow = false;
    if (data.DrawSplitter._Count > 1 && table->InnerWindow) {
      abandon_split(data.DrawSplitter, table->InnerWindow->DrawListInst);
    }
  }
  g.TablesTempDataStacked = 0;
  g.CurrentTable = nullptr;
  for (ImGuiWindow* window : g.Windows) {
    if (ImGuiOldColumns* columns = window->DC.CurrentColumns) {
      if (columns->Splitter._Count > 1) abandon_split(columns->Splitter, window->DrawListInst);
      window->DC.CurrentColumns = nullptr;
    }
  }
}

// Pops what the current window pushed onto ImGui's stacks since its Begin
// stacked it, and never below that: each stack is cut back to the size
// recorded then. Unlike ImGui's own recovery, it never pops one stack by
// another's count (a tree node whose ID was refused counts a depth it never
// pushed; ending it would pop the window's own ID), and it ends no table,
// tab bar or group through the functions that would draw their endings.
void pop_window_stacks(ImGuiContext& g, const ImGuiWindowStackData& entry) {
  ImGuiWindow& window = *entry.Window;
  const ImGuiStackSizes& at_begin = entry.StackSizesOnBegin;
  window.DC.TreeDepth = 0;
  window.DC.TreeJumpToParentOnPopMask = 0;
  if (window.IDStack.Size > 1) window.IDStack.resize(1);
  if (g.GroupStack.Size > at_begin.SizeOfGroupStack) g.GroupStack.resize(at_begin.SizeOfGroupStack);
  if (g.DisabledStackSize > at_begin.SizeOfDisabledStack) g.DisabledStackSize = at_begin.SizeOfDisabledStack;
  if (g.ItemFlagsStack.Size > at_begin.SizeOfItemFlagsStack) g.ItemFlagsStack.resize(at_begin.SizeOfItemFlagsStack);
  // The colours and style values pushed are given back their values.
  if (g.ColorStack.Size > at_begin.SizeOfColorStack) ImGui::PopStyleColor(g.ColorStack.Size - at_begin.SizeOfColorStack);
  if (g.StyleVarStack.Size > at_begin.SizeOfStyleVarStack) {
    ImGui::PopStyleVar(g.StyleVarStack.Size - at_begin.SizeOfStyleVarStack);
  }
  if (g.FocusScopeStack.Size > at_begin.SizeOfFocusScopeStack) {
    // Each entry holds the scope that its push replaced.
    window.DC.NavFocusScopeIdCurrent = g.FocusScopeStack[at_begin.SizeOfFocusScopeStack];
    g.FocusScopeStack.resize(at_begin.SizeOfFocusScopeStack);
  }
  pop_fonts(g, at_begin.SizeOfFontStack);
  // What ImGui keeps equal to the top of the item flags' stack.
  g.CurrentItemFlags = g.ItemFlagsStack.empty() ? ImGuiItemFlags_None : g.ItemFlagsStack.back();
}

// What ending ImGui's implicit window (at the end of the frame, by ImGui)
// takes from its draw list: a command to update, not a paint callback (a
// fresh command follows each), and the two clip rectangles its Begin pushed.
// Its Begin runs as the frame begins and is whole in any frame that drew;
// this only makes sure. Room missing is asked for a few times.
void ready_implicit_window_end(ImDrawList& dl) noexcept {
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    try {
      dl.CmdBuffer.reserve(dl.CmdBuffer.Size + 2);
      dl._ClipRectStack.reserve(2);
      break;
    } catch (const std::bad_alloc&) {
    }
  }
  if (dl.CmdBuffer.Size == 0 && dl.CmdBuffer.Capacity > 0) empty(dl);
  while (dl._ClipRectStack.Size < 2 && dl._ClipRectStack.Capacity > dl._ClipRectStack.Size) {
    dl._ClipRectStack.push_back(dl._Data->ClipRectFullscreen);
  }
  if (dl.CmdBuffer.Size > 0 && dl.CmdBuffer.back().UserCallback && dl.CmdBuffer.Capacity > dl.CmdBuffer.Size) {
    dl.AddDrawCmd();
  }
}

}  // namespace

BlockSplitter::~BlockSplitter() {
  if (splitter._Count > 1) abandon_split(splitter, list_);
}

bool reserve_imgui_headroom() noexcept {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return true;
  ImGuiContext& g = *context;
  constexpr int kRoom = 8;
  try {
    g.Windows.reserve(g.Windows.Size + kRoom);
    g.WindowsFocusOrder.reserve(g.WindowsFocusOrder.Size + kRoom);
    g.WindowsById.Data.reserve(g.WindowsById.Data.Size + kRoom);
    g.CurrentWindowStack.reserve(g.CurrentWindowStack.Size + kRoom);
    g.BeginPopupStack.reserve(g.BeginPopupStack.Size + kRoom);
    g.OpenPopupStack.reserve(g.OpenPopupStack.Size + kRoom);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

ImGuiContext* create_imgui_context() {
  ImGui::SetAllocatorFunctions(&imgui_allocate, &imgui_free, nullptr);
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  return context;
}

namespace {

// The press a gesture's widget took, by context and frame.
struct GesturePress {
  const ImGuiContext* context = nullptr;
  int frame = -1;
  ImGuiID widget = 0;
};
GesturePress g_gesture_press;

}  // namespace

void drop_gesture_if_frame_fails() noexcept {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !ImGui::IsItemActivated()) return;
  g_gesture_press = GesturePress{context, context->FrameCount, context->LastItemData.ID};
}

void recover_frame_after_fault() noexcept {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !context->WithinFrameScope) return;
  ImGuiContext& g = *context;
  // A gesture begun by a press in this frame is dropped with the frame.
  const GesturePress press = std::exchange(g_gesture_press, GesturePress{});
  if (press.context == context && press.frame == g.FrameCount && press.widget != 0 && g.ActiveId == press.widget) {
    ImGui::ClearActiveID();
  }
  // A child window draws its background and scroll bars into its parent's
  // list, then takes its own back: a fault in between leaves it drawing
  // into its parent's for good (its next Begin would empty the parent's list).
  for (ImGuiWindow* window : g.Windows) window->DrawList = &window->DrawListInst;
  abandon_table_and_column_splits(g);
  g.WithinEndChild = false;
  // The windows are ended from the top of the stack down to ImGui's implicit
  // one, by hand rather than by End: a fault inside a Begin (or inside
  // anything that pushes onto a stack) leaves a window with less than End
  // pops (its clip rectangles, its popup's entry, its texture), and End
  // would pop below what was pushed. Each window is only taken off the
  // stacks down to the sizes recorded when it was stacked; nothing is
  // drawn, nothing is allocated. What End would still lay out belongs to a
  // frame that is not shown in full anyway.
  while (g.CurrentWindowStack.Size > 0) {
    const ImGuiWindowStackData& top = g.CurrentWindowStack.back();
    // Begin makes a window current before it stacks it: a fault in between
    // leaves a current window that is not on the stack.
    make_current(g, top.Window);
    pop_window_stacks(g, top);
    if (g.CurrentWindowStack.Size == 1) break;  // ImGui's implicit window, ended by ImGui
    g.LastItemData = top.ParentLastItemDataBackup;
    g.CurrentWindowStack.pop_back();
    make_current(g, g.CurrentWindowStack.back().Window);
  }
  if (g.CurrentWindowStack.Size == 1) {
    const ImGuiStackSizes& at_begin = g.CurrentWindowStack.back().StackSizesOnBegin;
    // Popups and menus begun are all ended with their windows.
    if (g.BeginPopupStack.Size > at_begin.SizeOfBeginPopupStack) g.BeginPopupStack.resize(at_begin.SizeOfBeginPopupStack);
  }
  g.BeginMenuCount = 0;
  g.CurrentTabBar = nullptr;
  g.CurrentTabBarStack.resize(0);
  // The list clippers of the frame are gone with its stack: none is running.
  g.ClipperTempDataStacked = 0;
  // A window or item placement asked for and never taken (its Begin failed)
  // would go to whatever comes first in the next frame.
  g.NextWindowData.ClearFlags();
  g.NextItemData.ClearFlags();
  // A child window is drawn with its parent, whose list of children its
  // Begin joins some way in: a fault before leaves it active yet in no list
  // (ordering the windows as the frame ends would then miss it, an ImGui
  // assertion). It sits this frame out.
  for (ImGuiWindow* window : g.Windows) {
    if (!window->Active || !(window->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    const ImGuiWindow* parent = window->ParentWindow;
    if (!parent || !parent->Active || !parent->DC.ChildWindows.contains(window)) window->Active = false;
  }
  for (ImGuiWindow* window : g.Windows) sanitise(window->DrawList);
  for (ImGuiViewportP* viewport : g.Viewports) {
    for (ImDrawList* dl : viewport->DrawLists) sanitise(dl);
  }
  if (g.CurrentWindowStack.Size == 1) ready_implicit_window_end(*g.CurrentWindow->DrawList);
}

}  // namespace corvane::ui
