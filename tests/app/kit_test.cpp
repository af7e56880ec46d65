// The screens' kit driven through headless frames.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/state.h"
#include "framework/kit.h"
#include "framework/panels.h"
#include "framework/svg.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "harness.h"
#include "test_env.h"

namespace corvane::ui {
namespace {

using test::Harness;
using test::in_window;

// What a drag field reported over the frames of a test.
struct DragLog {
  int changes = 0;
  int first_changes = 0;
  void add(const DragResult& r) {
    changes += r.changed;
    first_changes += r.first_change;
  }
};

// The windows whose drawing the last frame rendered, by their ImGui names.
std::set<std::string> rendered_windows() {
  std::set<std::string> names;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImGuiWindow* w : GImGui->Windows) {
      if (w->DrawList == data->CmdLists[l]) names.insert(w->RootWindow->Name);
    }
  }
  return names;
}

// A frame whose floating windows are left out is painted with its panels
// and the bare areas laid on them only; the windows stay open, in place and
// under the pointer, and the next frame paints them again.
TEST(KitWindow, FloatingWindowsLeftOutOfOneFrameOnly) {
  bool leave_out = false;
  Harness h([&](Context& ctx) {
    central_panel(ctx, [&](Rect) {
      if (button(ctx, "list", "Liste")) ImGui::OpenPopup("list_popup");
      if (ImGui::BeginPopup("list_popup")) {
        button(ctx, "entry", "Une entrée");
        hover_text(ctx, "Une aide.");
        ImGui::EndPopup();
      }
    });
    // A bare area over the panel, as the view's chips are.
    ImGui::SetNextWindowPos(ImVec2(700, 800));
    ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::TextUnformatted("chip");
    ImGui::End();
    fixed_window(ctx, "Erreur", "error", {.anchor = {750, 400}}, [&] { label(ctx, "Un texte."); });
    if (leave_out) leave_floating_windows_out_of_frame();
  });
  h.frame(3);
  h.click("list");
  h.frame();
  h.hover("entry");
  h.frame();  // a tooltip is measured unseen in its first frame
  const std::set<std::string> all = rendered_windows();
  ASSERT_EQ(all.size(), 5u);  // panel, area, window, popup, tooltip
  EXPECT_TRUE(all.contains("Erreur###error"));
  EXPECT_TRUE(h.tooltip_shown("Une aide."));

  leave_out = true;
  h.frame();
  EXPECT_EQ(rendered_windows(), (std::set<std::string>{"orrin_central", "bare"}));
  EXPECT_TRUE(ImGui::IsPopupOpen("list_popup", ImGuiPopupFlags_AnyPopupId));
  const ImGuiWindow* error = ImGui::FindWindowByName("Erreur###error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->Active && !error->Hidden);

  leave_out = false;
  h.frame();
  EXPECT_EQ(rendered_windows(), all);
}

// The pointer left out of an area hovers nothing there in that frame — not
// the panel's button under it, nor a bare area laid over the panel — and a
// click there does not act; outside the area, and in the frames that do not
// leave it out, the pointer works as usual.
TEST(KitPointer, LeftOutOfAnAreaItHoversAndClicksNothingThere) {
  std::optional<Rect> left_out;
  int clicks = 0, chip_clicks = 0;
  bool hovered = false;
  Harness h([&](Context& ctx) {
    if (left_out) leave_pointer_out_of(ctx, *left_out);
    central_panel(ctx, [&](Rect) {
      ImGui::SetCursorScreenPos(ImVec2(400, 300));
      if (button(ctx, "press", "Appuyer")) ++clicks;
      hovered = ImGui::IsItemHovered();
      hover_text(ctx, "Une aide.");
    });
    ImGui::SetNextWindowPos(ImVec2(700, 800));
    ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    if (button(ctx, "chip", "Puce")) ++chip_clicks;
    ImGui::End();
  });
  h.frame(3);
  const Rect button_rect = h.item("press").rect;
  const Rect chip_rect = h.item("chip").rect;
  struct Row {
    const char* what;
    std::optional<Rect> area;
    bool works;
  };
  const Row rows[] = {
      {"nothing left out", std::nullopt, true},
      {"an area around both", Rect{{300, 200}, {1000, 900}}, false},
      {"an area beside them", Rect{{0, 0}, {200, 200}}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    left_out = r.area;
    clicks = chip_clicks = 0;
    h.hover("press");
    h.frame();  // a hover text is measured unseen in its first frame
    EXPECT_EQ(hovered, r.works);
    EXPECT_EQ(h.tooltip_shown("Une aide."), r.works);
    h.click_at({(button_rect.min.x + button_rect.max.x) / 2, (button_rect.min.y + button_rect.max.y) / 2});
    h.click_at({(chip_rect.min.x + chip_rect.max.x) / 2, (chip_rect.min.y + chip_rect.max.y) / 2});
    EXPECT_EQ(clicks, r.works ? 1 : 0);
    EXPECT_EQ(chip_clicks, r.works ? 1 : 0);
  }
  left_out.reset();
  h.move_to({5, 5});
  h.frame();
}

// A window that appears in a frame without input (an error told by a step
// that took none) asks for the frames that lay it out and show it; once
// shown it asks for nothing more.
TEST(KitWindow, AWindowThatAppearsAsksForTheFramesThatShowIt) {
  bool shown = false;
  Harness h([&](Context& ctx) {
    if (shown) fixed_window(ctx, "Erreur", "error", {.anchor = {400, 300}}, [&] { label(ctx, "Un texte."); });
  });
  h.frame(3);
  EXPECT_FALSE(h.ctx.repaint_deadline());
  shown = true;
  int frames = 0;
  for (; frames < 10; ++frames) {
    h.frame();
    if (!h.ctx.repaint_deadline()) break;
  }
  EXPECT_LT(frames, 10);  // no repaint for ever
  const ImGuiWindow* w = ImGui::FindWindowByName("Erreur###error");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->WasActive && !w->Hidden);  // shown in the last frame asked for
  EXPECT_GT(w->Size.x, 0.0f);
}

TEST(KitDrag, TypedNonFiniteTextLeavesBoundedAndUnboundedFieldsUnchanged) {
  for (const char* typed : {"inf", "nan", "1e999", "-inf", "-1e999", "abc", "", "1,5", "2 mm"}) {
    double bounded = 42, unbounded = 42;
    DragLog log;
    Harness h([&](Context& ctx) {
      in_window(ctx, [&] {
        log.add(drag_value(ctx, "bounded", bounded, {.speed = 1, .min = 1.0, .max = 100.0}));
        log.add(drag_value(ctx, "unbounded", unbounded, {.speed = 1}));
      });
    });
    h.frame();
    h.type("bounded", typed);
    h.type("unbounded", typed);
    h.frame();
    EXPECT_EQ(bounded, 42) << '"' << typed << '"';
    EXPECT_EQ(unbounded, 42) << '"' << typed << '"';
    EXPECT_EQ(log.changes, 0) << '"' << typed << '"';
    // The field is a drag field again afterwards.
    h.drag("unbounded", {{10, 0}});
    EXPECT_EQ(unbounded, 52) << '"' << typed << '"';
  }
}

TEST(KitDrag, TypedValuesAreScaledClampedAndTheirOwnGesture) {
  double metres_field = 250;  // mm, shown in metres
  double bounded = 10;
  DragLog log;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      log.add(drag_value(ctx, "x", metres_field, {.speed = 0.001, .factor = 1000, .decimals = 6, .suffix = " m"}));
      log.add(drag_value(ctx, "d", bounded, {.speed = 0.1, .min = 1.0, .max = 2000.0, .suffix = " mm"}));
    });
  });
  h.frame();
  EXPECT_EQ(h.item("x").text, "0.250000 m");
  h.type("x", "1.5");
  EXPECT_EQ(metres_field, 1500);
  EXPECT_EQ(h.item("x").text, "1.500000 m");
  EXPECT_EQ(log.changes, 1);
  EXPECT_EQ(log.first_changes, 1);
  h.type("d", "5000");
  EXPECT_EQ(bounded, 2000);
  h.type("d", " +7.25 ");
  EXPECT_EQ(bounded, 7.25);
  h.type("d", "-3e2");
  EXPECT_EQ(bounded, 1);
  EXPECT_EQ(log.changes, 4);
  EXPECT_EQ(log.first_changes, 4);

  // Escape keeps the old value.
  h.click("d", true);
  h.frame();
  ImGui::GetIO().AddInputCharactersUTF8("99");
  h.frame();
  h.key(ImGuiKey_Escape);
  EXPECT_EQ(bounded, 1);
  // A double-click types too.
  h.double_click("d");
  ImGui::GetIO().AddInputCharactersUTF8("12.5");
  h.key(ImGuiKey_Enter);
  EXPECT_EQ(bounded, 12.5);
  EXPECT_EQ(log.changes, 5);
  // Text typed into a field, then another field drawn before it taken for
  // typing: the first field keeps what was typed.
  h.click("d", true);
  ImGui::GetIO().AddInputCharactersUTF8("33");
  h.frame();
  h.click("x", true);
  EXPECT_EQ(bounded, 33);
  h.key(ImGuiKey_Escape);
  EXPECT_EQ(metres_field, 1500);
  EXPECT_EQ(log.changes, 6);
}

