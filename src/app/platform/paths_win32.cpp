/*
 * Windows versions of the same helpers. Text is UTF-8 at the interface and converted to UTF-16
 * through wide and narrow at each system call. The File guard closes its handle on every return
 * path, and close can be called early to find out whether closing succeeded.
 * write_file_atomic_pieces streams producer pieces into a per-process temporary beside the target,
 * flushes it, and moves it over the target with a write-through replace. Errors are reported as
 * system messages.
 */
#include "app/platform/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "app/platform/text_win32.h"

namespace corvane::platform {

namespace {

// Closes a file handle when it goes.
struct File {
  // INVALID_HANDLE_VALUE means there is nothing to close, so a second close returns true.
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit File(HANDLE handle) : h(handle) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }
  bool close() {
    if (h == INVALID_HANDLE_VALUE) return true;
    const bool ok = CloseHandle(h) != 0;
    h = INVALID_HANDLE_VALUE;
    return ok;
  }
};

}  // namespace

std::optional<std::string> getenv_text(const char* name) {
  const std::wstring wide_name = wide(name);
  // The size with the closing NUL; 0 with ERROR_ENVVAR_NOT_FOUND when unset
  // (an empty value gives 1).
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // A zero size with any other error yields an empty string rather than nullopt.
    return std::string();
  }
  std::wstring value(size, L'\0');
  // On success, n is the length without the NUL. For "abc", the first call returns 4, this call
  // returns 3, and the value is cut to 3. If the value grew meanwhile, n is the larger required
  // size and the loop retries with that buffer.
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // grew meanwhile
  }
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide(text)); }

std::string path_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// There is no XDG or HOME fallback here; the shell's LocalAppData folder is used when the variable
// is unset or empty.
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env) {
  if (auto v = env("LOCALAPPDATA"); v && !v->empty()) return path_from_utf8(*v) / "Corvane";
  wchar_t* folder = nullptr;
  std::optional<std::filesystem::path> out;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK && folder) {
    out = std::filesystem::path(folder) / L"Corvane";
  }
  // Runs whether or not the lookup succeeded; CoTaskMemFree accepts a null pointer.
  CoTaskMemFree(folder);
  return out;
}

Status write_file_atomic_pieces(const std::filesystem::path& path,
                                const std::function<Status(const PieceSink&)>& produce) {
  // The move below would fail on a read-only file anyway; a directory is
  // refused before anything is created beside it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A directory and a read-only file are both reported as access denied.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(system_message(ERROR_ACCESS_DENIED));
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail(system_message(ERROR_ACCESS_DENIED));
  }
  std::wstring tmp = path.native() + L".tmp-" + std::to_wstring(GetCurrentProcessId());
  // A share mode of 0 keeps any other handle from opening the temporary while it is written.
  File file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.h == INVALID_HANDLE_VALUE) return fail(last_error_message());
  // The caller's error is read, for example through GetLastError() in the argument, before the
  // handle is closed, so close cannot overwrite it. The handle is closed before deleting the
  // temporary.
  auto give_up = [&](DWORD error) -> Status {
    file.close();
    DeleteFileW(tmp.c_str());
    return fail(system_message(error));
  };
  DWORD write_error = ERROR_SUCCESS;
  const PieceSink put = [&](std::string_view piece) {
    std::size_t done = 0;
    while (write_error == ERROR_SUCCESS && done < piece.size()) {
      // Each chunk is at most 1 GiB so its size fits a DWORD. The bytes reported written are
      // counted even when WriteFile fails.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(piece.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file.h, piece.data() + done, chunk, &written, nullptr)) write_error = GetLastError();
      done += written;
    }
    return write_error == ERROR_SUCCESS;
  };
  Status produced;
  try {
    produced = produce(put);
  } catch (...) {
    file.close();
    DeleteFileW(tmp.c_str());
    throw;
  }
  // A write error takes precedence over the producer's own status.
  if (write_error != ERROR_SUCCESS) return give_up(write_error);
  if (!produced) {
    file.close();
    DeleteFileW(tmp.c_str());
    return produced;
  }
  if (!FlushFileBuffers(file.h)) return give_up(GetLastError());
  // The handle is closed, and its result checked, before the temporary is moved.
  if (!file.close()) return give_up(GetLastError());
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
  if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return give_up(GetLastError());
  }
  return {};
}

bool write_file_in_place(const std::filesystem::path& path, std::string_view text) noexcept {
  // Other handles may read the file while it is written. Writing goes in chunks of 1 MiB, and a
  // write of zero bytes ends the loop instead of repeating.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, text.data() + done, chunk, &written, nullptr) || written == 0) break;
    done += written;
  }
  return CloseHandle(h) != 0 && done == text.size();
}

Result<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing file or missing directory sets the first field to true.
    return fail(ReadFailure{error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND, system_message(error)});
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) return fail(ReadFailure{false, last_error_message()});
    // ReadFile reports zero bytes only at end of file.
    if (got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

}  // namespace corvane::platform
