#pragma once
// What turns the toolkit context into Dear ImGui state: the ImGui style from
// the style in force and the zoom factor, and the font atlas baked from the
// installed font definitions at the sizes the text styles and widgets ask for.

#include <array>

#include <imgui.h>

#include "framework/context.h"

namespace corvane::ui {

inline ImU32 to_imgui(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline ImVec4 to_imgui_vec4(Color32 c) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// The ImGui style for the style in force, in pixels.
ImGuiStyle imgui_style(const Context& ctx);

// Rebuilds the font atlas of the current ImGui context when the installed
// fonts changed or a size not yet baked was asked for; returns whether it did
// (the renderer must then upload the atlas texture again). Call between frames.
bool rebuild_fonts_if_needed(Context& ctx);
// Whether rebuild_fonts_if_needed would rebuild the atlas now (it notes the
// sizes the text styles ask for, as the rebuild does, and nothing else).
bool fonts_need_rebuild(Context& ctx);

// Makes an ImGui context (made current) whose allocations, as every other
// one of the program, go through operator new and delete: memory running out
// inside ImGui then gives the memory reserve back and throws std::bad_alloc,
// where ImGui would write through the null pointer malloc returns. Every
// ImGui context of the process is made here (the allocator is the process'
// own, not the context's).
ImGuiContext* create_imgui_context();

// Room in ImGui's lists of windows and of the windows and popups being
// drawn, for what the coming frame may add: a window made for the first time
// is entered in several of them in turn, and a refusal between two entries
// would leave it in one and not the other for good (a window never drawn, a
// focus order read below its start). Call after ImGui::NewFrame, before the
// frame's drawing; false when memory was short (the frame then runs without
// the room, and a fault there is contained as any other).
bool reserve_imgui_headroom() noexcept;

// After a fault unwound through the drawing of a frame: ends the windows,
// child windows, popups, menus, tooltips, groups, tables, columns, fonts and
// style pushes it left open, so that the frame can still be finished and
// painted, and leaves nothing of the broken frame behind for the next ones:
// list clippers it left stacked, draw-list channels it left split, and any
// draw list that a refused allocation left half-grown is emptied (that
// window paints nothing in this frame). Each window is taken off ImGui's
// stacks only down to the sizes they had when it was stacked, whatever
// point its Begin (or any push inside it) reached when the fault came:
// nothing that was not pushed is popped. Allocates nothing (beyond a last
// check of ImGui's implicit window). Interface thread, inside a frame.
void recover_frame_after_fault() noexcept;

// For a widget whose press begins a gesture that acts in later frames (the
// 3D view: a click acts on its release, a drag in the frames after the
// press). Called right after the widget: a press it took in this frame is
// noted, and should a fault end the frame after that, the frame's recovery
// (recover_frame_after_fault) makes the widget let go of the press, so that
// the gesture is dropped whole: its release does nothing and no drag
// follows. The user was told that the frame's input did not act; a press
// that went on to act on its release would make that untrue. Allocates
// nothing.
void drop_gesture_if_frame_fails() noexcept;

// A draw-list splitter of a block's own (a card, a framed block: its
// content on an upper channel, its frame drawn under it afterwards), used as
// `splitter` with `list`. Left split by a fault, it gives the list back the
// commands it held before the split, allocating nothing, where ImGui's own
// splitter would leave it the channel the fault left current: one that may
// hold no command at all, which ending the window cannot take.
class BlockSplitter {
 public:
  explicit BlockSplitter(ImDrawList& list) : list_(list) {}
  ~BlockSplitter();
  BlockSplitter(const BlockSplitter&) = delete;
  BlockSplitter& operator=(const BlockSplitter&) = delete;
  ImDrawListSplitter splitter;

 private:
  ImDrawList& list_;
};

// Small round marks drawn by the thousand (a dot per joint) as pictures kept
// in the font atlas: one textured quad each, where ImGui tessellates a
// polygon with an anti-aliased fringe (about 70 triangles a dot and its
// outline). `radius` and `stroke` are in pixels. A disc (stroke 0) covers
// what AddCircleFilled covers; a ring, what AddCircle strokes: `stroke` wide
// around radius − 0.5. Each is baked at 4 × 4 sub-pixel offsets, so a mark
// lies within 1/8 pixel of its centre and is never resampled.
struct AtlasRound {
  int half = 0;                  // the picture is 2 half × 2 half pixels, its centre at (half, half) + the offset
  std::array<ImVec4, 16> uv{};   // per offset (x + 4 y, quarters of a pixel): u0, v0, u1, v1
};
// The pictures of a disc or ring once they are in the atlas; null before
// (they are then baked with the atlas before the next frame, which is asked
// for).
const AtlasRound* atlas_round(Context& ctx, float radius, float stroke);
// Adds one mark centred at `centre` (pixels) in `color` to `list`; false,
// drawing nothing, when the list does not draw from the font atlas.
bool add_atlas_round(ImDrawList& list, const AtlasRound& round, ImVec2 centre, ImU32 color);

// The ImGui font for a font id at the current zoom. A size not baked yet gives
// the nearest baked size of the family and is baked before the next frame.
ImFont* imgui_font(Context& ctx, const FontId& id);
// The font of a text style of the style in force.
ImFont* imgui_font(Context& ctx, const TextStyle& style);

}  // namespace corvane::ui
