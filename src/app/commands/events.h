#pragma once
// The platform event queue: file dialogs and file writes hand their outcome
// to the frame loop, which applies it to the application state in the next
// frame. The queue and the stored repaint context are process-wide, each
// behind its own mutex.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/dialogs.h"
#include "app/shell/status_line.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;
using platform::FileFilter;

enum class FileAction : std::uint8_t {
  OpenProject = 0,
  SaveProject = 1,
  ImportCad = 2,
  ExportIges = 3,
  ExportStep = 4,
  ExportNastran = 5,
  ExportParaview = 6,
  ExportReport = 7,
  ExportGif = 8,
  ExportAvi = 9,
};

enum class PlatformEventKind : std::uint8_t { FileRead = 0, SavePathChosen = 1, Written = 2, Error = 3 };

struct PlatformEvent {
  PlatformEventKind kind = PlatformEventKind::Error;
  FileAction action = FileAction::OpenProject;  // not read for Error
  std::string path;     // the file's path as text; for Error the message
  std::string payload;  // FileRead: the file's content; Written: the status message
  // A Written record: the stamp of the status line as it was when the file
  // was written (StatusLine::stamp; none when the writer did not say).
  // Taken in, the record tells its status only when the line has not been
  // set since — whatever the words it was set to: a command run between the
  // write and its record (in the rest of that frame, or in the next before
  // the record's turn) keeps the status it set, even when that reads as the
  // one before it. Without it, the status line of the frame in which the
  // record was first due stands for it.
  std::optional<std::uint64_t> status_when_written;
  // A Written record that could not be taken in and waits for the next
  // frame: the message of the error window as its failure left it (a hash),
  // withdrawn when it is still the one shown.
  struct Deferred {
    std::optional<std::size_t> error;
    bool operator==(const Deferred&) const = default;
  };
  std::optional<Deferred> deferred;
  bool operator==(const PlatformEvent&) const = default;
};

// The hash of a text of the error window that a deferred record keeps.
std::size_t status_hash(std::string_view status) noexcept;
// A status line is told by its stamp, never by its words.
std::size_t status_hash(const StatusLine&) = delete;

// An event made before the work whose outcome it carries: its room in the
// queue is taken when it is made, so that handing it over afterwards cannot
// fail (a file written is always recorded).
class ReadyEvent {
 public:
  explicit ReadyEvent(PlatformEvent event);  // may throw std::bad_alloc
  PlatformEvent& event() { return node_.front(); }

 private:
  friend void push_platform_event(ReadyEvent&& ready) noexcept;
  std::list<PlatformEvent> node_;
};

// Stores the context through which a push asks for a repaint.
void set_repaint_context(std::shared_ptr<ui::Context> ctx);
// Appends the event, then asks the stored context for a repaint. Never
// fails.
void push_platform_event(ReadyEvent&& ready) noexcept;
// The same for an event made now: when even its room cannot be made, nothing
// is queued and std::bad_alloc reaches the caller, whose action then fails
// and says so.
void push_platform_event(PlatformEvent event);
// Removes and returns every queued event in push order.
std::vector<PlatformEvent> take_platform_events();

// Open dialog; a chosen file is read and handed over as FileRead, or Error
// with read_failure_text. Cancel: nothing.
void pick_open_file(FileAction action, const std::vector<FileFilter>& filters);
// Save dialog; a chosen path is handed over as SavePathChosen. Cancel: nothing.
void pick_save_path(FileAction action, const std::string& default_name, const std::vector<FileFilter>& filters,
                    const std::optional<std::string>& start_folder);
// The CAD-import dialog: "CAO (STEP/IGES)".
void pick_cad_file();

// What the user is told when the file chosen for a command (Open, the CAD
// import) cannot be read, in the interface language: the command, the file
// and why — "Ouverture impossible : {path} n'existe pas." / "Cannot open:
// {path} does not exist.", or for any other reason "… ne peut pas être lu
// ({the system's text})." / "… cannot be read (…).".
std::string read_failure_text(FileAction action, std::string_view path, const platform::ReadFailure& failure);

// The frame loop's step: takes the whole queue once and applies each event,
// each as a user action of its own. The record of a file written (and an
// error to show) that fails half-way goes back to the front of the queue,
// with the events after it, for the next frame: it is never lost.
void handle_platform_events(CorvaneApp& app);

// A path as UTF-8 text; invalid sequences become U+FFFD.
std::string path_text(const std::filesystem::path& path);

namespace testing {
// Marks the context's mutex as failed, as if a fault had unwound through
// it; `false` repairs it.
void set_context_failed(bool failed);
}  // namespace testing

}  // namespace corvane
