// The natural-modes window: its texts and lists as tables, the window through
// headless frames of the whole program.

#include <map>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_frames.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/channel.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/modal_window.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;

// Each row is a free count, whether the sparse method is chosen, and whether the dense method must
// refuse: only counts above 3600 without the sparse choice are refused, so 3600 passes and 3601
// fails.
TEST(ModalWindow, DenseLimitAndTexts) {
  const std::tuple<u64, bool, bool> rows[] = {
      {3600, false, false}, {3601, false, true}, {3601, true, false}, {0, false, false}, {1000000, true, false}};
  for (const auto& [n, sparse, refused] : rows) EXPECT_EQ(dense_refused(n, sparse), refused) << n << sparse;
  EXPECT_EQ(dense_refusal_text(3601),
            "Modèle trop grand pour la méthode dense (3601 > 3600) — utiliser la méthode itérative creuse.");

  // Each row is a zero-based index, a frequency in hertz, and the row text. The shown number is
  // the index plus one. Frequencies of 0.5 Hz and up get two decimals. Those whose size is below
  // 0.5, negatives included, get four decimals and the rigid-body mark, so 0.49999 reads 0.5000
  // and is still marked.
  const std::tuple<std::size_t, double, const char*> modes[] = {
      {6, 12.4816, "Mode 7 — 12.48 Hz"},
      {1, 0.5, "Mode 2 — 0.50 Hz"},
      {0, 0.0003, "Mode 1 — 0.0003 Hz (corps rigide ?)"},
      {2, 0.49999, "Mode 3 — 0.5000 Hz (corps rigide ?)"},
      {3, -0.0002, "Mode 4 — -0.0002 Hz (corps rigide ?)"},
  };
  for (const auto& [i, f, text] : modes) EXPECT_EQ(mode_row_text(i, f), text);

  // Language 1 lasts until the end of the test and gives the English texts.
  ScopedLanguage english(1);
  EXPECT_EQ(dense_refusal_text(3601),
            "Model too large for the dense method (3601 > 3600) — use the sparse iterative method.");
  EXPECT_EQ(mode_row_text(0, 0.0003), "Mode 1 — 0.0003 Hz (rigid body?)");
}

TEST(ModalWindow, SupportsAndMethodLists) {
  std::map<u64, LoadCase> cases;
  cases[4].name = "Vent";
  cases[9].name = "Neige";
  // Free-free comes first with no case id and is selected when no case is chosen. The cases follow
  // in ascending key order, since the map sorts 4 before 9.
  EXPECT_EQ(modal_supports_items(cases, std::nullopt),
            (std::vector<SupportsItem>{{"Libre-libre (aucun)", std::nullopt, true}, {"Vent", 4, false},
                                       {"Neige", 9, false}}));
  // Choosing case 9 marks the third item, because the free-free entry takes the first place.
  EXPECT_EQ(modal_supports_items(cases, 9)[2].selected, true);
  EXPECT_EQ(modal_supports_shown(cases, 4), "Vent");
  EXPECT_EQ(modal_supports_shown(cases, 5), "Libre-libre (aucun)");  // a deleted case
  // With no load cases the list still offers the free-free entry alone.
  EXPECT_EQ(modal_supports_items({}, std::nullopt).size(), 1u);
  EXPECT_EQ(modal_method_items(true),
            (std::vector<MethodItem>{{"Dense (petits modèles)", false, false},
                                     {"Itérative creuse (grands modèles)", true, true}}));
  ScopedLanguage english(1);
  EXPECT_EQ(modal_supports_shown(cases, std::nullopt), "Free-free (none)");
  EXPECT_EQ(modal_method_items(false)[1].text, "Sparse iterative (large models)");
}