// A value held beyond what fixed decimals can show (a coordinate of 1e300 mm
// read from a file would be 300 digits) shows fifteen significant digits
// with an exponent; below 1e15 the field keeps its decimals.
TEST(KitDrag, HugeValuesShowWithAnExponent) {
  struct Row {
    double value;
    double factor;
    const char* suffix;
    const char* shown;
  };
  const Row rows[] = {
      {1e300, 1, " mm", "1e+300 mm"},
      {-2.5e20, 1, " mm", "-2.5e+20 mm"},
      {1e300, 1000, " m", "1e+297 m"},
      {1e15, 1, " N", "1e+15 N"},
      {1e9, 1, " mm", "1000000000.000 mm"},
      {-123456789012345.0, 1, "", "-123456789012345.000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    double value = row.value;
    Harness h([&](Context& ctx) {
      in_window(ctx, [&] { drag_value(ctx, "v", value, {.factor = row.factor, .suffix = row.suffix}); });
    });
    h.frame();
    EXPECT_EQ(h.item("v").text, row.shown);
    EXPECT_EQ(value, row.value);
  }
}

TEST(KitDrag, OneFirstChangePerGesture) {
  double value = 10;
  double metres_field = 1000;
  std::int64_t count = 4;
  DragLog log, metres_log, count_log;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      log.add(drag_value(ctx, "v", value, {.speed = 0.5, .max = 25.0}));
      metres_log.add(drag_value(ctx, "m", metres_field, {.speed = 0.001, .factor = 1000, .decimals = 6}));
      count_log.add(drag_value(ctx, "n", count, DragIntOptions{.speed = 0.25, .min = 1, .max = 32}));
    });
  });
  h.frame();
  // 5 points per frame at 0.5 per point: +2.5 a frame, four frames.
  h.drag("v", {{5, 0}, {10, 0}, {15, 0}, {20, 0}});
  EXPECT_EQ(value, 20);
  EXPECT_EQ(log.changes, 4);
  EXPECT_EQ(log.first_changes, 1);
  // A second gesture has its own first change; the range stops the drag.
  h.drag("v", {{10, 0}, {20, 0}, {30, 0}});
  EXPECT_EQ(value, 25);
  EXPECT_EQ(log.first_changes, 2);
  // 20 points at 0.001 m per point is 20 mm.
  h.drag("m", {{10, 0}, {20, 0}});
  EXPECT_NEAR(metres_field, 1020, 1e-9);
  EXPECT_EQ(metres_log.first_changes, 1);
  // Integers: 0.25 per point, 40 points: +10, held to 32 at most.
  h.drag("n", {{20, 0}, {40, 0}});
  EXPECT_EQ(count, 14);
  h.drag("n", {{200, 0}});
  EXPECT_EQ(count, 32);
  h.type("n", "1e3");  // not an integer
  EXPECT_EQ(count, 32);
  h.type("n", "0");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(count_log.first_changes, 3);
}

