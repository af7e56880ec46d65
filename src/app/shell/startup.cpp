#include "app/shell/startup.h"

#include <algorithm>
#include <cstdio>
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

namespace {

std::string_view failure_box_title_text() { return tr("Corvane — échec du démarrage", "Corvane — startup failure"); }
std::string_view session_failure_box_title_text() {
  return tr("Corvane — arrêt sur erreur", "Corvane — stopped on an error");
}
std::string_view log_path_label_text() { return tr("Détails enregistrés dans :", "Details saved to:"); }

// ---- Texts put together piece by piece, into a std::string or into room
// set aside beforehand: every piece is a constant of the program in both
// languages (picked by the interface language now) or text the caller holds.

// Text put together in room set aside beforehand: appending allocates
// nothing while the room lasts; more is asked for when it runs out, and
// when memory refuses it the text is cut at the start of a character.
class SetAsideText {
 public:
  void set_aside(std::size_t bytes) { text_.reserve(bytes); }
  void clear() noexcept { text_.clear(); }
  void append(std::string_view piece) noexcept {
    if (piece.size() > text_.capacity() - text_.size()) {
      try {
        text_.reserve(std::max(text_.size() + piece.size(), 2 * text_.capacity()));
      } catch (...) {
      }
    }
    std::size_t n = std::min(piece.size(), text_.capacity() - text_.size());
    if (n < piece.size()) {
      while (n > 0 && (static_cast<unsigned char>(piece[n]) & 0xC0) == 0x80) --n;
    }
    text_.append(piece.data(), n);  // within the capacity: no allocation
  }
  std::size_t size() const noexcept { return text_.size(); }
  void cut_to(std::size_t size) noexcept {
    if (size < text_.size()) text_.resize(size);  // shorter: no allocation
  }
  const std::string& str() const noexcept { return text_; }
  std::string_view view() const noexcept { return text_; }

