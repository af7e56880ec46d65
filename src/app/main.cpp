// Corvane's entry point: logger, preferences, renderer, window options, the
// guarded run of the window and the failure path.

#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/jobs/jobs.h"
#include "app/platform/machine.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/platform/processor.h"
#include "app/platform/process.h"
#include "app/platform/session_end.h"
#include "app/platform/shell.h"
#include "app/shell/embedded_icon.h"
#include "app/shell/language.h"
#include "app/shell/logging.h"
#include "app/shell/memory_reserve.h"
#include "app/shell/preferences.h"
#include "app/shell/startup.h"
#include "framework/image.h"

int main(int argc, char** argv) {
  using namespace corvane;
  // Before anything reaches the numerical libraries.
  if (const std::string lacking = platform::processor_requirement_message(platform::processor_instruction_sets());
      !lacking.empty()) {
    platform::show_error_box("Corvane", lacking);
    return 1;
  }
  platform::ensure_passive_openmp_wait(argv);
  // A relaunched copy's means of telling its launcher that its window
  // started, kept from the programs it starts.
  platform::take_start_notice();
  // Before any thread is started: on Linux the signals that tell the
  // process to stop are waited for by a thread of their own.
  platform::install_system_endings();
  platform::install_machine_probe();
  platform::keep_freed_memory_for_frames();
  // Memory for what follows a fault, given back when an allocation fails.
  install_memory_reserve();
  // 1. Logger.
  init_logging();
  // 2. Interface language.
  set_ui_language(static_cast<std::uint8_t>(load_preferences().lang));
  // 3. Renderer.
  const RendererChoice renderer = choose_renderer(platform::getenv_text("CORVANE_RENDERER"));
  // 4. Window options.
  platform::ShellOptions options;
  options.app_name = "Corvane";
  options.title = "Corvane 0.55.1";
  options.width = 1500;
  options.height = 950;
  options.renderer = renderer.kind;
  options.depth_bits = 32;
  if (auto icon = ui::decode_png_rgba8(embedded::app_icon_png())) {
    options.icon = platform::RgbaImage{icon->width, icon->height, std::move(icon->rgba)};
  }
  if (auto icon = ui::decode_png_rgba8(embedded::app_icon_small_png())) {
    options.small_icon = platform::RgbaImage{icon->width, icon->height, std::move(icon->rgba)};
  }
  // 5 to 12. The run and, when it fails, the relaunch or the message.
  const std::vector<std::string> args = platform::command_line_args(argc, argv);
  auto facts = std::make_shared<RunFailureFacts>();
  SystemStartupPlatform startup(
      options, args, [facts](platform::CreationContext& cc) { return create_app(cc, facts); }, facts);
  // The endings that return to no caller write the session's work and say
  // where, as a failed run does.
  platform::set_session_ending(
      [&startup, renderer](const platform::SessionEnd& end) { tell_session_end(startup, end, renderer); });
  platform::install_terminate_ending();
  // What telling a failure needs, set aside while memory allows.
  prepare_failure_telling(startup);
  const int code = run_guarded(startup, args, renderer);
  platform::set_session_ending(nullptr);  // it speaks of `startup`
  // A job still running is not waited for; leaving without static
  // destructors keeps it from running on torn-down globals.
  if (code != 0 || live_job_threads() > 0) platform::quit_process(code);
  return 0;
}
