// Nothing of a frame broken by a fault is left behind. Memory runs out at one
// allocation after another of a frame (ImGui's own allocations included:
// they go through operator new like the rest), on the screens of the
// program; after each fault the error window is closed and the frames that
// follow must draw exactly what the same screen drew before any fault: the
// same texts at the same places and the same draw lists, vertex for vertex.
// Whatever a fault leaves half-done (a font pushed and never popped, a draw
// list's channels split and never merged, a list clipper counted but never
// ended, a draw list half-grown) shows up here as a different frame, as an
// ImGui assertion, or, under the sanitizers, as heap damage.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/chrome.h"
#include "app/panels/panel_layout.h"
#include "app/shell/memory_reserve.h"
#include "app/viewport/view_state.h"
#include "app_frames.h"
#include "draw_digest.h"
#include "framework/imgui_bridge.h"
#include "framework/kit.h"
#include "harness.h"

namespace corvane {
namespace {

using test::draw_digest;

struct Drawn {
  std::vector<std::string> labels;  // text and place of every label
  std::uint64_t digest = 0;
};

class FrameDamage : public test::ProgramFrames {
 public:
  void SetUp() override {
    ProgramFrames::SetUp();
    // As in the program: the first refusal gives this back, so that taking
    // the frame back finds memory even when the heap stays full.
    install_memory_reserve(std::size_t{1} << 20);
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
  }
  void TearDown() override {
    release_memory_reserve();
    std::set_new_handler(nullptr);
    ProgramFrames::TearDown();
  }

  test::Harness& harness() { return h; }

  // The pointer rests where it lights nothing up, and the frames settle.
  Drawn settled() {
    h.move_to({1496, 946});
    h.frames_until_settled(3);
    Drawn d;
    for (const ui::RecordedText& t : h.rec.labels) {
      d.labels.push_back(t.text + " @" + std::to_string(t.rect.min.x) + "," + std::to_string(t.rect.min.y));
    }
    d.digest = draw_digest();
    return d;
  }

  void solve() {
    start_solve(app, checked_case_ids(app.model));
    ASSERT_TRUE(test::drain_jobs(app, h.ctx));
    h.frame(3);
  }
};

struct Screen {
  const char* name;
  std::function<void(FrameDamage&, CorvaneApp&)> open;
};

struct Mode {
  const char* name;
  test::Shortage shortage;
};

TEST_F(FrameDamage, FaultsAnywhereInAFrameLeaveTheNextFramesAsTheyWere) {
  const Screen screens[] = {
      // The results: the deformed shape, the cards of the sensor and of the
      // solved case, the status bar's equilibrium.
      {"results", [](FrameDamage& f, CorvaneApp&) { f.solve(); }},
      // Back to the preparation, on the cases tab with its fields.
      {"cases",
       [](FrameDamage&, CorvaneApp& app) {
         leave_results_view(app.view);
         app.view.left_tab = LeftTab::Cases;
       }},
      // The natural-modes window over the model tab, with its results.
      {"modes",
       [](FrameDamage& f, CorvaneApp& app) {
         app.view.left_tab = LeftTab::Model;
         app.modal_open = true;
         start_modal(app);
         ASSERT_TRUE(test::drain_jobs(app, f.harness().ctx));
       }},
  };
  const Mode modes[] = {{"once", test::Shortage::Once}, {"heap full", test::Shortage::Exhausted}};

  std::size_t faults = 0;
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    screen.open(*this, app);
    if (HasFatalFailure()) return;
    const Drawn before = settled();
    ASSERT_FALSE(app.error_text);
    // How many allocations one frame of this screen makes.
    std::size_t per_frame = 0;
    h.set_body([&](ui::Context& ctx) {
      test::AllocationCount count;
      app.update(ctx);
      per_frame = count.count();
    });
    h.frame();
    ASSERT_GT(per_frame, 20u);

    for (const Mode& mode : modes) {
      SCOPED_TRACE(mode.name);
      for (std::size_t n = 1; n <= per_frame; n = n < 48 ? n + 1 : n * 9 / 8) {
        SCOPED_TRACE(n);
        bool fired = false;
        h.set_body([&](ui::Context& ctx) {
          test::FailingAllocation failing(n, mode.shortage);
          app.update(ctx);
          fired = failing.fired();
        });
        h.frame();
        h.set_body([&](ui::Context& ctx) { app.update(ctx); });
        ASSERT_TRUE(replenish_memory_reserve());
        if (!fired) continue;
        ++faults;
        ASSERT_TRUE(app.error_text);
        h.frame(2);
        h.click("error/ok");
        ASSERT_FALSE(app.error_text);
        const Drawn after = settled();
        ASSERT_EQ(after.labels, before.labels);
        ASSERT_EQ(after.digest, before.digest);
      }
    }
  }
  EXPECT_GT(faults, 200u);
}

// The places where a fault unwinds out of the middle of something the
// interface opened and closes again: one frame faults there (the fault caught
// and the frame recovered as the frame loop does), and the frames after it
// must draw exactly what they drew before.
enum class Place : std::uint8_t { None, CardBody, FontPushed, ChildInScope, TooltipInScope, ClipperRow };

struct PlaceCase {
  const char* name;
  Place place;
};

TEST(FrameDamageAt, AFaultInsideWhatTheFrameOpenedLeavesTheNextFramesAsTheyWere) {
  const PlaceCase cases[] = {
      {"inside a card's body (its draw list split in two channels)", Place::CardBody},
      {"with a font pushed", Place::FontPushed},
      {"inside a child window opened in an ID scope", Place::ChildInScope},
      {"inside a tooltip opened in an ID scope", Place::TooltipInScope},
      {"inside a row of a clipped grid", Place::ClipperRow},
  };
  Place fault = Place::None;
  auto at = [&fault](Place p) {
    if (fault == p) throw std::bad_alloc();
  };
  test::Harness h([&](ui::Context& ctx) {
    try {
      test::in_window(ctx, [&] {
        ui::label(ctx, "avant");
        card(ctx, "card", CardLook{}, [&] {
          ui::label(ctx, "dans la carte");
          at(Place::CardBody);
          ui::label(ctx, "fin de la carte");
        });
        card(ctx, "second_card", CardLook{}, [&] { ui::label(ctx, "seconde carte"); });
        ImGui::PushFont(ImGui::GetFont());
        at(Place::FontPushed);
        ImGui::PopFont();
        {
          ui::IdScope scope("scope");
          ui::bounded_scroll(ctx, "scroll", {.max_height = 60}, [&] {
            ui::label(ctx, "dans la zone");
            at(Place::ChildInScope);
          });
        }
        {
          ui::IdScope scope("tip");
          if (fault == Place::TooltipInScope) {
            ImGui::BeginTooltip();
            ui::label(ctx, "bulle");
            at(Place::TooltipInScope);
          }
        }
        ui::grid(ctx, "grid", {.columns = 2, .rows = 4}, {}, [&](std::size_t row, int column) {
          ui::label(ctx, "case " + std::to_string(row) + "," + std::to_string(column));
          if (row == 2) at(Place::ClipperRow);
        });
        ui::label(ctx, "après");
      });
    } catch (const std::bad_alloc&) {
      ui::recover_frame_after_fault();
    }
  });
  h.frames_until_settled(3);
  std::vector<std::string> before = h.label_texts();
  const std::uint64_t digest = draw_digest();
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fault = c.place;
    h.frame();
    fault = Place::None;
    h.frame(3);
    EXPECT_EQ(h.label_texts(), before);
    EXPECT_EQ(draw_digest(), digest);
  }
}