TEST(KitLayout, EightTilesWrapIntoTwoRowsOfFour) {
  std::vector<ImVec2> at;
  Harness h([&](Context& ctx) {
    in_window(
        ctx,
        [&] {
          at.clear();
          ScopedItemSpacing spacing(ctx, {6, 6});
          const float tile = std::floor((ImGui::GetContentRegionAvail().x - 18) / 4);
          WrapRow row(ctx);
          for (int i = 0; i < 8; ++i) {
            row.next(tile);
            ImGui::Dummy(ImVec2(tile, 54));
            at.push_back(ImGui::GetItemRectMin());
          }
        },
        {288, 400});
  });
  h.frame();
  ASSERT_EQ(at.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(at[i].x, (i % 4) * (67 + 6)) << i;
    EXPECT_EQ(at[i].y, (i / 4) * (54 + 6)) << i;
  }
}

TEST(KitLayout, BoundedScrollAreaTakesItsContentUpToTheMaximum) {
  float content = 300;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      bounded_scroll(ctx, "area", {.max_height = 520}, [&] { ImGui::Dummy(ImVec2(100, content)); });
      label(ctx, "after");
    });
  });
  h.frame(2);
  EXPECT_EQ(h.item("area").rect.height(), 300);
  content = 900;
  h.frame(2);
  EXPECT_EQ(h.item("area").rect.height(), 520);
  content = 40;
  h.frame(2);
  EXPECT_EQ(h.item("area").rect.height(), 40);
  // What follows the area starts right under it.
  EXPECT_EQ(h.rec.find_labels("after").at(0)->rect.min.y, 40 + 6);
}

// A form's widgets line up after the widest label, and each row is as tall
// as its tallest cell: framed widgets and a cell of two lines never overlap
// the next row.
TEST(KitLayout, FormGridRowsTakeTheirTallestCell) {
  double x = 1;
  bool on = false;
  float frame_padding = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      ScopedItemSpacing spacing(ctx, {8, 6});
      frame_padding = ImGui::GetStyle().FramePadding.y;
      form_grid(ctx, "form", {.rows = 4}, [&](std::size_t row, int column) {
        static constexpr const char* kLabels[] = {"X", "Matériau du tube", "Deux lignes", "Après"};
        if (column == 0) {
          label(ctx, kLabels[row]);
          return;
        }
        switch (row) {
          case 0: drag_value(ctx, "x", x, {.width = 90}); break;
          case 1: combo(ctx, "mat", "Acier S355", 160, [] {}); break;
          case 2:
            label(ctx, "première");
            label(ctx, "seconde");
            break;
          default: checkbox(ctx, "on", "", on); break;
        }
      });
      label(ctx, "sous la grille");
    });
  });
  h.frame(2);
  const float widest = h.rec.find_labels("Matériau du tube").at(0)->rect.width();
  const Rect drag = h.item("form/row#0/x").rect;
  const Rect combo_box = h.item("form/row#1/mat").rect;
  const Rect box = h.item("form/row#3/on").rect;
  const RecordedText* first = h.rec.find_labels("première").at(0);
  const RecordedText* second = h.rec.find_labels("seconde").at(0);
  // The widget column starts one column gap after the widest label.
  for (const float left : {drag.min.x, combo_box.min.x, first->rect.min.x, box.min.x}) {
    EXPECT_EQ(left, widest + 8);
  }
  // Rows follow each other a row gap apart, each as tall as its tallest cell.
  EXPECT_EQ(drag.min.y, 0);
  EXPECT_EQ(combo_box.min.y, drag.max.y + 6);
  // (A text of the widget column sits on the row's text line too.)
  EXPECT_EQ(first->rect.min.y, combo_box.max.y + 6 + frame_padding);
  EXPECT_GT(second->rect.min.y, first->rect.max.y);
  EXPECT_EQ(box.min.y, second->rect.max.y + 6);
  EXPECT_EQ(h.rec.find_labels("sous la grille").at(0)->rect.min.y, box.max.y + 6);
  // Labels sit on the text line of the framed widgets beside them.
  EXPECT_EQ(h.rec.find_labels("X").at(0)->rect.min.y, drag.min.y + frame_padding);
  EXPECT_EQ(h.rec.find_labels("Après").at(0)->rect.min.y, box.min.y + frame_padding);
  EXPECT_EQ(h.item("form").kind, ItemKind::Grid);
  EXPECT_EQ(h.item("form").rect.max.y, box.max.y);
}

// Given gaps hold between the columns and the rows only; a text column beside
// texts starts on the row's top. A wider label moves the widgets on the next
// frame.
TEST(KitLayout, FormGridTakesItsGapsAndSettlesOnAWiderLabel) {
  std::string caption = "SF";
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      ScopedItemSpacing spacing(ctx, {8, 6});
      form_grid(ctx, "values", {.rows = 2, .column_gap = 10, .row_gap = 5, .frame_labels = false},
                [&](std::size_t row, int column) {
                  if (column == 0) {
                    label(ctx, row == 0 ? caption : std::string("σvm"));
                  } else {
                    label(ctx, row == 0 ? "7.08" : "50.1 MPa");
                    same_line(ctx);
                    label(ctx, row == 0 ? "a" : "b");
                  }
                });
    });
  });
  h.frame(2);
  auto left_of = [&](const char* text) { return h.rec.find_labels(text).at(0)->rect.min.x; };
  auto top_of = [&](const char* text) { return h.rec.find_labels(text).at(0)->rect.min.y; };
  const float widest = std::max(h.rec.find_labels("SF").at(0)->rect.width(), h.rec.find_labels("σvm").at(0)->rect.width());
  EXPECT_EQ(left_of("7.08"), widest + 10);
  EXPECT_EQ(left_of("50.1 MPa"), widest + 10);
  EXPECT_EQ(top_of("7.08"), top_of("SF"));
  EXPECT_EQ(top_of("σvm"), h.rec.find_labels("SF").at(0)->rect.max.y + 5);
  // Inside a cell, the item spacing in force.
  EXPECT_EQ(left_of("a"), h.rec.find_labels("7.08").at(0)->rect.max.x + 8);

  caption = "Énergie de déformation";
  h.frame();
  h.frame();
  const float wider = h.rec.find_labels("Énergie de déformation").at(0)->rect.width();
  EXPECT_GT(wider, widest);
  EXPECT_EQ(left_of("7.08"), wider + 10);
  EXPECT_EQ(left_of("50.1 MPa"), wider + 10);
}

