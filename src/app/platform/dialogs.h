#pragma once
// Native dialogs: the file-open and file-save dialogs and the error message
// box, and opening a file or a link with the system's default program. On
// Linux zenity (started with an argument vector) and xdg-open; on Windows
// the common item dialogs, MessageBoxW and ShellExecuteW. Tests substitute
// the dialogs.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/paths.h"

namespace corvane::platform {

// One entry of a dialog's type list; extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  FileFilter(std::string n, std::vector<std::string> exts) : name(std::move(n)), extensions(std::move(exts)) {}
  bool operator==(const FileFilter&) const = default;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file; none when cancelled.
  virtual std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) = 0;
  // The chosen path; none when cancelled. An empty start folder counts as none.
  virtual std::optional<std::filesystem::path> save_file(const std::string& default_name,
                                                         const std::vector<FileFilter>& filters,
                                                         const std::optional<std::string>& start_folder) = 0;
};

// Answers from a script, recording what was asked.
class ScriptedDialogs final : public FileDialogs {
 public:
  struct Request {
    bool save = false;
    std::string default_name;
    std::vector<FileFilter> filters;
    std::optional<std::string> start_folder;
  };
  std::deque<std::optional<std::filesystem::path>> answers;  // none = cancel; an empty script cancels
  std::vector<Request> requests;

  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::string& default_name,
                                                 const std::vector<FileFilter>& filters,
                                                 const std::optional<std::string>& start_folder) override;
};

// The system's dialogs.
std::shared_ptr<FileDialogs> system_file_dialogs();

// The dialogs in use (the system's unless replaced).
std::shared_ptr<FileDialogs> file_dialogs();
void set_file_dialogs(std::shared_ptr<FileDialogs> dialogs);

// Modal error box with one OK button; the message also goes to stderr.
void show_error_box(const std::string& title, const std::string& message);

// Opens a written file with the system's default program, detached.
Status open_with_default_program(const std::filesystem::path& path);

// Opens a link in the system's browser, detached.
Status open_url(std::string_view url);

// What opens a written file: open_with_default_program, or a stand-in.
using FileOpener = std::function<Status(const std::filesystem::path&)>;

}  // namespace corvane::platform
