/*
 * Implements the Linux file dialogs and the error box by running zenity with argument vectors
 * built here, and opens files and links through a detached xdg-open. A selection runs zenity while
 * the frame is held. A zero exit with a non-empty output becomes a path; a non-zero exit or a
 * failure to start yields none.
 */
#include "app/platform/dialogs_linux.h"

#include <cstdio>

#include <spdlog/spdlog.h>

#include "app/platform/process.h"
#include "app/platform/session_end.h"

namespace corvane::platform {

namespace {

// Both calls build zenity's arguments and hand them to run_zenity_selection.
class ZenityDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::string& default_name,
                                                 const std::vector<FileFilter>& filters,
                                                 const std::optional<std::string>& start_folder) override;
};

void add_filters(std::vector<std::string>& args, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    std::string arg = "--file-filter=" + f.name + " |";
    for (const std::string& e : f.extensions) arg += " *." + e;
    args.push_back(std::move(arg));
  }
}

// Runs zenity; the chosen path from its output, none on cancel or failure.
// The frame waits for it: an ending meanwhile writes the application as it
// stands and ends zenity.
std::optional<std::filesystem::path> run_zenity_selection(const std::vector<std::string>& args) {
  ProcessOptions options;
  options.capture_output = true;
  options.ends_with_session = true;
  // The HeldFrame lives only while zenity runs and is released before the outcome is examined.
  auto outcome = [&] {
    const HeldFrame held;
    return run_process("zenity", args, options);
  }();
  // A failure to start zenity is logged and then treated like a cancel.
  if (!outcome) {
    if (auto log = spdlog::get("corvane")) log->error("Dialogue de fichier indisponible : {}", outcome.error());
    return std::nullopt;
  }
  // Any non-zero exit, zenity's cancel included, gives none.
  if (outcome->exit_code != 0) return std::nullopt;
  // Trailing line breaks are stripped from the output; an output made only of line breaks gives
  // none.
  std::string path = outcome->output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty()) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace

std::vector<std::string> zenity_open_args(const std::vector<FileFilter>& filters) {
  std::vector<std::string> args{"--file-selection"};
  add_filters(args, filters);
  return args;
}

std::vector<std::string> zenity_save_args(const std::string& default_name, const std::vector<FileFilter>& filters,
                                          const std::optional<std::string>& start_folder) {
  std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite"};
  std::filesystem::path name = default_name;
  // With start folder "/tmp" and name "a.csv", the result is "--filename=/tmp/a.csv"; an empty or
  // absent folder leaves the bare name.
  if (start_folder && !start_folder->empty()) name = std::filesystem::path(*start_folder) / default_name;
  args.push_back("--filename=" + name.string());
  add_filters(args, filters);
  return args;
}

std::vector<std::string> zenity_error_args(const std::string& title, const std::string& message) {
  // --no-markup shows the message as plain text, so characters such as < or & need no escaping.
  return {"--error", "--no-markup", "--title=" + title, "--text=" + message};
}

std::optional<std::filesystem::path> ZenityDialogs::open_file(const std::vector<FileFilter>& filters) {
  return run_zenity_selection(zenity_open_args(filters));
}

std::optional<std::filesystem::path> ZenityDialogs::save_file(const std::string& default_name,
                                                              const std::vector<FileFilter>& filters,
                                                              const std::optional<std::string>& start_folder) {
  return run_zenity_selection(zenity_save_args(default_name, filters, start_folder));
}

std::shared_ptr<FileDialogs> system_file_dialogs() { return std::make_shared<ZenityDialogs>(); }

bool has_display(const EnvLookup& env) {
  // A variable that is set to an empty value counts as unset.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    auto v = env(name);
    if (v && !v->empty()) return true;
  }
  return false;
}

void show_error_box(const std::string& title, const std::string& message) {
  // The message reaches stderr before the display check, so it is kept even when no box can be
  // shown.
  std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), message.c_str());
  std::fflush(stderr);
  if (!has_display()) return;
  auto outcome = run_process("zenity", zenity_error_args(title, message));
  // A failure to start zenity is only printed to stderr.
  if (!outcome) std::fprintf(stderr, "%s\n", outcome.error().c_str());
}

Status open_with_default_program(const std::filesystem::path& path) {
  // xdg-open is started detached, so the program does not wait for the default application.
  return spawn_detached("xdg-open", {path.string()});
}

Status open_url(std::string_view url) { return spawn_detached("xdg-open", {std::string(url)}); }

}  // namespace corvane::platform
