/*
 * Windows implementation of the test system helpers. It converts UTF-8 to UTF-16 for every system
 * call and keeps the system and C runtime environments in step. It creates numbered temporary
 * folders, builds a command line that the child's runtime splits back into the same arguments, and
 * resolves stack frames to function entries through the unwind tables.
 */
#include "support/system.h"

#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <stdexcept>

#include "core/utf8.h"

namespace corvane::test {

namespace {

std::wstring wide(const std::string& s) {
  // wchar_t is 16 bits on Windows, so the UTF-16 units copy one to one.
  const std::u16string u = utf16_from_utf8(s);
  return std::wstring(u.begin(), u.end());
}

// One argument of a command line as the child's C runtime splits it again.
std::wstring quoted(const std::string& arg) {
  const std::wstring a = wide(arg);
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count literally unless a quote follows them: then they are doubled and one more
    // escapes the quote, so a\"b is written as a\\\"b.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring n = wide(name);
  // A zero size means "unset" only when the error is ERROR_ENVVAR_NOT_FOUND, and any other zero is
  // read as an empty value. The error is therefore cleared first, so a stale code cannot be
  // mistaken for it.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  // The first call's size includes the terminating null, while the second call returns the length
  // without it, so the resize drops the null.
  value.resize(GetEnvironmentVariableW(n.c_str(), value.data(), size));
  return utf8_from_utf16(std::u16string(value.begin(), value.end()));
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  // The system's copy, which the program reads and children inherit; then the
  // C library's copy (which cannot hold an empty value: it drops the name).
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
  _wputenv((wide(name) + L"=" + (value ? wide(*value) : std::wstring())).c_str());
  // Sets the empty value again in the system's copy after _wputenv dropped the name.
  if (value && value->empty()) SetEnvironmentVariableW(wide(name).c_str(), L"");
}

std::filesystem::path make_temp_folder() {
  // The counter is shared by all calls and atomic, so concurrent callers get different names. A
  // name that already exists is skipped; any other failure ends the search.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path dir =
        base / ("corvane-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no temporary folder");
}

unsigned long process_id() { return GetCurrentProcessId(); }

std::optional<int> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::wstring command;
  // CreateProcessW may write into the command buffer, hence the non-const data(). With no
  // application name, the first token names the program.
  for (const std::string& a : argv) command += (command.empty() ? L"" : L" ") + quoted(a);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return std::nullopt;
  }
  // Only the process handle is needed to wait for the child and read its exit code.
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

std::string failure_text(FileFailure failure) {
  DWORD code = ERROR_ACCESS_DENIED;  // a folder or a read-only file as the target
  if (failure == FileFailure::MissingFile) code = ERROR_FILE_NOT_FOUND;
  if (failure == FileFailure::MissingFolder) code = ERROR_PATH_NOT_FOUND;
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

bool reference_tools_expected() { return false; }

std::size_t call_stack_functions(const void** out, std::size_t room) noexcept {
  constexpr USHORT kFrames = 62;  // what every version of the call takes
  void* frames[kFrames];
  // Capture starts at this function's own frame, as the header promises.
  const USHORT captured = RtlCaptureStackBackTrace(0, kFrames, frames, nullptr);
  std::size_t count = 0;
  for (USHORT i = 0; i < captured && count < room; ++i) {
    // The function whose unwinding entry covers the return address.
    DWORD64 image = 0;
    // Subtracting 1 moves from the return address into the calling instruction, so a call placed
    // last in a function is still found inside that function.
    const DWORD64 pc = reinterpret_cast<DWORD64>(frames[i]) - 1;
    const PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &image, nullptr);
    // Image base plus BeginAddress gives the function's entry; a frame without an unwind entry
    // gives null.
    out[count++] = entry ? reinterpret_cast<const void*>(image + entry->BeginAddress) : nullptr;
  }
  return count;
}

}  // namespace corvane::test
