// The window's run on a real display, failing on purpose: the application is
// told of the failure before it is destroyed, and whether a frame had been
// painted by then (the window did start) or not (a failed start).

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/platform/shell.h"

namespace {

using namespace corvane;

struct Told {
  int calls = 0;
  bool frame_painted = false;
  bool destroyed = false;
};

class FailingApp final : public platform::ShellApp {
 public:
  FailingApp(int fail_at, Told& told) : fail_at_(fail_at), told_(told) {}
  ~FailingApp() override { told_.destroyed = true; }
  void update(ui::Context& ctx) override {
    ctx.request_repaint("next");
    if (++frames_ == fail_at_) throw std::runtime_error("panne voulue");
  }
  void on_run_failure(bool frame_painted) noexcept override {
    ++told_.calls;
    told_.frame_painted = frame_painted;
    if (told_.destroyed) std::fprintf(stderr, "told after the application was destroyed\n");
  }

 private:
  int fail_at_;
  int frames_ = 0;
  Told& told_;
};

// Runs a window whose application throws in its frame number `fail_at`.
bool check(int fail_at, bool painted_expected) {
  platform::ShellOptions options;
  options.app_name = "corvane-shell-failure";
  options.title = "Shell failure";
  options.width = 320;
  options.height = 200;
  Told told;
  std::string what;
  // A window that could not be made at all (the display busy or refusing)
  // tries nothing of the failure path: said, and tried again twice.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    bool created = false;
    try {
      const Status run =
          platform::run_shell(options, {}, [&](platform::CreationContext&) -> std::unique_ptr<platform::ShellApp> {
            created = true;
            return std::make_unique<FailingApp>(fail_at, told);
          });
      if (!run) std::fprintf(stderr, "frame %d, try %d: the window did not run: %s\n", fail_at, attempt,
                             run.error().c_str());
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    if (created) break;
  }
  bool ok = true;
  if (what != "panne voulue") {
    std::fprintf(stderr, "frame %d: the fault did not pass through (%s)\n", fail_at, what.c_str());
    ok = false;
  }
  if (told.calls != 1 || told.frame_painted != painted_expected || !told.destroyed) {
    std::fprintf(stderr, "frame %d: told %d time(s), painted %d (expected %d), destroyed %d\n", fail_at, told.calls,
                 told.frame_painted, painted_expected, told.destroyed);
    ok = false;
  }
  return ok;
}

}  // namespace

int main() {
  bool ok = check(1, false);  // the first frame never reached the screen
  ok = check(4, true) && ok;  // three frames had been painted
  std::fprintf(stderr, ok ? "shell failure: told before destruction, painted frames known\n" : "FAIL\n");
  return ok ? 0 : 1;
}
