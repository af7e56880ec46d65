// What the pictures of a capture show when windows, boxes, popups or
// tooltips lie over the 3D view: the program's whole frame runs headless, a
// screenshot handed over as the shell does (asked for in one frame, taken of
// the next painted one, delivered in the frame after), and each painted frame
// is probed: which window's drawing lies on top at the place of the window
// that floated there before the capture.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_frames.h"
#include "app/commands/capture.h"
#include "app/commands/events.h"
#include "app/commands/unsaved_changes.h"
#include "app/halved_cantilever.h"
#include "app/jobs/model_stamp.h"
#include "app/state.h"
#include "app/test_env.h"
#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool inside_triangle(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
  const auto side = [](ImVec2 u, ImVec2 v, ImVec2 w) { return (v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x); };
  const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// The name of the top-level window whose drawing lies on top at `p` (points;
// the harness paints one pixel per point) in the frame just rendered: the
// last triangle covering it, in painting order, inside its clip rectangle.
// Empty when nothing is drawn there.
std::string on_top_at(ui::Vec2 p) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return "";
  const ImVec2 at(p.x, p.y);
  const ImDrawList* top = nullptr;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const ImVec4& clip = cmd.ClipRect;
      if (at.x < clip.x || at.x >= clip.z || at.y < clip.y || at.y >= clip.w) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
        const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
        if (inside_triangle(at, v[idx[0]].pos, v[idx[1]].pos, v[idx[2]].pos)) {
          top = list;
          break;
        }
      }
    }
  }
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (w->DrawList == top) return w->RootWindow->Name;
  }
  return "";
}

// The centre of the first window drawn in the last frame whose flags hold
// `flags` (a popup, a tooltip), points.
std::optional<ui::Vec2> centre_of_window_with(ImGuiWindowFlags flags) {
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && (w->Flags & flags)) return ui::Vec2{w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2};
  }
  return std::nullopt;
}

