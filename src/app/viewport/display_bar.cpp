/*
 * Draws the display bar above the 3D view and the floating chips over it, using ImGui through the
 * ui layer. Small pure functions build the chip frame, the separator line and the chip texts, and
 * the drawing functions turn these into widgets. Controls write straight into the app's ViewState,
 * and the Fit button writes into app.camera. Layout is done in points and converted to ImGui
 * pixels with pixels_per_point at each call.
 */
#include "app/viewport/display_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/panels/result_rows.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane {

// ---------------------------------------------------------------- pure parts

ui::FrameLook chip_frame() {
  // floating_chip uses this frame's fill, stroke, left and top margins and corner radius for the
  // chip window.
  return ui::FrameLook{ui::color(ui::role::card_fill), ui::Stroke{1, ui::color(ui::role::border)},
                       ui::Margin{12, 12, 8, 8}, 6};
}

std::array<ui::Vec2, 2> bar_separator_line(ui::Rect cell) {
  // Gives a vertical line through the middle of the cell, 2 points short at each end; a cell from
  // y 10 to 28 gives a line from 12 to 26.
  const float x = 0.5f * (cell.min.x + cell.max.x);
  return {ui::Vec2{x, cell.min.y + 2}, ui::Vec2{x, cell.max.y - 2}};
}

std::string show_everything_text(std::size_t hidden) {
  return fmt::format("👁 {} ({})", tr("Tout réafficher", "Show everything"), hidden);
}

std::string result_case_label(const Model& model, u64 case_id) {
  const auto it = model.cases.find(case_id);
  return it == model.cases.end() ? fmt::format("{}", case_id) : it->second.name;
}

std::array<std::string, 4> case_chip_lines(const CaseResult& r) {
  // Returns four lines: the largest displacement in the display length unit, the largest von Mises
  // stress in MPa, the strain energy by magnitude, and the smallest safety factor with 2 decimals.
  return {"|u| " + format_length(r.max_displacement, 3), fmt::format("σvm {} MPa", format_fixed(r.max_von_mises, 1)),
          "U " + format_magnitude(r.strain_energy), "SF " + format_fixed(r.min_safety_factor, 2)};
}

// ---------------------------------------------------------------- drawing

void display_toggle(ui::Context& ctx, bool& flag, std::string_view label, std::string_view hover) {
  // The button is Outline while the flag is on and Quiet while it is off, so it shows its state; a
  // click flips the flag.
  const ui::Response r = ui::kind_button(ctx, label, flag ? ui::ButtonKind::Outline : ui::ButtonKind::Quiet);
  ui::hover_text(ctx, hover);
  if (r.clicked) flag = !flag;
}

void bar_separator(ui::Context& ctx) {
  const float ppp = ctx.pixels_per_point();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Dummy reserves the 9 × 18 point cell (given in pixels) in the layout so that same_line places
  // the next item after it; the line is then drawn into the cell by hand.
  ImGui::Dummy(ImVec2(9 * ppp, 18 * ppp));
  const ui::Rect cell{{at.x / ppp, at.y / ppp}, {at.x / ppp + 9, at.y / ppp + 18}};
  const auto line = bar_separator_line(cell);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(line[0].x * ppp, line[0].y * ppp), ImVec2(line[1].x * ppp, line[1].y * ppp),
                                      ui::to_imgui(ui::straight_text_color_with_alpha(38)), ppp);
}