// A frame that places widgets where an earlier frame measured them (a form
// grid's label column), or sets a text in a size not baked yet (the nearest
// size standing in), says that its layout is unfinished and asks for the
// next frame at once; the frame that follows lays it out from its own
// measures and says nothing. The shell leaves such a frame unshown, so a
// frame that cannot follow (memory short) leaves no half-laid-out window.
TEST(KitLayout, AFrameLaidOutFromAnEarlierMeasureSaysItsLayoutIsUnfinished) {
  std::string caption = "SF";
  float size = 0;  // a text of its own size; 0: none
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      form_grid(ctx, "values", {.rows = 1}, [&](std::size_t, int column) {
        label(ctx, column == 0 ? std::string_view(caption) : std::string_view("7.08"));
      });
      if (size > 0) label(ctx, "2304", {.size = size});
    });
  });
  struct Row {
    const char* what;
    std::string caption;
    float size;
    bool unfinished;
  };
  const Row rows[] = {
      {"the first frame: no label measured yet", "SF", 0, true},
      {"the next one: measured", "SF", 0, false},
      {"nothing changed", "SF", 0, false},
      {"a wider label", "Énergie de déformation", 0, true},
      {"measured again", "Énergie de déformation", 0, false},
      {"a text in a size not baked", "Énergie de déformation", 23.5f, true},
      {"baked since", "Énergie de déformation", 23.5f, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    caption = r.caption;
    size = r.size;
    h.frame();
    EXPECT_EQ(h.ctx.layout_unfinished(), r.unfinished);
    if (r.unfinished) {
      const auto deadline = h.ctx.repaint_deadline();
      ASSERT_TRUE(deadline);
      EXPECT_LE(*deadline, Context::Clock::now());
    }
  }
}

TEST(KitLayout, RightToLeftRegionFillsFromTheRightEdge) {
  Harness h([&](Context& ctx) {
    in_window(
        ctx,
        [&] {
          ScopedItemSpacing spacing(ctx, {8, 6});
          button(ctx, "left", "Gauche");
          same_line(ctx);
          RightToLeft rtl(ctx, "rtl", 30);
          rtl.item("first", [&] { button(ctx, "first", "▶ Calculer"); });
          rtl.item("second", [&] { label(ctx, "2 cas cochés", {.size = 11.5f}); });
        },
        {600, 200});
  });
  h.frame(3);
  const Rect first = h.item("first").rect;
  const Rect left = h.item("left").rect;
  const RecordedText* count = h.rec.find_labels("2 cas cochés").at(0);
  EXPECT_EQ(first.max.x, 600);
  EXPECT_EQ(count->rect.max.x, first.min.x - 8);
  // Both centred on the 30-point line that starts at the left button's top.
  EXPECT_NEAR((first.min.y + first.max.y) / 2, left.min.y + 15, 0.5);
  EXPECT_NEAR((count->rect.min.y + count->rect.max.y) / 2, left.min.y + 15, 0.5);
}

TEST(KitText, HoverTextAlsoOnDisabledWidgets) {
  int clicks = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      if (button(ctx, "off", "▶ Calculer toutes les combinaisons", false)) ++clicks;
      hover_text(ctx, "Section utilisée par des segments");
      button(ctx, "plain", "Sans aide");
    });
  });
  h.frame();
  EXPECT_FALSE(h.item("off").enabled);
  h.hover("off");
  EXPECT_TRUE(h.tooltip_shown("Section utilisée par des segments"));
  h.click("off");
  EXPECT_EQ(clicks, 0);
  h.hover("plain");
  EXPECT_TRUE(h.rec.tooltips.empty());
}

TEST(KitText, UserTextIsDrawnAsWrittenAndNeverNamesAWidget) {
  const std::string error = "100 % ##x\nligne 2 %s %n";
  std::string name = "A###B";
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      label(ctx, error, {.wrap = 560});
      selectable(ctx, WidgetId("case", 1), "x###same", false);
      selectable(ctx, WidgetId("case", 2), "y###same", false);
      button(ctx, "ok", "a##b");
      combo(ctx, "mat", name, 160, [] {});
      collapsing_header(ctx, WidgetId("section", 7), name);
    });
  });
  h.frame();
  EXPECT_EQ(h.label_texts(), std::vector<std::string>{error});
  EXPECT_EQ(h.item("case#1").text, "x###same");
  EXPECT_EQ(h.item("case#2").text, "y###same");
  EXPECT_EQ(h.item("ok").text, "a##b");
  EXPECT_EQ(h.item("mat").text, "A###B");
  EXPECT_EQ(h.item("section#7").text, "A###B");
  // Two lines: the break is kept.
  const Rect r = h.rec.labels.at(0).rect;
  EXPECT_GT(r.height(), 1.5f * ImGui::GetFontSize());
}

