// Memory refused inside ImGui's Begin of what a frame opens — a menu entry's
// tooltip, a menu's popup, a window, a child window inside it — at each of
// its allocations in turn, in the program's real frame. Begin allocates when
// its window is made, and when the window wakes from a compacted state (its
// buffers given back after it went unused): the draw list's first command,
// its texture and clip rectangles, the window's background, the window's own
// ID. A refusal there leaves the window stacked with less pushed than ending
// it would pop. Every time, the frame must be contained (no ImGui assertion:
// they abort this program; the error window says memory ran short), and
// once the error window is closed the frames after draw exactly what they
// drew before, and the tooltip, popup or window opens again as usual.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/commands/unsaved_changes.h"
#include "app_frames.h"
#include "draw_digest.h"
#include "support/system.h"

namespace corvane {
namespace {

// What the Begin under way opens.
enum class Opened : std::uint8_t { Tooltip, MenuPopup, Window, ChildWindow };

const char* name_of(Opened o) {
  switch (o) {
    case Opened::Tooltip: return "tooltip";
    case Opened::MenuPopup: return "menu popup";
    case Opened::Window: return "window";
    case Opened::ChildWindow: return "child window";
  }
  return "?";
}

template <class F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

// The kind of window whose Begin is on the call stack now; none outside
// every Begin. Allocates nothing: it runs inside operator new.
std::optional<Opened> begin_under_way() noexcept {
  constexpr std::size_t kRoom = 128;
  const void* functions[kRoom];
  const std::size_t n = test::call_stack_functions(functions, kRoom);
  bool begin = false, tooltip = false, popup = false, menu = false, child = false, combo = false;
  for (std::size_t i = 0; i < n; ++i) {
    const void* f = functions[i];
    begin = begin || f == entry<bool(const char*, bool*, ImGuiWindowFlags)>(&ImGui::Begin);
    // A static build of ImGui may inline BeginTooltipEx into BeginTooltip,
    // and BeginChildEx into BeginChild: either one on the stack says it.
    tooltip = tooltip || f == entry(&ImGui::BeginTooltipEx) || f == entry(&ImGui::BeginTooltip);
    popup = popup || f == entry(&ImGui::BeginPopupEx);
    menu = menu || f == entry(&ImGui::BeginMenuEx);
    child = child || f == entry(&ImGui::BeginChildEx) ||
            f == entry<bool(const char*, const ImVec2&, bool, ImGuiWindowFlags)>(&ImGui::BeginChild) ||
            f == entry<bool(ImGuiID, const ImVec2&, bool, ImGuiWindowFlags)>(&ImGui::BeginChild);
    combo = combo || f == entry(&ImGui::BeginCombo);
  }
  if (!begin) return std::nullopt;
  if (tooltip) return Opened::Tooltip;
  if (popup && menu) return Opened::MenuPopup;
  if (child) return Opened::ChildWindow;
  if (!popup && !combo) return Opened::Window;
  return std::nullopt;
}

// An allocation of the scripted frames: the frame (from 1) and its number
// in that frame (from 1, counted from the start of the program's update).
struct At {
  int frame = 0;
  std::size_t n = 0;
  bool operator==(const At&) const = default;
};

// The allocations made inside the Begin of one kind of window while frames
// run. Filled from inside operator new: room taken beforehand.
struct BeginAllocations {
  Opened wanted = Opened::Window;
  int frame = 0;
  std::array<At, 512> found{};
  std::size_t count = 0;

  static void note(std::size_t n, void* data) {
    auto& self = *static_cast<BeginAllocations*>(data);
    if (self.count < self.found.size() && begin_under_way() == self.wanted) self.found[self.count++] = {self.frame, n};
  }
  bool has(At at) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i] == at) return true;
    }
    return false;
  }
};

class BeginFaults : public test::ProgramFrames {
 protected:
  void SetUp() override {
    ProgramFrames::SetUp();
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    // A window not drawn in the previous frame gives its buffers back at
    // once (the program waits a minute): the next Begin of a tooltip, popup
    // or window that appears allocates again.
    ImGui::GetIO().ConfigMemoryCompactTimer = 0.0f;
    h.set_body([this](ui::Context& ctx) { run(ctx); });
    h.frame(3);
  }

  void run(ui::Context& ctx) {
    ++frame_;
    std::optional<test::AllocationObserver> observer;
    std::optional<test::FailingAllocation> failing;
    if (watch_) {
      watch_->frame = frame_;
      observer.emplace(&BeginAllocations::note, watch_);
    }
    if (refuse_ && refuse_->frame == frame_) failing.emplace(refuse_->n);
    app.update(ctx);
    if (failing) fired_ = failing->fired();
  }

 public:
  using ProgramFrames::app;
  using ProgramFrames::h;