class ModalWindowFrames : public test::ProgramFrames {
 protected:
  // The job cantilever cut into `elements`; its case holds `held` of the
  // root joint's six degrees of freedom.
  void use_cantilever(u32 elements, int held) {
    test::JobCantilever c;
    c.model.segments.at(c.segment).subdivisions = elements;
    Support& s = c.model.cases.at(c.load_case).supports.at(0);
    // Degrees of freedom with an index below `held` are fixed at zero and the rest are left free,
    // so `held` counts the fixed ones at the root.
    for (int k = 0; k < 6; ++k) s.dof[static_cast<std::size_t>(k)] = k < held ? std::optional<double>(0.0) : std::nullopt;
    app.model = c.model;
    raise_model_epoch(app);
    load_case = c.load_case;
  }
  std::string free_label(u64 n) { return std::to_string(n) + " degrés de liberté libres"; }
  // Centre of the close button in a window's title bar, points (one pixel a point).
  static ui::Vec2 close_button(const char* window_name) {
    ImGuiWindow* w = ImGui::FindWindowByName(window_name);
    EXPECT_NE(w, nullptr);
    // An empty point is returned when the window is missing, so the test fails on the expectation
    // instead of reading through a null pointer.
    if (!w) return {};
    const ImRect bar = w->TitleBarRect();
    // The button is as tall as the title bar less its top and bottom frame padding.
    const float size = bar.GetHeight() - 2 * ImGui::GetStyle().FramePadding.y;
    // Its centre sits half a button plus the horizontal padding in from the bar's right edge,
    // halfway down the bar.
    return {bar.Max.x - ImGui::GetStyle().FramePadding.x - size / 2, bar.Min.y + bar.GetHeight() / 2};
  }

  u64 load_case = 0;
};

TEST_F(ModalWindowFrames, AnchoredAtTheTopRightOfTheCentralArea) {
  app.modal_open = true;
  h.frame(3);
  const ui::RecordedItem& w = h.item("modal_window");
  EXPECT_EQ(w.text, "Modes propres");
  // The central area runs from 312 to 1180 across and from 60 down.
  EXPECT_NEAR(w.rect.max.x, 1164, 1.0);
  EXPECT_NEAR(w.rect.min.y, 100, 1.0);
  EXPECT_NEAR(w.rect.width(), 340, 1.0);
  EXPECT_EQ(h.rec.find_labels("Pas encore de modes calculés.").size(), 1u);
  EXPECT_EQ(h.item("modal_window/modal_bc").text, "Libre-libre (aucun)");
}

TEST_F(ModalWindowFrames, DenseMethodRefusedAboveItsLimit) {
  use_cantilever(599, 6);  // 600 joints free-free: 3600
  app.modal_open = true;
  h.frame(2);
  EXPECT_EQ(h.rec.find_labels(free_label(3600)).size(), 1u);
  // At exactly 3600 the dense method is allowed, so no switch is offered.
  EXPECT_FALSE(h.has("modal_window/switch_sparse"));
  EXPECT_TRUE(h.item("modal_window/compute").enabled);

  use_cantilever(600, 5);  // 601 joints, five held: 3601
  // Choosing the cantilever's case subtracts its five held freedoms from 601 × 6 = 3606.
  app.modal_case = load_case;
  app.modal_open = true;
  h.frame();
  EXPECT_EQ(h.rec.find_labels(free_label(3601)).size(), 1u);
  const auto warning =
      h.rec.find_labels("Modèle trop grand pour la méthode dense (3601 > 3600) — utiliser la méthode itérative creuse.");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0]->color, kModalWarning);
  EXPECT_FALSE(h.item("modal_window/compute").enabled);
  EXPECT_TRUE(h.item("modal_window/switch_sparse").enabled);

  // Busy: compute disabled, the switch still enabled.
  {
    auto [sender, receiver] = one_shot_channel<StaticResults>();
    // A pending solve stamped with the current model marks the program as busy.
    app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{std::move(receiver), current_stamp(app)};
    h.frame();
    EXPECT_FALSE(h.item("modal_window/compute").enabled);
    EXPECT_TRUE(h.item("modal_window/switch_sparse").enabled);
    // Dropping the receiver ends the busy state before the method is switched.
    app.solve_rx.reset();
  }

  // Choosing the sparse method removes the warning at once.
  h.click("modal_window/modal_method");
  h.frame();  // the list settles its place
  h.click("modal_window/modal_method/sparse");
  EXPECT_TRUE(app.modal_sparse);
  EXPECT_FALSE(h.has("modal_window/switch_sparse"));
  EXPECT_TRUE(h.item("modal_window/compute").enabled);
  h.frame();
  EXPECT_EQ(h.item("modal_window/modal_method").text, "Itérative creuse (grands modèles)");

  // Free-free again: the count follows the choice at once.
  h.click("modal_window/modal_bc");
  h.frame();
  h.click("modal_window/modal_bc/free_free");
  // Free-free leaves the chosen case empty, and the count goes back to all 3606 freedoms.
  EXPECT_FALSE(app.modal_case);
  EXPECT_EQ(h.rec.find_labels(free_label(3606)).size(), 1u);
  // A deleted case counts as free-free.
  app.modal_case = 12345;
  h.frame();
  EXPECT_EQ(h.item("modal_window/modal_bc").text, "Libre-libre (aucun)");
  EXPECT_EQ(h.rec.find_labels(free_label(3606)).size(), 1u);
}