namespace {

void color_mode_items(ui::Context& ctx, ColorMode& mode) {
  for (int v = 0; v <= 6; ++v) {
    const auto m = static_cast<ColorMode>(v);
    if (ui::selectable(ctx, ui::WidgetId("mode", static_cast<std::uint64_t>(v)), color_mode_label(m), m == mode)) {
      mode = m;
    }
  }
}

void amplitude_control(ViewState& view, ui::Context& ctx) {
  ui::align_text_to_frame();
  ui::label(ctx, tr("Amplitude", "Scale"));
  ui::same_line(ctx);
  // No amplitude value means automatic. Ticking auto calls set_amplitude_auto, and the drag
  // appears only while a manual amplitude is set.
  bool automatic = !view.amplitude;
  if (ui::checkbox(ctx, "auto", "auto", automatic)) set_amplitude_auto(view, automatic);
  if (!view.amplitude) return;
  ui::same_line(ctx);
  double value = *view.amplitude;
  // Whole amplitudes are shown without decimals and others with one, so 50 shows as 50× and 12.5
  // as 12.5×.
  const int decimals = value == std::floor(value) ? 0 : 1;
  if (ui::drag_value(ctx, "amplitude", value,
                     {.speed = 1, .min = kAmplitudeMin, .max = kAmplitudeMax, .decimals = decimals, .suffix = "×",
                      .width = 90})
          .changed) {
    view.amplitude = clamp_amplitude(value);
  }
}

void animation_control(ViewState& view, ui::Context& ctx) {
  ui::checkbox(ctx, "animate", tr("Animer", "Animate"), view.animate);
  if (!view.animate) return;
  ui::same_line(ctx);
  double period = view.animation_period;
  if (ui::drag_value(ctx, "period", period,
                     {.speed = 0.1, .min = kAnimationPeriodMin, .max = kAnimationPeriodMax, .decimals = 1,
                      .suffix = " s", .width = 70})
          .changed) {
    view.animation_period = clamp_animation_period(period);
  }
  ui::hover_text(ctx, tr("Période de l'animation", "Animation period"));
}

void display_toggles(CorvaneApp& app, ui::Context& ctx) {
  ViewState& view = app.view;
  amplitude_control(view, ctx);
  {
    // Ghost is greyed out outside results mode, and the extra results_mode test leaves it
    // unchanged there even if the checkbox reports a change.
    const ui::ScopedDisabled disabled(!view.results_mode);
    bool ghost = view.ghost;
    if (ui::checkbox(ctx, "ghost", tr("Modèle d'origine en fantôme", "Original model as a ghost"), ghost) &&
        view.results_mode) {
      view.ghost = ghost;
    }
  }
  animation_control(view, ctx);
  ui::checkbox(ctx, "node_numbers", tr("Numéros de nœuds", "Joint numbers"), view.node_numbers);
  ui::checkbox(ctx, "local_axes", tr("Axes locaux des poutres", "Beam local axes"), view.local_axes);
  // The separator and the show-everything button appear only while some segments are hidden; the
  // button clears all of them.
  if (view.hidden_segments.empty()) return;
  ui::separator();
  if (ui::button(ctx, "show_everything", show_everything_text(view.hidden_segments.size()))) {
    view.hidden_segments.clear();
  }
}

}  // namespace

void display_options_popup(CorvaneApp& app, ui::Context& ctx) {
  const bool was_open = ImGui::IsPopupOpen("display_options");
  const ui::Response r = ui::kind_button(ctx, "…", ui::ButtonKind::Quiet);
  ui::hover_text(ctx, tr("Amplitude, fantôme, animation, repères", "Scale, ghost, animation, markers"));
  // A click on the button toggles the popup (a click elsewhere closes it).
  bool* open_at_press = ctx.memory_get<bool>("display_options/open_at_press");
  // The flag lives in the context's memory so it survives from the frame of the press to the frame
  // of the click; it is created as false on first use.
  if (!open_at_press) {
    ctx.memory_insert("display_options/open_at_press", false);
    open_at_press = ctx.memory_get<bool>("display_options/open_at_press");
  }
  // Records at press time whether the popup was open. The press itself closes an open popup as a
  // click outside it, so without this record the release would reopen it at once.
  if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) *open_at_press = was_open;
  const float ppp = ctx.pixels_per_point();
  // The popup opens only if it was closed at press time; a click while it is open just lets the
  // outside-click close stand.
  if (r.clicked && !*open_at_press) {
    ImGui::OpenPopup("display_options");
  }
  // Pivot (0, 1) puts the popup's bottom-left corner at the button's top-left, so it opens upward;
  // the position is set only when the popup appears.
  ImGui::SetNextWindowPos(ImVec2(r.rect.min.x * ppp, r.rect.min.y * ppp), ImGuiCond_Appearing, ImVec2(0, 1));
  ImGui::SetNextWindowSize(ImVec2(240 * ppp + 2 * ImGui::GetStyle().WindowPadding.x, 0));
  if (ImGui::BeginPopup("display_options")) {
    display_toggles(app, ctx);
    ImGui::EndPopup();
  }
}

void show_display_bar(CorvaneApp& app, ui::Context& ctx) {
  ViewState& view = app.view;
  const ui::ScopedItemSpacing spacing(ctx, {4, ctx.style().spacing.item_spacing.y});
  // Sets a horizontal item spacing of 4 for the whole bar and keeps the vertical spacing; the
  // scoped object restores the old spacing when the function returns.
  ui::combo(ctx, "color_mode", color_mode_label(view.color_mode), 118, [&] { color_mode_items(ctx, view.color_mode); });
  ui::same_line(ctx);
  bar_separator(ctx);
  ui::same_line(ctx);
  display_toggle(ctx, view.results_mode, tr("Déformée", "Deformed"),
                 tr("Afficher la structure déformée du cas courant", "Show the deformed shape of the current case"));
  ui::same_line(ctx);
  display_toggle(ctx, view.wireframe_display, tr("Filaire", "Wireframe"),
                 tr("Afficher les poutres en traits au lieu de volumes", "Draw beams as lines instead of volumes"));
  ui::same_line(ctx);
  display_toggle(ctx, view.show_mesh, tr("Maillage", "Mesh"),
                 tr("Marqueurs aux frontières des éléments finis", "Markers at finite-element boundaries"));
  ui::same_line(ctx);
  display_toggle(ctx, view.continuous_tube, tr("Tube continu", "Continuous tube"),
                 tr("Un clic sélectionne tout le tube en continuité de tangence (s'arrête aux angles vifs et aux "
                    "embranchements)",
                    "One click selects the whole tangent-continuous tube (stops at sharp corners and branch points)"));
  ui::same_line(ctx);
  bar_separator(ctx);
  ui::same_line(ctx);
  const ui::Response fit = ui::kind_button(ctx, tr("Ajuster", "Fit"), ui::ButtonKind::Quiet);
  ui::hover_text(ctx, tr("Cadrer la vue sur tout le modèle", "Frame the whole model"));
  if (fit.clicked) camera_fit(app.camera, app.model);
  ui::same_line(ctx);
  display_options_popup(app, ctx);
}

