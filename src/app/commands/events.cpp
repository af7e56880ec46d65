#include "app/commands/events.h"

#include <mutex>

#include "app/commands/action_guard.h"
#include "app/commands/capture.h"
#include "app/commands/exports.h"
#include "app/commands/import_driver.h"
#include "app/commands/project.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/utf8.h"

namespace corvane {

namespace {

// A mutex with a failure mark: set when a fault unwinds through a critical
// section; from then on the guarded data is no longer trusted.
struct Guarded {
  std::mutex mutex;
  bool failed = false;
};

Guarded g_queue_guard;
std::vector<PlatformEvent> g_queue;
Guarded g_context_guard;
std::shared_ptr<ui::Context> g_context;

void request_repaint() {
  std::shared_ptr<ui::Context> ctx;
  {
    std::lock_guard lock(g_context_guard.mutex);
    if (g_context_guard.failed) return;
    ctx = g_context;
  }
  if (ctx) ctx->request_repaint("platform event");
}

}  // namespace

void set_repaint_context(std::shared_ptr<ui::Context> ctx) {
  std::lock_guard lock(g_context_guard.mutex);
  if (g_context_guard.failed) return;
  g_context = std::move(ctx);
}

void push_platform_event(PlatformEvent event) {
  {
    std::lock_guard lock(g_queue_guard.mutex);
    if (!g_queue_guard.failed) {
      try {
        g_queue.push_back(std::move(event));
      } catch (...) {
        g_queue_guard.failed = true;
        throw;
      }
    }
  }
  request_repaint();
}

std::vector<PlatformEvent> take_platform_events() {
  std::lock_guard lock(g_queue_guard.mutex);
  if (g_queue_guard.failed) return {};
  return std::exchange(g_queue, {});
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(platform::path_utf8(path)); }

void pick_open_file(FileAction action, const std::vector<FileFilter>& filters) {
  const auto chosen = platform::file_dialogs()->open_file(filters);
  if (!chosen) return;
  auto bytes = platform::read_file(*chosen);
  if (bytes) {
    push_platform_event({PlatformEventKind::FileRead, action, path_text(*chosen), std::move(*bytes)});
  } else {
    push_platform_event({PlatformEventKind::Error, action, bytes.error(), {}});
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

void handle_platform_events(CorvaneApp& app) {
  for (PlatformEvent& e : take_platform_events()) {
    switch (e.kind) {
      case PlatformEventKind::FileRead:
        if (e.action == FileAction::OpenProject) {
          // refuses text that is not UTF-8
          run_user_action(app, UserAction::OpenProject, [&] { replace_project(app, e.path, e.payload); });
        } else if (e.action == FileAction::ImportCad) {
          run_user_action(app, UserAction::CadImport, [&] { import_cad(app, e.path, e.payload); });
        }
        break;
      case PlatformEventKind::SavePathChosen:
        run_user_action(app, UserAction::Export, [&] {
          switch (e.action) {
            case FileAction::ExportIges:
            case FileAction::ExportStep:
            case FileAction::ExportNastran:
            case FileAction::ExportParaview: run_export_builder(app, e.action, e.path); break;
            case FileAction::ExportReport:
              start_report_capture(app, platform::path_from_utf8(e.path));
              app.status = std::string(tr("Rapport : capture des vues 3D…", "Report: capturing the 3D views…"));
              break;
            case FileAction::ExportGif:
            case FileAction::ExportAvi:
              start_animation_capture(app, platform::path_from_utf8(e.path), e.action == FileAction::ExportGif);
              break;
            default: break;
          }
        });
        break;
      case PlatformEventKind::Written:
        app.status = e.payload;
        if (e.action == FileAction::SaveProject) {
          // A project replaced (New, Open) since it was written keeps its own
          // path; the written model copy is now the saved one.
          const std::optional<ModelStamp> written = std::exchange(app.save_in_flight, std::nullopt);
          if (!written || written->epoch == app.model_epoch) {
            app.project_path = platform::path_from_utf8(e.path);
            if (written) app.saved_stamp = *written;
          }
        } else if (e.action == FileAction::ExportNastran) {
          app.error_text = std::exchange(app.pending_notice, std::nullopt);
        }
        break;
      case PlatformEventKind::Error:
        app.error_text = e.path;
        break;
    }
  }
}

namespace testing {

void set_queue_failed(bool failed) {
  std::lock_guard lock(g_queue_guard.mutex);
  g_queue_guard.failed = failed;
  if (!failed) g_queue.clear();
}

void set_context_failed(bool failed) {
  std::lock_guard lock(g_context_guard.mutex);
  g_context_guard.failed = failed;
}

}  // namespace testing

}  // namespace corvane