 private:
  std::string text_;
};

std::string_view out_of_memory_text() {
  return tr("Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.",
            "Not enough memory: the machine has too little free memory left for Corvane.");
}
std::string_view not_enough_memory_text() { return tr("mémoire insuffisante", "not enough memory"); }
std::string_view not_responding_text() {
  return tr("le programme ne répondait plus", "the program had stopped responding");
}

// The error's line: after its label, unless it is the sentence of memory
// running out, which says what it is itself.
template <class Out>
void put_error(Out& out, std::string_view error, bool memory_ran_out) {
  if (!memory_ran_out) {
    out.append(tr("Erreur :", "Error:"));
    out.append(" ");
  }
  out.append(error);
}

template <class Out>
void put_long_failure(Out& out, std::string_view error) {
  out.append(tr("Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu ",
                "Corvane could not start, neither with the OpenGL nor the "));
  out.append(GPU_RENDERER_WORD);
  out.append(tr(".", " renderer."));
  out.append("\n\n");
  out.append(tr("Première erreur (OpenGL) :", "First error (OpenGL):"));
  out.append(" ");
  out.append(error);
  out.append("\n\n");
  out.append(tr("Vérifier que les pilotes graphiques de la machine sont installés.",
                "Check that the machine's graphics drivers are installed."));
}

template <class Out>
void put_short_failure(Out& out, std::string_view error, bool memory_ran_out) {
  out.append(tr("Corvane n'a pas pu démarrer.", "Corvane could not start."));
  out.append("\n\n");
  put_error(out, error, memory_ran_out);
}

// Where the unsaved changes went, after two line feeds; nothing when none
// were to be written. `folder`: the data folder's text, for a file written
// whose name memory was too short to keep (empty: not known).
template <class Out>
void put_recovery(Out& out, const RunFailureFacts& facts, std::string_view folder) {
  using Recovery = RunFailureFacts::Recovery;
  const auto written = [&](std::string_view where) {
    out.append("\n\n");
    out.append(tr("Les modifications non enregistrées ont été écrites dans :", "The unsaved changes were written to:"));
    out.append("\n");
    out.append(where);
  };
  const auto not_written = [&](std::string_view why) {
    out.append("\n\n");
    out.append(tr("Les modifications non enregistrées n'ont pas pu être écrites :",
                  "The unsaved changes could not be written:"));
    out.append(" ");
    out.append(why);
  };
  if (facts.recovery_file) return written(*facts.recovery_file);
  if (facts.recovery_error) return not_written(*facts.recovery_error);
  switch (facts.recovery) {
    case Recovery::None: return;
    case Recovery::Written:
      if (!folder.empty()) return written(folder);
      out.append("\n\n");
      out.append(tr("Les modifications non enregistrées ont été écrites dans le dossier des données de Corvane.",
                    "The unsaved changes were written to Corvane's data folder."));
      return;
    case Recovery::Writing: return not_written(tr("l'écriture a été interrompue", "the writing was interrupted"));
    case Recovery::ShortOfMemory: return not_written(not_enough_memory_text());
    case Recovery::NotResponding: return not_written(not_responding_text());
  }
}

template <class Out>
void put_session_failure(Out& out, std::string_view error, const RunFailureFacts& facts, bool memory_ran_out,
                         std::string_view folder) {
  out.append(tr("Corvane s'est arrêté sur une erreur.", "Corvane stopped on an error."));
  out.append("\n\n");
  put_error(out, error, memory_ran_out);
  put_recovery(out, facts, folder);
}

template <class Out>
void put_session_end_error(Out& out, const platform::SessionEnd& end) {
  using platform::SessionEndCause;
  switch (end.cause) {
    case SessionEndCause::OutOfMemory: out.append(out_of_memory_text()); return;
    case SessionEndCause::SystemFault:
      out.append(tr("exception du système non traitée (", "unhandled system exception ("));
      out.append(end.detail);
      out.append(")");
      return;
    case SessionEndCause::DisplayLost:
      out.append(tr("la connexion à l'affichage a été perdue", "the connection to the display was lost"));
      if (!end.detail.empty()) {
        out.append(" (");
        out.append(end.detail);
        out.append(")");
      }
      return;
    case SessionEndCause::SystemEnding:
      out.append(tr("la session de l'utilisateur se termine", "the user's session is ending"));
      return;
    case SessionEndCause::StopRequested:
      out.append(tr("arrêt demandé", "asked to stop"));
      if (!end.detail.empty()) {
        out.append(" (");
        out.append(end.detail);
        out.append(")");
      }
      return;
    case SessionEndCause::Fault: break;
  }
  out.append(end.detail.empty() ? std::string_view(NO_MESSAGE_FAULT) : end.detail);
}

template <class Out>
void put_stop_message(Out& out, std::string_view what, const RunFailureFacts& facts, std::string_view folder) {
  out.append(tr("Corvane s'est arrêté : ", "Corvane stopped: "));
  out.append(what);
  out.append(".");
  put_recovery(out, facts, folder);
}

bool ends_without_a_box(const platform::SessionEnd& end) {
  return end.cause == platform::SessionEndCause::SystemEnding || end.cause == platform::SessionEndCause::StopRequested;
}

// ---- Room set aside for telling a failure: one for the failed run (the
// main thread, after the window), one for the endings (end_session lets
// one run), so that neither waits for the other.

struct TellingRoom {
  SetAsideText title, error, message;
  void set_aside() {
    title.set_aside(256);
    error.set_aside(4 << 10);
    message.set_aside(16 << 10);
  }
  void clear() noexcept {
    title.clear();
    error.clear();
    message.clear();
  }
};

TellingRoom& failed_run_room() {
  static TellingRoom* room = new TellingRoom;  // never destroyed: an ending may come during exit
  return *room;
}
TellingRoom& ending_room() {
  static TellingRoom* room = new TellingRoom;
  return *room;
}

using LogPlace = StartupLogPlace;

std::optional<LogPlace> log_place_of(StartupPlatform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return std::nullopt;
  LogPlace place;
  place.file = *dir / STARTUP_LOG_NAME;
  place.folder_text = lossy_utf8(platform::path_utf8(*dir));
  place.file_text = lossy_utf8(platform::path_utf8(place.file));
  place.folder = std::move(*dir);
  return place;
}

// The log's place: the one prepared, else made now (none when memory does
// not allow it). `made` holds what was made.
const LogPlace* log_place(StartupPlatform& platform, std::optional<LogPlace>& made) noexcept {
  if (platform.log_prepared) return platform.prepared_log ? &*platform.prepared_log : nullptr;
  try {
    made = log_place_of(platform);
  } catch (...) {
    made.reset();
  }
  return made ? &*made : nullptr;
}

void log_failure(bool after_first_frame, RendererChoice renderer, std::string_view error) noexcept {
  try {
    if (auto log = spdlog::get("corvane")) {
      if (after_first_frame) {
        log->error("Arrêt sur erreur ({}) : {}", renderer_name(renderer.kind), error);
      } else {
        log->error("Échec du démarrage ({}) : {}", renderer_name(renderer.kind), error);
      }
      log->flush();
    }
  } catch (...) {
    // The box and the start-up log say it.
  }
}

// The start-up error log, then the box (which writes its text to standard
// error first). The box names the log only when it was written.
void tell_failure(StartupPlatform& platform, TellingRoom& room, const LogPlace* place) noexcept {
  if (place) {
    std::error_code ec;
    try {
      std::filesystem::create_directories(place->folder, ec);
    } catch (...) {
      // Memory too short to walk the parents: the folder alone, which
      // needs none; the file may be written all the same.
      try {
        std::filesystem::create_directory(place->folder, ec);
      } catch (...) {
      }
    }
    const std::size_t said = room.message.size();
    room.message.append("\n");
    const bool logged = platform::write_file_in_place(place->file, room.message.view());
    room.message.cut_to(said);
    if (logged) {
      room.message.append("\n\n");
      room.message.append(log_path_label_text());
      room.message.append("\n");
      room.message.append(place->file_text);
    }
  }
  try {
    platform.show_error_box(room.title.str(), room.message.str());
  } catch (...) {
    // Said on standard error by the box before it failed, and in the log.
  }
}

// CORVANE_FALLBACK; present when it cannot be read (memory short): no
// copy is started then.
bool fallback_present(StartupPlatform& platform) noexcept {
  try {
    return platform.env_present("CORVANE_FALLBACK");
  } catch (...) {
    return true;
  }
}

// Standard error, allocating nothing.
void write_to_stderr(std::string_view text) noexcept {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fputc('\n', stderr);
  (void)std::fflush(stderr);
}

}  // namespace

