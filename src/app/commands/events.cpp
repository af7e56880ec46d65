#include "app/commands/events.h"

#include <functional>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/commands/capture.h"
#include "app/commands/capture_end.h"
#include "app/commands/exports.h"
#include "app/commands/import_driver.h"
#include "app/commands/project.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/utf8.h"

namespace corvane {

namespace {

// The queue: list nodes, made by whoever makes the event, so that putting
// one in (or back) is a splice, which cannot fail. A fault can no longer
// unwind through its critical sections.
std::mutex g_queue_mutex;
std::list<PlatformEvent> g_queue;

// The repaint context, with a failure mark: set when a fault unwinds through
// its critical section; from then on it is no longer trusted.
struct Guarded {
  std::mutex mutex;
  bool failed = false;
};
Guarded g_context_guard;
std::shared_ptr<ui::Context> g_context;

void request_repaint() noexcept {
  try {
    std::shared_ptr<ui::Context> ctx;
    {
      std::lock_guard lock(g_context_guard.mutex);
      if (g_context_guard.failed) return;
      ctx = g_context;
    }
    if (ctx) ctx->request_repaint("platform event");
  } catch (...) {
    // The next input paints the frame that takes the event.
  }
}

std::list<PlatformEvent> take_queue() noexcept {
  std::list<PlatformEvent> taken;
  std::lock_guard lock(g_queue_mutex);
  taken.splice(taken.end(), g_queue);
  return taken;
}

// Events taken but not handled go back before those pushed since.
void queue_again(std::list<PlatformEvent>& events) noexcept {
  {
    std::lock_guard lock(g_queue_mutex);
    g_queue.splice(g_queue.begin(), events);
  }
  request_repaint();
}

}  // namespace

std::size_t status_hash(std::string_view status) noexcept { return std::hash<std::string_view>{}(status); }

ReadyEvent::ReadyEvent(PlatformEvent event) { node_.push_back(std::move(event)); }

void set_repaint_context(std::shared_ptr<ui::Context> ctx) {
  std::lock_guard lock(g_context_guard.mutex);
  if (g_context_guard.failed) return;
  g_context = std::move(ctx);
}

void push_platform_event(ReadyEvent&& ready) noexcept {
  {
    std::lock_guard lock(g_queue_mutex);
    g_queue.splice(g_queue.end(), ready.node_);
  }
  request_repaint();
}

void push_platform_event(PlatformEvent event) { push_platform_event(ReadyEvent(std::move(event))); }

std::vector<PlatformEvent> take_platform_events() {
  std::list<PlatformEvent> taken = take_queue();
  std::vector<PlatformEvent> events;
  try {
    events.reserve(taken.size());
  } catch (...) {
    queue_again(taken);
    throw;
  }
  for (PlatformEvent& e : taken) events.push_back(std::move(e));
  return events;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(platform::path_utf8(path)); }

std::string read_failure_text(FileAction action, std::string_view path, const platform::ReadFailure& failure) {
  std::string_view command;
  switch (action) {
    case FileAction::OpenProject: command = tr("Ouverture impossible", "Cannot open"); break;
    case FileAction::ImportCad: command = tr("Import CAO impossible", "Cannot import CAD file"); break;
    default: command = tr("Lecture impossible", "Cannot read"); break;
  }
  if (failure.missing) {
    return fmt::format(fmt::runtime(tr("{} : {} n'existe pas.", "{}: {} does not exist.")), command, path);
  }
  // The system's text as it is, but for a closing full stop (Windows ends
  // its messages with one).
  std::string_view reason = failure.reason;
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n' ||
                             reason.back() == '\r')) {
    reason.remove_suffix(1);
  }
  return fmt::format(fmt::runtime(tr("{} : {} ne peut pas être lu ({}).", "{}: {} cannot be read ({}).")), command,
                     path, reason);
}

void pick_open_file(FileAction action, const std::vector<FileFilter>& filters) {
  const auto chosen = platform::file_dialogs()->open_file(filters);
  if (!chosen) return;
  auto bytes = platform::read_whole_file(*chosen);
  if (bytes) {
    push_platform_event({PlatformEventKind::FileRead, action, path_text(*chosen), std::move(*bytes)});
  } else {
    push_platform_event(
        {PlatformEventKind::Error, action, read_failure_text(action, path_text(*chosen), bytes.error()), {}});
  }
}

void pick_save_path(FileAction action, const std::string& default_name, const std::vector<FileFilter>& filters,
                    const std::optional<std::string>& start_folder) {
  const auto chosen = platform::file_dialogs()->save_file(default_name, filters, start_folder);
  if (!chosen) return;
  push_platform_event({PlatformEventKind::SavePathChosen, action, path_text(*chosen), {}});
}

void pick_cad_file() {
  pick_open_file(FileAction::ImportCad, {FileFilter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})});
}

