#include "app/shell/startup.h"

#include <cstdlib>
#include <exception>
#include <new>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/platform/process.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "core/utf8.h"

namespace corvane {

std::string_view renderer_name(RendererKind kind) {
  return kind == RendererKind::GpuAbstraction ? GPU_RENDERER_WORD : "opengl";
}

RendererChoice choose_renderer(const std::optional<std::string>& value) {
  if (!value || !is_valid_utf8(*value)) return {RendererKind::OpenGl, false};
  return {*value == GPU_RENDERER_WORD ? RendererKind::GpuAbstraction : RendererKind::OpenGl, true};
}

bool relaunch_allowed(bool renderer_forced, bool fallback_present) { return !renderer_forced && !fallback_present; }

std::string long_failure_message(std::string_view error) {
  const std::string word(GPU_RENDERER_WORD);
  std::string out = ui_language() == 1
                        ? "Corvane could not start, neither with the OpenGL nor the " + word + " renderer."
                        : "Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu " + word + ".";
  out += "\n\n";
  out += tr("Première erreur (OpenGL) :", "First error (OpenGL):");
  out += ' ';
  out += error;
  out += "\n\n";
  out += tr("Vérifier que les pilotes graphiques de la machine sont installés.",
            "Check that the machine's graphics drivers are installed.");
  return out;
}

namespace {

// The error's line: after its label, unless it is the sentence of memory
// running out, which says what it is itself.
void append_error(std::string& out, std::string_view error, bool memory_ran_out) {
  if (!memory_ran_out) {
    out += tr("Erreur :", "Error:");
    out += ' ';
  }
  out += error;
}

}  // namespace

std::string short_failure_message(std::string_view error, bool memory_ran_out) {
  std::string out(tr("Corvane n'a pas pu démarrer.", "Corvane could not start."));
  out += "\n\n";
  append_error(out, error, memory_ran_out);
  return out;
}

std::string out_of_memory_error() {
  return std::string(tr("Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.",
                        "Not enough memory: the machine has too little free memory left for Corvane."));
}

std::string not_enough_memory_reason() { return std::string(tr("mémoire insuffisante", "not enough memory")); }

std::string failure_box_title() {
  return std::string(tr("Corvane — échec du démarrage", "Corvane — startup failure"));
}

std::string log_path_label() { return std::string(tr("Détails enregistrés dans :", "Details saved to:")); }

std::string session_failure_message(std::string_view error, const RunFailureFacts& facts, bool memory_ran_out) {
  std::string out(tr("Corvane s'est arrêté sur une erreur.", "Corvane stopped on an error."));
  out += "\n\n";
  append_error(out, error, memory_ran_out);
  if (facts.recovery_file) {
    out += "\n\n";
    out += tr("Les modifications non enregistrées ont été écrites dans :", "The unsaved changes were written to:");
    out += '\n';
    out += *facts.recovery_file;
  } else if (facts.recovery_error) {
    out += "\n\n";
    out += tr("Les modifications non enregistrées n'ont pas pu être écrites :", "The unsaved changes could not be written:");
    out += ' ';
    out += *facts.recovery_error;
  }
  return out;
}

std::string session_failure_box_title() {
  return std::string(tr("Corvane — arrêt sur erreur", "Corvane — stopped on an error"));
}

std::string session_end_error(const platform::SessionEnd& end) {
  using platform::SessionEndCause;
  switch (end.cause) {
    case SessionEndCause::OutOfMemory: return out_of_memory_error();
    case SessionEndCause::SystemFault:
      return fmt::format(fmt::runtime(tr("exception du système non traitée ({})", "unhandled system exception ({})")),
                         end.detail);
    case SessionEndCause::DisplayLost: {
      std::string out(tr("la connexion à l'affichage a été perdue", "the connection to the display was lost"));
      if (!end.detail.empty()) out += fmt::format(" ({})", end.detail);
      return out;
    }
    case SessionEndCause::SystemEnding:
      return std::string(tr("la session de l'utilisateur se termine", "the user's session is ending"));
    case SessionEndCause::Fault: break;
  }
  return end.detail.empty() ? std::string(NO_MESSAGE_FAULT) : std::string(end.detail);
}

namespace {

void log_failure(bool after_first_frame, RendererChoice renderer, std::string_view error) {
  if (auto log = spdlog::get("corvane")) {
    if (after_first_frame) {
      log->error("Arrêt sur erreur ({}) : {}", renderer_name(renderer.kind), error);
    } else {
      log->error("Échec du démarrage ({}) : {}", renderer_name(renderer.kind), error);
    }
    log->flush();
  }
}

// The start-up error log, then the box; returns the exit code, 1. The box
// names the log only when it was written.
int tell_failure(StartupPlatform& platform, const std::string& title, std::string message) {
  if (auto dir = platform.app_data_dir()) {
    const auto path = *dir / STARTUP_LOG_NAME;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (platform::write_file_atomic(path, message + "\n")) {
      message += "\n\n" + log_path_label() + "\n" + lossy_utf8(platform::path_utf8(path));
    }
  }
  platform.show_error_box(title, message);
  return 1;
}

}  // namespace

int run_guarded(StartupPlatform& platform, const std::vector<std::string>& args, RendererChoice renderer) {
  std::string error;
  bool memory_ran_out = false;
  try {
    Status run = platform.run_window();
    if (run) return 0;
    error = run.error();
  } catch (const std::bad_alloc&) {
    memory_ran_out = true;
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = NO_MESSAGE_FAULT;
  } catch (...) {
    error = NO_MESSAGE_FAULT;
  }
  // What follows (the message, the log, the box) needs memory a fault may
  // have left short.
  release_memory_reserve();
  if (memory_ran_out) error = out_of_memory_error();

  const RunFailureFacts facts = platform.failure_facts();
  log_failure(facts.after_first_frame, renderer, error);

  std::string message;
  std::string title = failure_box_title();
  if (facts.after_first_frame) {
    message = session_failure_message(error, facts, memory_ran_out);
    title = session_failure_box_title();
  } else if (relaunch_allowed(renderer.forced, platform.env_present("CORVANE_FALLBACK"))) {
    auto exe = platform.current_executable();
    if (exe) {
      const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
      auto code = platform.run_copy(*exe, rest,
                                    {{"CORVANE_RENDERER", std::string(GPU_RENDERER_WORD)}, {"CORVANE_FALLBACK", "1"}});
      if (code && *code == 0) return 0;
    }
    message = long_failure_message(error);
  } else {
    message = short_failure_message(error, memory_ran_out);
  }
  return tell_failure(platform, title, std::move(message));
}

void tell_session_end(StartupPlatform& platform, const platform::SessionEnd& end, RendererChoice renderer) {
  release_memory_reserve();
  (void)platform::run_session_rescue();
  const RunFailureFacts facts = platform.failure_facts();
  const std::string error = session_end_error(end);
  if (end.cause == platform::SessionEndCause::SystemEnding) {
    if (auto log = spdlog::get("corvane")) {
      log->warn("{} ; modifications non enregistrées : {}", error,
                facts.recovery_file ? *facts.recovery_file : facts.recovery_error.value_or("aucune"));
      log->flush();
    }
    return;
  }
  const bool memory_ran_out = end.cause == platform::SessionEndCause::OutOfMemory;
  log_failure(facts.after_first_frame, renderer, error);
  if (facts.after_first_frame) {
    (void)tell_failure(platform, session_failure_box_title(), session_failure_message(error, facts, memory_ran_out));
  } else {
    (void)tell_failure(platform, failure_box_title(), short_failure_message(error, memory_ran_out));
  }
}

SystemStartupPlatform::SystemStartupPlatform(platform::ShellOptions options, std::vector<std::string> args,
                                             platform::AppCreator create, std::shared_ptr<const RunFailureFacts> facts)
    : options_(std::move(options)), args_(std::move(args)), create_(std::move(create)), facts_(std::move(facts)) {}

RunFailureFacts SystemStartupPlatform::failure_facts() { return facts_ ? *facts_ : RunFailureFacts{}; }

Status SystemStartupPlatform::run_window() { return platform::run_shell(options_, args_, create_); }

bool SystemStartupPlatform::env_present(const char* name) { return platform::getenv_text(name).has_value(); }

Result<std::filesystem::path> SystemStartupPlatform::current_executable() { return platform::current_executable(); }

Result<int> SystemStartupPlatform::run_copy(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& overrides) {
  const std::vector<std::string> env = platform::environment_with(platform::current_environment(), overrides);
  platform::ProcessOptions options;
  options.environment = &env;
  auto outcome = platform::run_process(platform::path_utf8(exe), args, options);
  if (!outcome) return fail(outcome.error());
  return outcome->exit_code;
}

std::optional<std::filesystem::path> SystemStartupPlatform::app_data_dir() { return platform::app_data_dir(); }

void SystemStartupPlatform::show_error_box(const std::string& title, const std::string& message) {
  platform::show_error_box(title, message);
}

}  // namespace corvane