std::string long_failure_message(std::string_view error) {
  std::string out;
  put_long_failure(out, error);
  return out;
}

std::string short_failure_message(std::string_view error, bool memory_ran_out) {
  std::string out;
  put_short_failure(out, error, memory_ran_out);
  return out;
}

std::string out_of_memory_error() { return std::string(out_of_memory_text()); }

std::string not_enough_memory_reason() { return std::string(not_enough_memory_text()); }

std::string not_responding_reason() { return std::string(not_responding_text()); }

std::string failure_box_title() { return std::string(failure_box_title_text()); }

std::string log_path_label() { return std::string(log_path_label_text()); }

std::string session_failure_message(std::string_view error, const RunFailureFacts& facts, bool memory_ran_out) {
  std::string out;
  put_session_failure(out, error, facts, memory_ran_out, {});
  return out;
}

std::string session_failure_box_title() { return std::string(session_failure_box_title_text()); }

std::string session_end_error(const platform::SessionEnd& end) {
  std::string out;
  put_session_end_error(out, end);
  return out;
}

std::string session_stop_message(const platform::SessionEnd& end, const RunFailureFacts& facts) {
  std::string what;
  put_session_end_error(what, end);
  std::string out;
  put_stop_message(out, what, facts, {});
  return out;
}

void prepare_failure_telling(StartupPlatform& platform) {
  failed_run_room().set_aside();
  ending_room().set_aside();
  platform.prepared_log = log_place_of(platform);
  platform.log_prepared = true;
}