  // Runs `script`, its frames numbered from 1; with `watch`, the allocations
  // inside the Begin it wants are noted; with `refuse`, that allocation is.
  bool scripted(const std::function<void()>& script, BeginAllocations* watch, std::optional<At> refuse) {
    frame_ = 0;
    watch_ = watch;
    refuse_ = refuse;
    fired_ = false;
    script();
    watch_ = nullptr;
    refuse_.reset();
    return fired_;
  }

  // The screen as the settled frames draw it.
  struct Drawn {
    std::vector<std::string> labels;
    std::uint64_t digest = 0;
    bool operator==(const Drawn&) const = default;
  };
  Drawn settled() {
    h.frames_until_settled(3);
    Drawn d;
    for (const ui::RecordedText& t : h.rec.labels) {
      d.labels.push_back(t.text + " @" + std::to_string(t.rect.min.x) + "," + std::to_string(t.rect.min.y));
    }
    d.digest = test::draw_digest();
    return d;
  }

  void close_menus() {
    if (h.has("file/save")) {
      h.click("file");  // a click on the open menu's title closes it
      h.frame();
    }
  }

  int frame_ = 0;
  BeginAllocations* watch_ = nullptr;
  std::optional<At> refuse_;
  bool fired_ = false;
};

const char* const kStepTooltip =
    "Exporter le filaire en STEP AP214, avec la couleur de chaque section — les points isolés sont conservés";

struct Case {
  Opened opened;
  // From any screen to the one before the opening: nothing of it open, the
  // pointer resting where it lights nothing up, the frames settled.
  std::function<void(BeginFaults&)> ready;
  // The input that opens it.
  std::function<void(BeginFaults&)> open;
  // Whether it is open in the last frame.
  std::function<bool(BeginFaults&)> shown;
};

TEST_F(BeginFaults, ARefusalInsideTheBeginOfWhatAFrameOpensEndsOnlyThatFrame) {
  // Nothing open, the pointer resting where it lights nothing up.
  const auto nothing_open = [](BeginFaults& t) {
    t.app.about_open = false;
    t.close_menus();
    t.h.move_to({1496, 946});
  };
  // File › About: the window, and its list of components in a child window.
  const auto open_about = [](BeginFaults& t) {
    t.h.click("file");
    t.h.frame();
    t.h.click("file/about");
    t.h.frame();
  };
  const auto about_shown = [](BeginFaults& t) {
    return t.app.about_open && !t.h.rec.find_labels("Licences").empty();
  };
  const Case cases[] = {
      {Opened::Tooltip,
       [](BeginFaults& t) {
         t.app.about_open = false;
         if (!t.h.has("file/save")) {
           t.h.click("file");
           t.h.frame();
         }
         t.h.hover("file");
       },
       [](BeginFaults& t) { t.h.hover("file/export_step"); },
       [](BeginFaults& t) { return t.h.tooltip_shown(kStepTooltip); }},
      {Opened::MenuPopup, nothing_open,
       [](BeginFaults& t) {
         t.h.click("file");
         t.h.frame();
       },
       [](BeginFaults& t) { return t.h.has("file/export_step"); }},
      {Opened::Window, nothing_open, open_about, about_shown},
      {Opened::ChildWindow, nothing_open, open_about, about_shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.opened));
    // Opened once, so that later openings wake the window from its
    // compacted state, as they do after a while in the program.
    c.ready(*this);
    c.open(*this);
    ASSERT_TRUE(c.shown(*this));
    c.ready(*this);
    const Drawn before = settled();

    std::size_t refused = 0;
    for (std::size_t k = 0;; ++k) {
      SCOPED_TRACE(::testing::Message() << "allocation " << k + 1 << " inside the Begin");
      // Where the k-th allocation inside the Begin falls, the window in the
      // same state as when it is refused.
      BeginAllocations probe;
      probe.wanted = c.opened;
      c.ready(*this);
      scripted([&] { c.open(*this); }, &probe, std::nullopt);
      ASSERT_TRUE(c.shown(*this));
      if (k >= probe.count) break;
      const At at = probe.found[k];

      c.ready(*this);
      BeginAllocations seen;
      seen.wanted = c.opened;
      const bool fired = scripted([&] { c.open(*this); }, &seen, at);
      ASSERT_TRUE(fired);
      EXPECT_TRUE(seen.has(at)) << "the refusal fell outside the Begin";
      ++refused;
      // Contained: the error window says memory ran short.
      ASSERT_TRUE(app.error_text);
      EXPECT_EQ(app.error_text->rfind("Mémoire insuffisante : ", 0), 0u) << *app.error_text;
      EXPECT_FALSE(has_unsaved_changes(app));
      h.frame(2);
      h.click("error/ok");
      ASSERT_FALSE(app.error_text);
      // The next frames draw as before, and it opens again.
      c.ready(*this);
      EXPECT_EQ(settled(), before);
      c.open(*this);
      EXPECT_TRUE(c.shown(*this));
      if (HasFailure()) return;
    }
    // Begin allocated, and each of its allocations was refused once.
    EXPECT_GT(refused, 2u);
  }
}

}  // namespace
}  // namespace corvane