TEST(KitText, LabelColoursAndSizes) {
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      label(ctx, "warning", {.size = 11.5f, .ink = ink::role(role::warning)});
      label(ctx, "faded", {.ink = ink::role(role::text, 150)});
      label(ctx, "fixed", {.ink = ink::rgb(0xDC, 0x8C, 0x1E)});
      label(ctx, "weak", {.ink = ink::weak()});
      label(ctx, "plain");
    });
  });
  h.frame(2);
  const auto colour = [&](const char* text) { return h.rec.find_labels(text).at(0)->color; };
  EXPECT_EQ(colour("warning"), (Color32{0xC9, 0x8A, 0x00, 0xFF}));  // Paper role 35
  EXPECT_EQ(h.rec.find_labels("warning").at(0)->size, 11.5f);
  EXPECT_EQ(colour("faded"), (Color32{0x0C, 0x0E, 0x14, 150}));  // Paper role 19 at 150
  EXPECT_EQ(colour("fixed"), (Color32{0xDC, 0x8C, 0x1E, 0xFF}));
  EXPECT_EQ(colour("weak"), color(role::text_muted));
  EXPECT_EQ(colour("plain"), color(role::text));
  // Sizes other than the text styles' are baked after the first frame.
  EXPECT_NEAR(h.rec.find_labels("warning").at(0)->rect.height(), 11.5f, 1.0f);
}

TEST(KitText, LinkOpensItsAddressAndShowsAHand) {
  std::vector<std::string> opened;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] { link(ctx, "site", "tavrin.example/app", "https://tavrin.example/app"); });
  });
  set_url_opener(h.ctx, [&](std::string_view url) { opened.emplace_back(url); });
  h.frame();
  h.hover("site");
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  h.click("site");
  EXPECT_EQ(opened, std::vector<std::string>{"https://tavrin.example/app"});
}

TEST(KitWidgets, RespondToClicks) {
  bool checked = false;
  int radio_clicks = 0, picked = -1;
  bool header_open = false;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      checkbox(ctx, "self_weight", "Poids propre (gravité −Z)", checked);
      if (radio(ctx, "mm", "mm", true)) ++radio_clicks;
      combo(ctx, "mat", picked < 0 ? "(aucun)" : "Acier S355", 160, [&] {
        if (selectable(ctx, WidgetId("entry", 1), "Acier S355", picked == 1)) picked = 1;
      });
      header_open = collapsing_header(ctx, "sec", "Tube 42.4 × 2.5");
      if (header_open) label(ctx, "inside");
    });
  });
  h.frame();
  h.click("self_weight");
  EXPECT_TRUE(checked);
  h.click("mm");
  EXPECT_EQ(radio_clicks, 1);
  h.click("sec");
  EXPECT_TRUE(header_open);
  h.click("mat");
  h.frame();
  h.click("entry#1");
  EXPECT_EQ(picked, 1);
  h.frame();
  EXPECT_EQ(h.item("mat").text, "Acier S355");
}

// A slow click: the button held over several frames, the pointer still,
// then released. Every clickable control of the kit, its own drawing or one
// of the toolkit's, answers it as it answers a quick click.
TEST(KitWidgets, AClickHeldOverSeveralFramesStillClicks) {
  int clicks[9] = {};
  bool checked = false;
  std::array<std::uint8_t, 3> rgb{10, 20, 30};
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      if (clickable_label(ctx, "label", "tous les cas")) ++clicks[0];
      if (link(ctx, "link", "example.org", "https://example.org")) ++clicks[1];
      if (button(ctx, "button", "Calculer")) ++clicks[2];
      if (small_button(ctx, "small", "▶")) ++clicks[3];
      if (selectable(ctx, "row", "Vent", false)) ++clicks[4];
      if (selectable(ctx, "word", "Auto", false, {}, SelectableSpan::Text)) ++clicks[5];
      if (checkbox(ctx, "box", "Poids propre", checked)) ++clicks[6];
      if (kind_button(ctx, "Nouveau", ButtonKind::Primary).clicked) ++clicks[7];
      if (icon_tile(ctx, 80, "ruler", "Sections", false).clicked) ++clicks[8];
      (void)color_button(ctx, "colour", rgb, {"Actuelle", "Initiale", "R", "V", "B"});
    });
  });
  h.frame();
  const char* ids[] = {"label", "link", "button", "small", "row", "word", "box", "Nouveau", "Sections"};
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(ids[k]);
    h.drag(ids[k], {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    EXPECT_EQ(clicks[k], 1);
  }
}

TEST(KitGrid, HundredColumnsDrawOnlyTheVisibleRows) {
  const int columns = 100;
  const std::size_t rows = 5000;
  std::string wide = "x";
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      bounded_scroll(ctx, "scroll", {.max_height = 520, .horizontal = true}, [&] {
        grid(
            ctx, "study_table", {.columns = columns, .rows = rows},
            [&](int c) { label(ctx, "H" + std::to_string(c), {.ink = ink::strong()}); },
            [&](std::size_t r, int c) {
              label(ctx, r == 0 && c == 3 ? wide : std::to_string(r) + "." + std::to_string(c));
            });
      });
    });
  });
  h.frame(3);
  int headers = 0;
  std::vector<float> header_x;
  for (const RecordedText& t : h.rec.labels) {
    if (t.text[0] == 'H') {
      ++headers;
      header_x.push_back(t.rect.min.x);
    }
  }
  EXPECT_EQ(headers, columns);
  for (std::size_t i = 1; i < header_x.size(); ++i) EXPECT_GT(header_x[i], header_x[i - 1]) << i;
  // Only the rows within the 520-point area are laid out.
  const std::size_t cells = h.rec.labels.size() - columns;
  EXPECT_GT(cells, 0u);
  EXPECT_LT(cells, 40u * columns);
  EXPECT_EQ(cells % columns, 0u);
  // A wider cell widens its column for good (kept by the grid's ID).
  const float before = header_x[4] - header_x[3];
  wide = "a much wider cell than the others";
  h.frame(2);
  std::vector<float> after_x;
  for (const RecordedText& t : h.rec.labels) {
    if (t.text[0] == 'H') after_x.push_back(t.rect.min.x);
  }
  EXPECT_GT(after_x[4] - after_x[3], before);
  wide = "x";
  h.frame(2);
  std::vector<float> kept_x;
  for (const RecordedText& t : h.rec.labels) {
    if (t.text[0] == 'H') kept_x.push_back(t.rect.min.x);
  }
  EXPECT_EQ(kept_x[4] - kept_x[3], after_x[4] - after_x[3]);
}

