#pragma once
// The three floating panels over the 3D view: the display bar (colour mode,
// display toggles, fit, the display options popup), the selection chip and
// the case chip (the shown load case and the key figures of its result).
// They write the view state and the camera directly; the overlays place them.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/solver/recovery.h"
#include "framework/kit.h"
#include "framework/widgets.h"

namespace corvane {

struct CorvaneApp;

// Frame of the three panels: card fill, 1-point border, radius 6, margins
// 12 left and right and 8 top and bottom; a shadow offset (0, 6), blur 20.
ui::FrameLook chip_frame();

// The separator's line in a 9 × 18 cell: at the cell's centre, from 2 below
// its top to 2 above its bottom.
std::array<ui::Vec2, 2> bar_separator_line(ui::Rect cell);

// "👁 Tout réafficher (3)".
std::string show_everything_text(std::size_t hidden);

// Label of a solved case in the result-case list: its name, or its id when
// the model no longer has it.
std::string result_case_label(const Model& model, u64 case_id);

// The case chip's four lines under the combo box (the safety factor's line
// is coloured by safety_factor_role of the results rows).
std::array<std::string, 4> case_chip_lines(const CaseResult& result);

// What the case chip is given.
struct CaseChipData {
  std::string case_text;            // the active case's name, "—" without one
  std::vector<u64> solved;          // ascending
  const Model* model = nullptr;
  std::optional<u64>* active_case = nullptr;
  const CaseResult* result = nullptr;
};

// ---- drawing (inside the floating panels)

void display_toggle(ui::Context& ctx, bool& flag, std::string_view label, std::string_view hover);
void bar_separator(ui::Context& ctx);
void show_display_bar(CorvaneApp& app, ui::Context& ctx);
void display_bar_row(CorvaneApp& app, ui::Context& ctx);
void display_options_popup(CorvaneApp& app, ui::Context& ctx);
void selection_chip_label(ui::Context& ctx, std::string_view text);
void case_chip_body(ui::Context& ctx, const CaseChipData& data);

// A floating panel with the chip frame whose point `pivot` (fractions of its
// size) lies at `anchor` (points), above the view, sized by its content.
void floating_chip(ui::Context& ctx, const char* id, ui::Vec2 anchor, ui::Vec2 pivot,
                   const std::function<void()>& content);

}  // namespace corvane