// A card and a framed block draw on a channel of their own splitter, which
// gets its first command as they switch to it. Memory refused there, or
// anywhere else in them, must leave the window's draw list holding a command
// (ending the window updates the last one: with none it would write in
// front of the list's buffer, where the heap keeps its own records), also
// when memory stays short through the recovery; the next frames draw as
// before.
// One refusal, or memory refused from there on, through the recovery too.
struct ModeCase {
  const char* name;
  test::Shortage shortage;
};
const ModeCase kRefusalModes[] = {{"one refusal", test::Shortage::Once},
                                  {"memory short through the recovery", test::Shortage::AndLater}};

TEST(FrameDamageAt, ARefusalAnywhereInACardOrAFramedBlockLeavesTheListACommand) {
  std::size_t refuse = 0;  // the n-th allocation of the two blocks; 0: none
  test::Shortage shortage = test::Shortage::Once;
  bool fired = false;
  std::optional<test::FailingAllocation> fail;
  test::Harness h([&](ui::Context& ctx) {
    try {
      test::in_window(ctx, [&] {
        ui::label(ctx, "avant");
        const ImDrawList* dl = ImGui::GetWindowDrawList();
        try {
          if (refuse > 0) fail.emplace(refuse, shortage);
          card(ctx, "card", CardLook{}, [&] { ui::label(ctx, "dans la carte"); });
          ui::framed(ctx, ui::FrameLook{}, [&](float) { ui::label(ctx, "dans le cadre"); });
          fail.reset();
        } catch (const std::bad_alloc&) {
          fired = true;
          EXPECT_GT(dl->CmdBuffer.Size, 0) << "the list kept no command";
          throw;
        }
        ui::label(ctx, "après");
      });
    } catch (const std::bad_alloc&) {
      ui::recover_frame_after_fault();
      fail.reset();
    }
  });
  h.frames_until_settled(3);
  const std::vector<std::string> before = h.label_texts();
  const std::uint64_t digest = draw_digest();
  for (const ModeCase& mode : kRefusalModes) {
    SCOPED_TRACE(mode.name);
    shortage = mode.shortage;
    std::size_t n = 1;
    for (; n <= 200; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      refuse = n;
      fired = false;
      h.frame();
      refuse = 0;
      const bool refused = fired;
      h.frame(3);
      EXPECT_EQ(h.label_texts(), before);
      EXPECT_EQ(draw_digest(), digest);
      if (!refused) break;  // past the last allocation of the blocks
    }
    EXPECT_LT(n, 200u);
  }
}