TEST(KitRecorder, AnIdUsedTwiceInAFrameIsReported) {
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      button(ctx, "same", "Un");
      button(ctx, "same", "Deux");
      button(ctx, WidgetId("row", 1), "Trois");
      button(ctx, WidgetId("row", 2), "Quatre");
      for (std::uint64_t i = 0; i < 2; ++i) {
        IdScope row(WidgetId("entry", i));
        button(ctx, "remove", "Supprimer");
      }
    });
  });
  h.expect_unique_ids = false;
  h.frame();
  EXPECT_EQ(h.rec.duplicate_ids, std::vector<std::string>{"same"});
  EXPECT_TRUE(h.has("entry#0/remove"));
  EXPECT_TRUE(h.has("entry#1/remove"));
  EXPECT_FALSE(h.has("remove"));  // ambiguous by its last part alone
}

// ImGui closes a colour edit as a group without an ID: each colour button is
// recorded under its own, so two open entries are no duplicate.
TEST(KitRecorder, ColourButtonsOfTwoEntriesKeepIdsOfTheirOwn) {
  std::array<std::uint8_t, 3> first{0xDB, 0x99, 0x40}, second{10, 200, 30};
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      for (std::uint64_t i = 0; i < 2; ++i) {
        IdScope entry(WidgetId("entry", i));
        color_button(ctx, "color", i == 0 ? first : second, {"Actuelle", "Initiale", "R", "V", "B"});
      }
    });
  });
  h.frame();
  EXPECT_TRUE(h.rec.duplicate_ids.empty());
  const RecordedItem& a = h.item("entry#0/color");
  const RecordedItem& b = h.item("entry#1/color");
  EXPECT_EQ(a.kind, ItemKind::ColorButton);
  EXPECT_EQ(a.text, "#DB9940");
  EXPECT_EQ(b.text, "#0AC81E");
  EXPECT_NE(a.imgui_id, 0u);
  EXPECT_NE(b.imgui_id, 0u);
  EXPECT_NE(a.imgui_id, b.imgui_id);
}

TEST(KitModal, AModalAboveAnotherKeepsTheLowerOpen) {
  bool lower_open = true, upper_open = false;
  int lower_closes = 0, upper_closes = 0, lower_clicks = 0, upper_clicks = 0;
  Harness h([&](Context& ctx) {
    if (lower_open) {
      const ModalOutcome o = modal(ctx, "corvane_splash", {.size = Vec2{560, 400}}, [&] {
        if (button(ctx, "licences", "📄 Licences des composants tiers")) upper_open = true;
        if (button(ctx, "lower_ok", "J'ai compris — continuer")) ++lower_clicks;
      });
      lower_closes += o.close_requested;  // ignored, as the start-up notice does
    }
    if (upper_open) {
      const ModalOutcome o = modal(ctx, "corvane_licenses", {.size = Vec2{900, 700}}, [&] {
        if (button(ctx, "close", "Fermer")) ++upper_clicks;
      });
      if (o.close_requested) {
        ++upper_closes;
        upper_open = false;
      }
    }
  });
  h.frame(2);
  const Vec2 lower_ok{(h.item("lower_ok").rect.min.x + h.item("lower_ok").rect.max.x) / 2,
                      (h.item("lower_ok").rect.min.y + h.item("lower_ok").rect.max.y) / 2};
  h.click("licences");
  h.frame();
  ASSERT_TRUE(upper_open);
  EXPECT_TRUE(h.has("corvane_splash"));
  EXPECT_TRUE(h.has("corvane_licenses"));
  // The upper box and its backdrop lie over the lower box: the lower button
  // cannot be reached.
  h.click_at(lower_ok);
  EXPECT_EQ(lower_clicks, 0);
  EXPECT_EQ(upper_closes, 0);  // the point lies inside the upper box
  // A backdrop click closes the upper modal only; the lower one stays.
  h.click_at({5, 5});
  EXPECT_EQ(upper_closes, 1);
  EXPECT_EQ(lower_closes, 0);
  h.frame();
  EXPECT_TRUE(h.has("corvane_splash"));
  EXPECT_FALSE(h.has("corvane_licenses"));
  h.click("lower_ok");
  EXPECT_EQ(lower_clicks, 1);
  // Reopened (its windows exist already): above the lower one again.
  h.click("licences");
  h.frame();
  h.click_at(lower_ok);
  EXPECT_EQ(lower_clicks, 1);
  // Escape: a request for the top modal only.
  h.key(ImGuiKey_Escape);
  EXPECT_EQ(upper_closes, 2);
  EXPECT_EQ(lower_closes, 0);
  h.key(ImGuiKey_Escape);
  EXPECT_EQ(lower_closes, 1);  // now on top: its request comes, and is ignored
  EXPECT_TRUE(h.has("corvane_splash"));
}

// Symbols beyond the font atlas are drawn as icons one font size square, in
// labels and in widgets alike.
TEST(KitText, SymbolsBeyondTheAtlasAreDrawnAsIcons) {
  float clip = 0, space_a = 0, button_icon = 0, button_plain = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      clip = text_size(ctx, "📋").x;
      space_a = text_size(ctx, " a").x;
      label(ctx, "📋 a");
      button(ctx, "b", "📋 a");
      button_icon = button_width(ctx, "📋 a");
      button_plain = button_width(ctx, " a");
    });
  });
  h.frame(2);
  const float font = h.ctx.style().text_styles.at(TextStyle{TextStyle::Kind::Body, {}}).size;
  EXPECT_FLOAT_EQ(clip, font);
  EXPECT_NEAR(button_icon - button_plain, font, 1.0f);
  const auto drawn = h.rec.find_labels("📋 a");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(drawn[0]->rect.width(), font + space_a, 1.0f);
  EXPECT_NEAR(h.item("b").rect.width(), button_icon, 1.0f);
}