void display_bar_row(CorvaneApp& app, ui::Context& ctx) {
  show_display_bar(app, ctx);
}

void selection_chip_label(ui::Context& ctx, std::string_view text) {
  ui::label(ctx, text, {.size = 11.5f, .ink = ui::ink::role(ui::role::text, 210)});
}

void case_chip_body(ui::Context& ctx, const CaseChipData& data) {
  ImGui::BeginGroup();
  ui::combo(ctx, "result_case", data.case_text, 150, [&] {
    // Only solved cases are listed. A choice is written through active_case only when that pointer
    // is set, and no item is drawn as selected.
    for (u64 id : data.solved) {
      if (ui::selectable(ctx, ui::WidgetId("case", id), result_case_label(*data.model, id), false) &&
          data.active_case) {
        *data.active_case = id;
      }
    }
  });
  // The result lines appear only when the chip has a result; the energy tooltip belongs to the
  // third line because hover_text attaches to the last item.
  if (data.result) {
    ui::space(ctx, 2);
    const auto lines = case_chip_lines(*data.result);
    const ui::TextLook small{.size = 11.5f, .ink = ui::ink::role(ui::role::text, 170)};
    ui::label(ctx, lines[0], small);
    ui::label(ctx, lines[1], small);
    ui::label(ctx, lines[2], small);
    ui::hover_text(ctx, tr("Énergie de déformation totale du cas actif (N·mm = mJ)",
                           "Total strain energy of the active case (N·mm = mJ)"));
    ui::label(ctx, lines[3], {.size = 12, .ink = ui::ink::role(safety_factor_role(data.result->min_safety_factor))});
  }
  ImGui::EndGroup();
}

void floating_chip(ui::Context& ctx, const char* id, ui::Vec2 anchor, ui::Vec2 pivot,
                   const std::function<void()>& content) {
  const float ppp = ctx.pixels_per_point();
  // The draw list of the window below is taken before Begin, so the shadow is painted underneath
  // the chip window.
  ImDrawList* below = ImGui::GetWindowDrawList();
  const ui::FrameLook look = chip_frame();
  // ImGuiCond_Always repositions the chip at anchor every frame, and pivot chooses which point of
  // the chip lies on the anchor.
  ImGui::SetNextWindowPos(ImVec2(anchor.x * ppp, anchor.y * ppp), ImGuiCond_Always, ImVec2(pivot.x, pivot.y));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui_vec4(look.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::to_imgui_vec4(look.stroke.color));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(look.margin.left * ppp, look.margin.top * ppp));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, look.corner_radius * ppp);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, look.stroke.width * ppp);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  const bool visible = ImGui::Begin(id, nullptr, flags);
  // The pops match the four style variables and two colours pushed above. They come right after
  // Begin, which has already taken the style, so widgets inside the chip are not affected.
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);
  // When a recorder is present, the chip window's rectangle is logged in points as a Window item,
  // whether the window is visible or not.
  if (ui::Recorder* rec = ui::recorder()) {
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ui::RecordedItem item;
    item.id = id;
    item.rect = {{pos.x / ppp, pos.y / ppp}, {(pos.x + size.x) / ppp, (pos.y + size.y) / ppp}};
    item.kind = ui::ItemKind::Window;
    rec->items.push_back(std::move(item));
  }
  if (visible) {
    content();
    // The toolkit has no shadows: a few widening translucent rounded
    // rectangles under the panel, 6 points lower, stand for a blur of 20.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ui::Color32 shadow = ui::color(ui::role::shadow);
    for (int k = 1; k <= 4; ++k) {
      const float grow = 2.5f * static_cast<float>(k) * ppp;
      // Each of the four layers takes a fifth of the shadow's alpha, and they stack where they
      // overlap, so the centre is darkest; grow adds 2.5 points per layer, reaching 10 points at
      // the outermost.
      const auto alpha = static_cast<std::uint8_t>(shadow.a / 5);
      below->AddRectFilled(ImVec2(pos.x - grow, pos.y + 6 * ppp - grow),
                           ImVec2(pos.x + size.x + grow, pos.y + size.y + 6 * ppp + grow),
                           IM_COL32(shadow.r, shadow.g, shadow.b, alpha), look.corner_radius * ppp + grow);
    }
  }
  // End is called even when Begin returned false, as ImGui requires.
  ImGui::End();
}

}  // namespace corvane