ui::Vec2 centre(const ui::Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

// The names of the windows the view itself is made of: the central panel
// that paints it, and the chips laid on it.
bool part_of_the_view(const std::string& name) {
  return name == "orrin_central" || name == "display_bar" || name == "case_chip" || name == "selection_chip";
}

class CapturePictures : public test::ProgramFrames {
 protected:
  void SetUp() override {
    (void)take_platform_events();
    ProgramFrames::SetUp();
    // The solved cantilever in von Mises colours, on its deformed shape.
    test::HalvedCantilever f;
    app.model = f.app.model;
    app.camera = f.app.camera;
    raise_model_epoch(app);
    mark_model_saved(app);
    ASSERT_TRUE(make_mesh_current(app));
    app.static_results = Stamped<StaticResults>{f.app.static_results->value, current_stamp(app)};
    app.view.active_case = f.case_id;
    app.view.color_mode = ColorMode::VonMises;
    app.view.results_mode = true;
    h.frame(3);
  }
  void TearDown() override {
    abandon_capture(app);
    ProgramFrames::TearDown();
    (void)take_platform_events();
  }

  // Starts a GIF capture of `frames` frames and runs it as the shell paints
  // it; what lies on top at `probe` in each frame painted for a picture, at
  // most `pictures` of them. The capture is left running.
  std::vector<std::string> pictures_at(ui::Vec2 probe, std::size_t pictures = 3) {
    start_capture(app, animation_frames(8, app.view.color_mode), CaptureKind::Gif, dir.path() / "animation.gif");
    std::vector<std::string> tops;
    for (int n = 0; app.capture_job && tops.size() < pictures && n < 100; ++n) {
      if (h.frame_for_picture()) tops.push_back(on_top_at(probe));
    }
    EXPECT_EQ(tops.size(), pictures);
    return tops;
  }

  test::ScopedLanguage french{0};
  test::TempDir dir;
};

TEST_F(CapturePictures, NoWindowOrBoxOverTheViewIsInThePicturesAndEachComesBackAfter) {
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> open;
    const char* window;  // its recorded identifier
    std::function<void(CorvaneApp&)> close;
  };
  const Row rows[] = {
      {"an error window left open", [](CorvaneApp& a) { a.error_text = "Fichier invalide : essai"; }, "error",
       [](CorvaneApp& a) { a.error_text.reset(); }},
      {"the import report",
       [](CorvaneApp& a) {
         WireframeImportReport r;
         r.imported_points = 12;
         r.segments_created = 6;
         a.import_report = r;
       },
       "import_report", [](CorvaneApp& a) { a.import_report.reset(); }},
      {"the natural modes", [](CorvaneApp& a) { a.modal_open = true; }, "modal_window",
       [](CorvaneApp& a) { a.modal_open = false; }},
      {"the question about unsaved changes",
       [](CorvaneApp& a) { a.save_question = SaveQuestion{GuardedAction::NewProject, false}; },
       "corvane_save_question", [](CorvaneApp& a) { a.save_question.reset(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.open(app);
    h.frame(3);
    ASSERT_TRUE(h.has(r.window));
    const ui::Vec2 probe = centre(h.item(r.window).rect);
    const std::string window = on_top_at(probe);
    ASSERT_FALSE(part_of_the_view(window)) << window;  // the probe sees the window while it is drawn
    for (const std::string& top : pictures_at(probe)) EXPECT_TRUE(part_of_the_view(top)) << top;
    // Left in place meanwhile, it is drawn again once the capture is over.
    EXPECT_TRUE(h.has(r.window));
    abandon_capture(app);
    h.frame(2);
    EXPECT_EQ(on_top_at(probe), window);
    r.close(app);
    h.frame(2);
  }
}

TEST_F(CapturePictures, NeitherATooltipNorAListOpenOverTheViewIsInThePictures) {
  struct Row {
    const char* what;
    std::function<void(test::Harness&)> open;
    ImGuiWindowFlags flags;
  };
  const Row rows[] = {
      {"the colour legend's hover text", [](test::Harness& h) { h.hover("color_legend"); }, ImGuiWindowFlags_Tooltip},
      {"the colour mode's list", [](test::Harness& h) { h.click("color_mode"); }, ImGuiWindowFlags_Popup},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.open(h);
    h.frame();
    const std::optional<ui::Vec2> probe = centre_of_window_with(r.flags);
    ASSERT_TRUE(probe);
    const ViewportRect& view = app.viewport_rect;
    ASSERT_TRUE(probe->x > view.min_x && probe->x < view.max_x && probe->y > view.min_y && probe->y < view.max_y);
    ASSERT_FALSE(part_of_the_view(on_top_at(*probe)));
    for (const std::string& top : pictures_at(*probe)) EXPECT_TRUE(part_of_the_view(top)) << top;
    abandon_capture(app);
    h.move_to({5, 940});  // off the view and its lists
    h.key(ImGuiKey_Escape);
    h.frame(2);
  }
}

// The real pointer resting on the view while a capture runs — on the beam,
// or on a button of the display bar laid over the view — hovers nothing in
// the frames painted for the pictures: no hover look, hover text or read-out
// follows it there. Once the capture is over it hovers again.
TEST_F(CapturePictures, ThePointerRestingOnTheViewHoversNothingInThePictures) {
  const auto hovered_id = [] { return GImGui->HoveredId; };
  // A button of that text laid over the view.
  const auto button_of_the_bar = [this](std::string_view text) -> const ui::RecordedItem* {
    const ViewportRect& v = app.viewport_rect;
    for (const ui::RecordedItem& item : h.rec.items) {
      const ui::Vec2 c = centre(item.rect);
      if (item.kind == ui::ItemKind::Button && item.text == text && c.x > v.min_x && c.x < v.max_x &&
          c.y > v.min_y && c.y < v.max_y) {
        return &item;
      }
    }
    return nullptr;
  };
  struct Row {
    const char* what;
    std::function<const ui::RecordedItem*()> item;
  };
  const Row rows[] = {
      {"the beam", [this] { return &h.item("viewport"); }},
      {"a button of the display bar", [&] { return button_of_the_bar("Filaire"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    h.frame();
    const ui::RecordedItem* item = r.item();
    ASSERT_TRUE(item);
    const ImGuiID id = item->imgui_id;
    const ui::Rect rect = item->rect;
    const ui::Vec2 at = r.what == rows[0].what ? ui::Vec2{(app.viewport_rect.min_x + app.viewport_rect.max_x) / 2,
                                                          (app.viewport_rect.min_y + app.viewport_rect.max_y) / 2}
                                               : centre(rect);
    h.move_to(at);
    h.frame(2);
    ASSERT_EQ(hovered_id(), id);  // hovered while no capture runs
    start_capture(app, animation_frames(8, app.view.color_mode), CaptureKind::Gif, dir.path() / "animation.gif");
    int pictures = 0;
    for (int n = 0; app.capture_job && pictures < 3 && n < 100; ++n) {
      if (!h.frame_for_picture()) continue;
      ++pictures;
      EXPECT_NE(hovered_id(), id) << "picture " << pictures;
      EXPECT_TRUE(h.rec.tooltips.empty()) << "picture " << pictures;
    }
    EXPECT_EQ(pictures, 3);
    abandon_capture(app);
    h.frame(2);
    EXPECT_EQ(hovered_id(), id);
  }
}

TEST_F(CapturePictures, TheResultUnderThePointerIsNotReadOutInThePictures) {
  // The pointer rests on the view's centre, on the beam: the read-out's box
  // (card fill) opens 18 points right of and below it.
  const test::ScopedEnv pointer("CORVANE_FAKE_POINTER", "0.5,0.5");
  const ViewportRect& view = app.viewport_rect;
  const ui::Vec2 corner{(view.min_x + view.max_x) / 2 + 18, (view.min_y + view.max_y) / 2 + 18};
  const auto box_drawn = [&] {
    const ImU32 fill = ui::to_imgui(ui::color(ui::role::card_fill));
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (v.col == fill && v.pos.x >= corner.x - 1 && v.pos.y >= corner.y - 1 && v.pos.x < corner.x + 8 &&
            v.pos.y < corner.y + 8) {
          return true;
        }
      }
    }
    return false;
  };
  h.frame(2);
  ASSERT_TRUE(box_drawn());
  start_capture(app, animation_frames(8, app.view.color_mode), CaptureKind::Gif, dir.path() / "animation.gif");
  h.frame(2);
  EXPECT_FALSE(box_drawn());
  abandon_capture(app);
  h.frame(2);
  EXPECT_TRUE(box_drawn());
}

}  // namespace
}  // namespace corvane