TEST(KitWindow, AnchoredWindowsStayAtTheirAnchor) {
  const Rect central{{312, 60}, {1180, 924}};
  bool open = true;
  Harness h([&](Context& ctx) {
    window(ctx, {.title = "Segments superposés", .id = "overlaps",
                 .anchor = WindowAnchor{central, {0.5f, 0}, {0, 60}}},
           [&] { label(ctx, "2 paire(s) à arbitrer"); });
    if (open) {
      window(ctx, {.title = "Préférences", .id = "preferences", .open = &open,
                   .anchor = WindowAnchor{ctx.screen_rect(), {0.5f, 0.5f}, {0, 0}}},
             [&] { button(ctx, "wide", "A button of some width"); });
    }
    window(ctx, {.title = "À propos de Corvane", .id = "about",
                 .anchor = WindowAnchor{ctx.screen_rect(), {0, 1}, {10, -10}}, .default_width = 540},
           [&] { label(ctx, "Corvane"); });
  });
  h.frame(3);
  const Rect o = h.item("overlaps").rect;
  EXPECT_NEAR((o.min.x + o.max.x) / 2, 746, 0.5f);
  EXPECT_FLOAT_EQ(o.min.y, 120);
  const Rect p = h.item("preferences").rect;
  EXPECT_NEAR((p.min.x + p.max.x) / 2, 750, 0.5f);
  EXPECT_NEAR((p.min.y + p.max.y) / 2, 475, 0.5f);
  EXPECT_FLOAT_EQ(h.item("about").rect.width(), 540);
  EXPECT_FLOAT_EQ(h.item("about").rect.min.x, 10);
  EXPECT_FLOAT_EQ(h.item("about").rect.max.y, 940);
  EXPECT_TRUE(h.has("preferences/wide"));
  // Dragging the title bar moves nothing.
  h.drag("overlaps", {{0, 0}, {-200, 100}, {-250, 150}});
  h.frame();
  EXPECT_EQ(h.item("overlaps").rect, o);
  // The close button clears the flag.
  const Rect pr = h.item("preferences").rect;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float title_height = ImGui::GetFontSize() + style.FramePadding.y * 2;
  h.click_at({pr.max.x - style.FramePadding.x - ImGui::GetFontSize() / 2, pr.min.y + title_height / 2});
  EXPECT_FALSE(open);
}

TEST(KitWindow, ResizableWindowsTakeADefaultHeightOrFollowTheirContent) {
  int lines = 2;
  Harness h([&](Context& ctx) {
    window(ctx, {.title = "Compromis", .id = "sized", .default_width = 600, .collapsible = true, .resizable = true,
                 .default_height = 400},
           [&] { label(ctx, "court"); });
    window(ctx, {.title = "Modes", .id = "fitted", .default_width = 340, .resizable = true, .fit_height = true},
           [&] {
             for (int k = 0; k < lines; ++k) label(ctx, "Mode " + std::to_string(k + 1));
           });
  });
  h.frame(3);
  EXPECT_FLOAT_EQ(h.item("sized").rect.width(), 600);
  EXPECT_FLOAT_EQ(h.item("sized").rect.height(), 400);  // not the height of its short content
  const Rect before = h.item("fitted").rect;
  EXPECT_FLOAT_EQ(before.width(), 340);
  // Rows arrive later (a computation ended): the window grows with them.
  lines = 10;
  h.frame(3);
  const Rect after = h.item("fitted").rect;
  EXPECT_FLOAT_EQ(after.width(), 340);
  EXPECT_GT(after.height(), before.height() + 7 * 12);
  lines = 1;
  h.frame(3);
  EXPECT_LT(h.item("fitted").rect.height(), before.height());
}

// Symbols the fonts lack are drawn as icons by every kit text, while the
// widget keeps the ID it was given and the recorder keeps the whole text.
TEST(KitText, SymbolInAButtonDrawsItsIconAndKeepsTheId) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> uploaded;  // texture, width
  int clicks = 0;
  std::uint32_t expected_id = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      expected_id = imgui_id("new_case");
      if (button(ctx, "new_case", "➕ Nouveau cas")) ++clicks;
      button(ctx, "plain", "Dupliquer");
    });
  });
  h.ctx.add_vector_image_loader(load_svg_image);
  h.ctx.set_texture_uploader([&](const RgbaImage& image) -> std::optional<TextureHandle> {
    const std::uint64_t id = 100 + uploaded.size();
    uploaded.emplace_back(id, image.width);
    return TextureHandle{id, image.width, image.height};
  });
  h.frame(2);
  const RecordedItem& item = h.item("new_case");
  EXPECT_EQ(item.text, "➕ Nouveau cas");
  EXPECT_EQ(item.kind, ItemKind::Button);
  EXPECT_EQ(item.imgui_id, expected_id);
  // One icon, one font size square, drawn inside the button at its left.
  ASSERT_EQ(uploaded.size(), 1u);
  const ImDrawData* data = ImGui::GetDrawData();
  int icons = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (reinterpret_cast<std::uintptr_t>(cmd.TextureId) != uploaded[0].first) continue;
      ++icons;
      const ImDrawVert& v0 = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset]];
      const ImDrawVert& v2 = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + 2]];
      EXPECT_EQ(v2.pos.x - v0.pos.x, static_cast<float>(uploaded[0].second));
      EXPECT_GE(v0.pos.x, item.rect.min.x);
      EXPECT_LT(v2.pos.x, (item.rect.min.x + item.rect.max.x) / 2);
      EXPECT_GE(v0.pos.y, item.rect.min.y);
      EXPECT_LE(v2.pos.y, item.rect.max.y);
    }
  }
  EXPECT_EQ(icons, 1);
  // The button is as wide as the icon square, the space and the words.
  EXPECT_GT(item.rect.width(), h.item("plain").rect.width() - 20);
  h.click("new_case");
  EXPECT_EQ(clicks, 1);
}