TEST_F(ModalWindowFrames, ModeRowsSelectAndClearTheAnimatedMode) {
  use_cantilever(4, 6);
  app.modal_open = true;
  ModalResults modal;
  // Seven frequencies give rows mode#0 to mode#6; the first one is below 0.5 Hz, so it carries the
  // rigid-body mark.
  modal.frequencies = {0.0003, 0.5, 1, 2, 3, 4, 12.4816};
  modal.selected_mode = 0;
  modal.supports_label = "libre-libre";
  modal.stamp = current_stamp(app);
  app.modal_results = modal;
  h.frame(2);
  EXPECT_EQ(h.item("modal_window/mode#0").text, "Mode 1 — 0.0003 Hz (corps rigide ?)");
  EXPECT_EQ(h.item("modal_window/mode#1").text, "Mode 2 — 0.50 Hz");
  EXPECT_EQ(h.item("modal_window/mode#6").text, "Mode 7 — 12.48 Hz");
  EXPECT_EQ(h.rec.find_labels("Appuis : libre-libre").size(), 1u);

  h.click("modal_window/mode#0");  // the selected row: cleared
  EXPECT_FALSE(app.modal_results->selected_mode);
  h.click("modal_window/mode#0");
  EXPECT_EQ(app.modal_results->selected_mode, 0u);
  h.click("modal_window/mode#6");
  EXPECT_EQ(app.modal_results->selected_mode, 6u);

  // After an edit the list makes way for the warning.
  ++app.model.revision;
  // Raising the revision makes the stored results stale, because their stamp was taken before the
  // edit.
  h.frame();
  EXPECT_FALSE(h.has("modal_window/mode#0"));
  EXPECT_EQ(h.rec.find_labels("Modèle modifié — relancer le calcul des modes.").size(), 1u);

  // The close button clears the flag and nothing else.
  h.click_at(close_button("Modes propres###modal_window"));
  EXPECT_FALSE(app.modal_open);
  // The results outlive the closed window.
  EXPECT_TRUE(app.modal_results);
  h.frame();
  EXPECT_FALSE(h.has("modal_window"));
}

TEST_F(ModalWindowFrames, ComputeRunsTheAnalysisOfTheWindowsChoices) {
  use_cantilever(4, 6);  // the case holds the root: a cantilever
  app.modal_case = load_case;
  app.mode_count = 3;
  app.modal_open = true;
  h.frame(2);
  // Five joints of six freedoms each is 30, and the six held at the root leave 24.
  EXPECT_EQ(h.rec.find_labels(free_label(24)).size(), 1u);
  h.click("modal_window/compute");
  ASSERT_TRUE(app.modal_rx);
  ASSERT_TRUE(test::drain_jobs(app, h.ctx));
  ASSERT_TRUE(app.modal_results);
  h.frame();
  EXPECT_TRUE(h.has("modal_window/mode#2"));
  // The mode count of 3 limits the rows to mode#0 to mode#2.
  EXPECT_FALSE(h.has("modal_window/mode#3"));
  EXPECT_EQ(app.modal_results->selected_mode, 0u);
  // The supports line shows the name of the chosen case.
  EXPECT_EQ(h.rec.find_labels("Appuis : Poids").size(), 1u);
}

}  // namespace
}  // namespace corvane