int run_guarded(StartupPlatform& platform, const std::vector<std::string>& args, RendererChoice renderer) {
  TellingRoom& room = failed_run_room();
  room.clear();
  bool memory_ran_out = false;
  try {
    Status run = platform.run_window();
    if (run) return 0;
    room.error.append(run.error());
  } catch (const std::bad_alloc&) {
    memory_ran_out = true;
  } catch (const std::exception& e) {
    room.error.append(*e.what() ? std::string_view(e.what()) : std::string_view(NO_MESSAGE_FAULT));
  } catch (...) {
    room.error.append(NO_MESSAGE_FAULT);
  }
  // What follows (the message, the log, the box) needs memory a fault may
  // have left short.
  release_memory_reserve();
  if (memory_ran_out) room.error.append(out_of_memory_text());

  const RunFailureFacts& facts = platform.failure_facts();
  log_failure(facts.after_first_frame, renderer, room.error.view());
  std::optional<LogPlace> made;
  const LogPlace* place = log_place(platform, made);

  if (facts.after_first_frame) {
    room.title.append(session_failure_box_title_text());
    put_session_failure(room.message, room.error.view(), facts, memory_ran_out,
                        place ? std::string_view(place->folder_text) : std::string_view());
  } else if (relaunch_allowed(renderer.forced, fallback_present(platform))) {
    try {
      auto exe = platform.current_executable();
      if (exe) {
        const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
        auto copy = platform.run_copy(
            *exe, rest, {{"CORVANE_RENDERER", std::string(GPU_RENDERER_WORD)}, {"CORVANE_FALLBACK", "1"}});
        if (copy && copy->stop_passed_on) {
          // The session ends around the copy, which has written its work and
          // said where: nothing failed that this process should tell.
          platform.end_as_copy(*copy);
          return copy->exit_code;
        }
        if (copy && copy->exit_code == 0) return 0;
        if (copy && (copy->stopped || copy->window_started)) {
          // The copy was told to stop by a signal of its own (and said what
          // became of its work), or its window had started (and it told how
          // it ended itself): nothing failed to start. This process ends as
          // the copy did.
          platform.end_as_copy(*copy);
          return copy->exit_code;
        }
      }
    } catch (...) {
      // No copy could be started: the long message says so.
    }
    room.title.append(failure_box_title_text());
    put_long_failure(room.message, room.error.view());
  } else {
    room.title.append(failure_box_title_text());
    put_short_failure(room.message, room.error.view(), memory_ran_out);
  }
  tell_failure(platform, room, place);
  return 1;
}

void tell_session_end(StartupPlatform& platform, const platform::SessionEnd& end, RendererChoice renderer) noexcept {
  release_memory_reserve();
  (void)platform::run_session_rescue();
  const RunFailureFacts& facts = platform.failure_facts();
  TellingRoom& room = ending_room();
  room.clear();
  put_session_end_error(room.error, end);
  std::optional<LogPlace> made;
  const LogPlace* place = log_place(platform, made);
  const std::string_view folder = place ? std::string_view(place->folder_text) : std::string_view();
  if (ends_without_a_box(end)) {
    put_stop_message(room.message, room.error.view(), facts, folder);
    write_to_stderr(room.message.view());
    try {
      if (auto log = spdlog::get("corvane")) {
        log->warn("{}", room.message.view());
        log->flush();
      }
    } catch (...) {
      // Said on standard error.
    }
    return;
  }
  const bool memory_ran_out = end.cause == platform::SessionEndCause::OutOfMemory;
  log_failure(facts.after_first_frame, renderer, room.error.view());
  if (facts.after_first_frame) {
    room.title.append(session_failure_box_title_text());
    put_session_failure(room.message, room.error.view(), facts, memory_ran_out, folder);
  } else {
    room.title.append(failure_box_title_text());
    put_short_failure(room.message, room.error.view(), memory_ran_out);
  }
  tell_failure(platform, room, place);
}

SystemStartupPlatform::SystemStartupPlatform(platform::ShellOptions options, std::vector<std::string> args,
                                             platform::AppCreator create, std::shared_ptr<const RunFailureFacts> facts)
    : options_(std::move(options)), args_(std::move(args)), create_(std::move(create)), facts_(std::move(facts)) {}

const RunFailureFacts& SystemStartupPlatform::failure_facts() {
  static const RunFailureFacts none;
  return facts_ ? *facts_ : none;
}

Status SystemStartupPlatform::run_window() { return platform::run_shell(options_, args_, create_); }

bool SystemStartupPlatform::env_present(const char* name) { return platform::getenv_text(name).has_value(); }

Result<std::filesystem::path> SystemStartupPlatform::current_executable() { return platform::current_executable(); }

Result<platform::ProcessOutcome> SystemStartupPlatform::run_copy(const std::filesystem::path& exe,
                                                                 const std::vector<std::string>& args,
                                                                 const std::map<std::string, std::string>& overrides) {
  const std::vector<std::string> env = platform::environment_with(platform::current_environment(), overrides);
  platform::ProcessOptions options;
  options.environment = &env;
  options.passes_stops_on = true;
  return platform::run_process(platform::path_utf8(exe), args, options);
}

void SystemStartupPlatform::end_as_copy(const platform::ProcessOutcome& copy) {
  try {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  } catch (...) {
    // What was logged before stays unflushed.
  }
  platform::end_as(copy);
}

std::optional<std::filesystem::path> SystemStartupPlatform::app_data_dir() { return platform::app_data_dir(); }

void SystemStartupPlatform::show_error_box(const std::string& title, const std::string& message) {
  platform::show_error_box(title, message);
}

}  // namespace corvane