namespace {

// The record of a file written: the status line, and for a project the
// path and the saved mark. What allocates comes first. A record leaves a
// status set since its file was written as it is, and once taken in late
// withdraws the message its failure left.
void record_written(CorvaneApp& app, PlatformEvent& e) {
  std::optional<std::filesystem::path> saved_path;
  const std::optional<ModelStamp> written = app.save_in_flight;
  // A project replaced (New, Open) since it was written keeps its own path;
  // the written model copy is now the saved one.
  const bool record_save = e.action == FileAction::SaveProject && (!written || written->epoch == app.model_epoch);
  if (record_save) saved_path = platform::path_from_utf8(e.path);
  if (!e.status_when_written || app.status.stamp() == *e.status_when_written) app.status = std::move(e.payload);
  if (e.deferred && e.deferred->error && app.error_text && status_hash(*app.error_text) == *e.deferred->error) {
    app.error_text.reset();
  }
  if (e.action == FileAction::SaveProject) {
    app.save_in_flight.reset();
    if (record_save) {
      app.project_path = std::move(saved_path);
      if (written) app.saved_stamp = *written;
    }
  } else if (e.action == FileAction::ExportNastran) {
    app.error_text = std::exchange(app.pending_notice, std::nullopt);
  }
}

// Starts the capture of a report or an animation to the file chosen, as an
// export of its own. A start that fails ends as a capture that stops: the
// error window says the export did not complete, the status line that the
// capture stopped and no file was written (its text made before anything
// of the capture, and kept should the rest of the frame fail).
void start_capture_export(CorvaneApp& app, CaptureKind kind, const std::string& path) noexcept {
  std::string stopped;
  const bool started = run_user_action(app, UserAction::Export, [&] {
    stopped = capture_stopped_status(kind);
    if (kind == CaptureKind::Report) {
      std::string status(tr("Rapport : capture des vues 3D…", "Report: capturing the 3D views…"));
      start_report_capture(app, platform::path_from_utf8(path));
      app.status = std::move(status);
    } else {
      start_animation_capture(app, platform::path_from_utf8(path), kind == CaptureKind::Gif);
    }
  });
  if (started) return;
  if (stopped.empty()) {
    try {
      stopped = capture_stopped_status(kind);  // with what the failed start gave back
    } catch (...) {
      return;  // the error window says the export did not complete
    }
  }
  app.status = std::move(stopped);
  checkpoint_status(app);
}

// One event; false when its record did not complete and it must be handled
// again. A failed file command (open, import, export) is told and done with.
bool handle_event(CorvaneApp& app, PlatformEvent& e) {
  switch (e.kind) {
    case PlatformEventKind::FileRead:
      if (e.action == FileAction::OpenProject) {
        // refuses text that is not UTF-8
        (void)run_user_action(app, UserAction::OpenProject, [&] { replace_project(app, e.path, e.payload); });
      } else if (e.action == FileAction::ImportCad) {
        (void)run_user_action(app, UserAction::CadImport, [&] { import_cad(app, e.path, e.payload); });
      }
      return true;
    case PlatformEventKind::SavePathChosen:
      switch (e.action) {
        case FileAction::ExportReport: start_capture_export(app, CaptureKind::Report, e.path); break;
        case FileAction::ExportGif: start_capture_export(app, CaptureKind::Gif, e.path); break;
        case FileAction::ExportAvi: start_capture_export(app, CaptureKind::Avi, e.path); break;
        default:
          (void)run_user_action(app, UserAction::Export, [&] {
            switch (e.action) {
              case FileAction::ExportIges:
              case FileAction::ExportStep:
              case FileAction::ExportNastran:
              case FileAction::ExportParaview: run_export_builder(app, e.action, e.path); break;
              default: break;
            }
          });
          break;
      }
      return true;
    case PlatformEventKind::Written: {
      if (run_user_action(app, UserAction::Command, [&] { record_written(app, e); })) return true;
      // The status it may replace is the one of the write, else of the frame
      // it was first due in; the message it withdraws, that of its last
      // failure.
      if (!e.status_when_written) e.status_when_written = app.status.stamp();
      e.deferred.emplace();
      if (app.error_text) e.deferred->error = status_hash(*app.error_text);
      return false;
    }
    case PlatformEventKind::Error:
      app.error_text = std::move(e.path);
      return true;
  }
  return true;
}

}  // namespace

void handle_platform_events(CorvaneApp& app) {
  // Only what is queued now: events pushed while these are handled (the
  // outcome of an export started here) wait for the next frame.
  std::list<PlatformEvent> taken = take_queue();
  while (!taken.empty()) {
    if (!handle_event(app, taken.front())) {
      queue_again(taken);
      return;
    }
    taken.pop_front();
  }
}

namespace testing {

void set_context_failed(bool failed) {
  std::lock_guard lock(g_context_guard.mutex);
  g_context_guard.failed = failed;
}

}  // namespace testing

}  // namespace corvane