// Every kind of ImGui call that pushes onto one of its stacks — a window with
// its menu bar and an open menu, an ID, a style value and colour, a clip
// rectangle, a group, a disabled block, an item flag, a font, a tree node, a
// child window, a tooltip, a popup over the menu, a table and columns —
// drawn in a frame
// after one in which none of them was, so that their windows wake from a
// compacted state and their Begin allocates again. Each allocation of that
// frame is refused in turn, once or for good through the recovery: the
// recovery must pop nothing that was not pushed (an ImGui assertion aborts
// this program), and the frames after draw exactly what they drew before.
TEST(FrameDamageAt, ARefusalInsideAnyCallThatPushesAStackLeavesTheNextFramesAsTheyWere) {
  bool shown = false;
  std::size_t refuse = 0;  // the n-th allocation of the frame; 0: none
  test::Shortage shortage = test::Shortage::Once;
  std::size_t allocations = 0;
  bool fired = false;
  std::optional<test::FailingAllocation> fail;
  const auto content = [] {
    if (ImGui::BeginMenuBar()) {
      ImGui::OpenPopup("Menu");
      if (ImGui::BeginMenu("Menu")) {
        ImGui::MenuItem("entrée");
        ImGui::OpenPopup("surgissant");
        ImGui::SetNextWindowPos(ImVec2(320, 140));  // not where the focus of the frame before puts it
        if (ImGui::BeginPopup("surgissant")) {
          ImGui::TextUnformatted("dans le surgissant");
          ImGui::EndPopup();
        }
        ImGui::EndMenu();
      }
      ImGui::EndMenuBar();
    }
    ImGui::PushID("portée");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(20, 120, 40, 255));
    ImGui::PushClipRect(ImVec2(0, 0), ImVec2(800, 800), true);
    ImGui::BeginGroup();
    ImGui::BeginDisabled();
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    ImGui::PushFont(ImGui::GetFont());
    ImGui::TextUnformatted("dans le groupe");
    ImGui::PopFont();
    ImGui::PopItemFlag();
    ImGui::EndDisabled();
    ImGui::EndGroup();
    ImGui::PopClipRect();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopID();
    if (ImGui::TreeNodeEx("nœud", ImGuiTreeNodeFlags_DefaultOpen)) {
      ImGui::TextUnformatted("feuille");
      ImGui::TreePop();
    }
    ImGui::BeginChild("enfant", ImVec2(220, 60), true);
    ImGui::TextUnformatted("dans l'enfant");
    ImGui::EndChild();
    ImGui::BeginTooltip();
    ImGui::TextUnformatted("bulle");
    ImGui::EndTooltip();
    if (ImGui::BeginTable("tableau", 3, ImGuiTableFlags_Borders)) {
      for (int row = 0; row < 3; ++row) {
        ImGui::TableNextRow();
        for (int column = 0; column < 3; ++column) {
          ImGui::TableSetColumnIndex(column);
          ImGui::Text("%d,%d", row, column);
        }
      }
      ImGui::EndTable();
    }
    ImGui::Columns(2, "colonnes");
    ImGui::TextUnformatted("gauche");
    ImGui::NextColumn();
    ImGui::TextUnformatted("droite");
    ImGui::Columns(1);
  };
  test::Harness h([&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(40, 40));
    ImGui::SetNextWindowSize(ImVec2(700, 760));
    ImGui::Begin("fenêtre", nullptr, ImGuiWindowFlags_MenuBar);
    ImGui::TextUnformatted("avant");
    if (shown) {
      try {
        test::AllocationCount count;
        if (refuse > 0) fail.emplace(refuse, shortage);
        content();
        fail.reset();
        allocations = count.count();
      } catch (const std::bad_alloc&) {
        fired = true;
        ui::recover_frame_after_fault();
        fail.reset();
        return;
      }
    }
    ImGui::End();
  });
  // A window not drawn in the previous frame gives its buffers back at once.
  ImGui::GetIO().ConfigMemoryCompactTimer = 0.0f;
  // The frame that shows them after one that does not (the tooltip, the
  // popup and the menu are measured there, unseen), then one more that
  // shows them all.
  const auto cycle = [&] {
    shown = false;
    h.frame();
    shown = true;
    h.frame();
    const std::size_t armed = std::exchange(refuse, 0);
    const std::size_t counted = allocations;
    h.frame();
    refuse = armed;
    allocations = counted;
  };
  cycle();
  cycle();
  const std::uint64_t digest = draw_digest();
  ASSERT_GT(allocations, 20u);
  std::size_t refusals = 0;
  for (const ModeCase& mode : kRefusalModes) {
    SCOPED_TRACE(mode.name);
    shortage = mode.shortage;
    for (std::size_t n = 1; n <= allocations + 1; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      refuse = n;
      fired = false;
      cycle();
      refuse = 0;
      const bool refused = fired;
      cycle();
      EXPECT_EQ(draw_digest(), digest);
      if (!refused) break;  // past the frame's last allocation
      ++refusals;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(refusals, 2 * 20u);
}

}  // namespace
}  // namespace corvane
