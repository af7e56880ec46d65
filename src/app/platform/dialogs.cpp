/*
 * Keeps the process-wide FileDialogs behind a mutex, created on first use by system_file_dialogs
 * unless set_file_dialogs installed another. It also implements ScriptedDialogs, which records
 * each request and answers from its queue.
 */
#include "app/platform/dialogs.h"

#include <mutex>

namespace corvane::platform {

namespace {

std::mutex g_dialogs_mutex;
std::shared_ptr<FileDialogs> g_dialogs;

}  // namespace

// The request is recorded before answering, so a cancelled call is also seen; answers come in
// queue order, and an empty queue cancels.
std::optional<std::filesystem::path> ScriptedDialogs::open_file(const std::vector<FileFilter>& filters) {
  requests.push_back({false, {}, filters, std::nullopt});
  if (answers.empty()) return std::nullopt;
  auto a = answers.front();
  answers.pop_front();
  return a;
}

std::optional<std::filesystem::path> ScriptedDialogs::save_file(const std::string& default_name,
                                                                const std::vector<FileFilter>& filters,
                                                                const std::optional<std::string>& start_folder) {
  requests.push_back({true, default_name, filters, start_folder});
  if (answers.empty()) return std::nullopt;
  auto a = answers.front();
  answers.pop_front();
  return a;
}

std::shared_ptr<FileDialogs> file_dialogs() {
  std::lock_guard lock(g_dialogs_mutex);
  // Created lazily under the lock; after set_file_dialogs(nullptr), the next call creates the
  // system dialogs again.
  if (!g_dialogs) g_dialogs = system_file_dialogs();
  return g_dialogs;
}

void set_file_dialogs(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(g_dialogs_mutex);
  g_dialogs = std::move(dialogs);
}

}  // namespace corvane::platform
