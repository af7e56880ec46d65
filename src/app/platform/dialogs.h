#pragma once
// Native dialogs: the file-open and file-save dialogs and the error message
// box (zenity, started with an argument vector), and opening a file with the
// default program (xdg-open). Tests substitute the dialogs.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

class ZenityDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::string& default_name,
                                                 const std::vector<FileFilter>& filters,
                                                 const std::optional<std::string>& start_folder) override;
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

// The dialogs in use (zenity unless replaced).
std::shared_ptr<FileDialogs> file_dialogs();
void set_file_dialogs(std::shared_ptr<FileDialogs> dialogs);

// zenity's argument vectors.
std::vector<std::string> zenity_open_args(const std::vector<FileFilter>& filters);
std::vector<std::string> zenity_save_args(const std::string& default_name, const std::vector<FileFilter>& filters,
                                          const std::optional<std::string>& start_folder);
std::vector<std::string> zenity_error_args(const std::string& title, const std::string& message);

// Whether a graphical display is reachable by name (DISPLAY or WAYLAND_DISPLAY set).
bool has_display(const EnvLookup& env = getenv_text);

// Modal error box with one OK button; the message also goes to stderr. No box
// without a display.
void show_error_box(const std::string& title, const std::string& message);

// Opens a written file with the system's default program, detached.
Status open_with_default_program(const std::filesystem::path& path);

// What opens a written file: open_with_default_program, or a stand-in.
using FileOpener = std::function<Status(const std::filesystem::path&)>;

}  // namespace corvane::platform