// A menu entry with a symbol the fonts lack draws the icon in its place (not
// the toolkit's "?"), at the entry's left, and clicks as any entry.
TEST(KitText, SymbolInAMenuEntryDrawsItsIcon) {
  std::vector<std::uint64_t> uploaded;
  int clicks = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      if (menu_item(ctx, "add_segment", "➕ Ajouter un segment", "", false, true)) ++clicks;
      record_last_item(ctx, ItemKind::Button, "add_segment", "➕ Ajouter un segment");
    });
  });
  h.ctx.add_vector_image_loader(load_svg_image);
  h.ctx.set_texture_uploader([&](const RgbaImage& image) -> std::optional<TextureHandle> {
    uploaded.push_back(100 + uploaded.size());
    return TextureHandle{uploaded.back(), image.width, image.height};
  });
  h.frame(2);
  ASSERT_EQ(uploaded.size(), 1u);  // the "plus" icon, once
  const RecordedItem& item = h.item("add_segment");
  const ImDrawData* data = ImGui::GetDrawData();
  int icons = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (reinterpret_cast<std::uintptr_t>(cmd.TextureId) != uploaded[0]) continue;
      ++icons;
      const ImDrawVert& v0 = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset]];
      EXPECT_GE(v0.pos.x, item.rect.min.x);
      EXPECT_LT(v0.pos.x, (item.rect.min.x + item.rect.max.x) / 2);
      EXPECT_GE(v0.pos.y, item.rect.min.y);
    }
  }
  EXPECT_EQ(icons, 1);
  h.click("add_segment");
  EXPECT_EQ(clicks, 1);
}

// The colour picker speaks the interface language: its words are the
// caller's, around the toolkit's square; the original colour can be brought
// back, a byte typed.
TEST(KitColourPicker, WordsOfTheCallerAndTheOriginalColour) {
  std::array<std::uint8_t, 3> rgb{0xDB, 0x99, 0x40};
  int changes = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      if (color_button(ctx, "color", rgb, {"Actuelle", "Initiale", "R", "V", "B"})) ++changes;
    });
  });
  h.frame();
  for (const char* word : {"Actuelle", "Initiale", "V"}) {
    EXPECT_TRUE(h.rec.find_labels(word).empty()) << word;  // closed: nothing but the button
  }
  h.click("color");
  h.frame();
  for (const char* word : {"Actuelle", "Initiale", "R", "V", "B"}) {
    EXPECT_EQ(h.rec.find_labels(word).size(), 1u) << word;
  }
  for (const char* english : {"Current", "Original", "R:", "G:", "B:"}) {
    EXPECT_TRUE(h.rec.find_labels(english).empty()) << english;
  }
  EXPECT_EQ(h.item("color/red").text, "219");
  h.type("color/green", "10");
  EXPECT_EQ(rgb, (std::array<std::uint8_t, 3>{0xDB, 10, 0x40}));
  EXPECT_EQ(h.item("color").text, "#DB0A40");
  EXPECT_EQ(changes, 1);
}

// A framework button is seen by the recorder under its text, disabled or not.
TEST(KitRecorder, KindButtonsAreRecorded) {
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      IdScope band("band");
      kind_button(ctx, "▶ Calculer", ButtonKind::Primary);
      kind_button(ctx, "Résultats", ButtonKind::Disabled);
      kind_button(ctx, "Rapport", ButtonKind::Disabled);
    });
  });
  h.frame();
  EXPECT_TRUE(h.item("band/▶ Calculer").enabled);
  EXPECT_FALSE(h.item("band/Résultats").enabled);
  EXPECT_FALSE(h.item("band/Rapport").enabled);
  EXPECT_EQ(h.item("band/Rapport").kind, ItemKind::Button);
}

// An icon tile records itself like a framework button: under its label, or
// under the fixed identifier it is given, with the label as its text.
TEST(KitRecorder, IconTilesAreRecorded) {
  int clicks = 0;
  Harness h([&](Context& ctx) {
    in_window(ctx, [&] {
      IdScope tools("tools");
      icon_tile(ctx, 80, "ruler", "Sections", false);
      if (icon_tile(ctx, 80, "crosshair", "Projeter", true, WidgetId("crosshair")).clicked) ++clicks;
    });
  });
  h.frame();
  const RecordedItem& plain = h.item("tools/Sections");
  EXPECT_EQ(plain.kind, ItemKind::Button);
  EXPECT_EQ(plain.text, "Sections");
  EXPECT_EQ(plain.rect.width(), 80);
  EXPECT_EQ(plain.rect.height(), ICON_TILE_HEIGHT);
  EXPECT_EQ(h.item("tools/crosshair").text, "Projeter");
  EXPECT_FALSE(h.has("tools/Projeter"));
  h.click("tools/crosshair");
  EXPECT_EQ(clicks, 1);
}

TEST(KitFonts, LeftwardsArrowIsInTheAtlas) {
  Harness h;
  h.frame();
  ImFont* font = ImGui::GetIO().FontDefault;
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->FindGlyphNoFallback(0x2B05), nullptr);
}

// The whole frame loop of the program runs headless, frame after frame.
TEST(KitHarness, RunsTheApplicationFrame) {
  test::TempAppData app_data;
  test::ScopedEnv no_splash("CORVANE_NO_SPLASH", "1");
  test::ScopedEnv no_shot("CORVANE_SCREENSHOT", std::nullopt);
  Harness h;
  CorvaneApp app = CorvaneApp::create(h.ctx, nullptr, {"corvane"});
  h.set_body([&](Context& ctx) { app.update(ctx); });
  h.frame(3);
  for (const char* panel : {"orrin_menu_bar", "orrin_pane", "orrin_inspector", "orrin_central"}) {
    ImGuiWindow* w = ImGui::FindWindowByName(panel);
    ASSERT_NE(w, nullptr) << panel;
    EXPECT_TRUE(w->Active) << panel;
  }
  EXPECT_EQ(ImGui::FindWindowByName("orrin_pane")->Pos.x, 0);
}

}  // namespace
}  // namespace corvane::ui
