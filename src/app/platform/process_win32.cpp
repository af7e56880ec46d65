#include "app/platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <optional>

#include "app/platform/command_line.h"
#include "app/platform/text_win32.h"
#include "core/solver/linsys.h"

namespace corvane::platform {

namespace {

// Closes a handle when it goes.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(Handle&& other) noexcept : h(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }
  void reset(HANDLE handle = nullptr) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = handle;
  }
  HANDLE release() {
    HANDLE out = h;
    h = nullptr;
    return out;
  }
};

struct Started {
  Handle process;
  Handle job;  // ends the child when this process goes first
  Handle output;
};

// A job that ends its processes when its last handle closes: a child that
// this process waits for does not outlive it (unless it is the program the
// user works in, which runs outside it).
HANDLE make_kill_on_close_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Starts `program` with the command line; `environment` null: inherited.
// With `wait`, the child runs inside a job that ends it with this process.
// The handles of this process that are inheritable go to the child (a start
// notice's end among them).
Result<Started> start(const std::wstring& program, std::wstring command, const std::u16string* environment,
                      bool capture_output, bool wait) {
  Started out;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  Handle write_end;
  if (capture_output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return fail(last_error_message());
    out.output.reset(read);
    write_end.reset(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);  // the child gets the write end only
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  if (wait) out.job.reset(make_kill_on_close_job());
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (capture_output) flags |= CREATE_NO_WINDOW;  // a console program shows no console of its own
  if (out.job.h) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION info{};
  std::wstring env_block;
  if (environment) env_block.assign(environment->begin(), environment->end());
  // The program's own handles (redirected standard streams) go to the child.
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), command.data(), nullptr, nullptr, TRUE, flags,
                      environment ? env_block.data() : nullptr, nullptr, &startup, &info)) {
    return fail(last_error_message());
  }
  out.process.reset(info.hProcess);
  Handle thread(info.hThread);
  if (out.job.h) {
    // Nested jobs need Windows 8; without one the child merely may outlive us.
    if (!AssignProcessToJobObject(out.job.h, info.hProcess)) out.job.reset();
    ResumeThread(info.hThread);
  }
  return out;
}

Result<int> wait_for(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return fail(last_error_message());
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return fail(last_error_message());
  return static_cast<int>(code);
}

// A program given by name is looked up by the system (no application name);
// one with a folder is started from that path.
std::wstring application_name(const std::string& program) {
  return program.find_first_of("\\/") == std::string::npos ? std::wstring() : wide(program);
}

// The start notice between this process and the program it waits for: a
// pipe whose write end, inheritable, goes to the program.
struct StartNotice {
  Handle read, write;
  StartNotice() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) return;
    read.reset(r);
    write.reset(w);
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);  // the program gets the write end only
  }
  // Whether the program wrote its byte; once it has ended.
  bool told() const {
    DWORD available = 0;
    return PeekNamedPipe(read.h, nullptr, 0, nullptr, &available, nullptr) && available > 0;
  }
};

// The notice this program was given (take_start_notice), until it is told.
HANDLE g_start_notice = nullptr;
std::atomic<bool> g_start_told{false};

}  // namespace

// START_NOTICE_VARIABLE, as the system reads it.
constexpr wchar_t kStartNoticeName[] = L"CORVANE_START_NOTICE";

void take_start_notice() noexcept {
  wchar_t value[32] = {};
  const DWORD n = GetEnvironmentVariableW(kStartNoticeName, value, 32);
  if (n == 0) return;
  // Not handed on to the programs this one starts.
  SetEnvironmentVariableW(kStartNoticeName, nullptr);
  if (n >= 32) return;
  unsigned long long number = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (value[i] < L'0' || value[i] > L'9' || number > (1ull << 40)) return;
    number = 10 * number + static_cast<unsigned long long>(value[i] - L'0');
  }
  const HANDLE notice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
  if (number == 0 || GetFileType(notice) != FILE_TYPE_PIPE) return;
  SetHandleInformation(notice, HANDLE_FLAG_INHERIT, 0);
  g_start_notice = notice;
}

void tell_window_started() noexcept {
  if (!g_start_notice || g_start_told.exchange(true)) return;
  const char byte = 1;
  DWORD written = 0;
  (void)WriteFile(g_start_notice, &byte, 1, &written, nullptr);
  CloseHandle(g_start_notice);
}

Result<ProcessOutcome> run_process(const std::string& program, const std::vector<std::string>& args,
                                   const ProcessOptions& options) {
  std::optional<StartNotice> notice;
  if (options.passes_stops_on) notice.emplace();
  const bool notice_given = notice && notice->write.h;
  std::u16string env;
  if (options.environment || notice_given) {
    std::vector<std::string> entries = options.environment ? *options.environment : current_environment();
    if (notice_given) {
      const auto number = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(notice->write.h));
      entries = environment_with(entries, {{START_NOTICE_VARIABLE, std::to_string(number)}});
    }
    env = environment_block(entries);
  }
  // The program the user works in is not ended with this process: the job
  // would end it untold, its unsaved changes lost.
  auto started = start(application_name(program), wide(command_line(program, args)),
                       options.environment || notice_given ? &env : nullptr, options.capture_output,
                       !options.passes_stops_on);
  if (notice) notice->write.reset();  // the program's alone
  if (!started) return fail(started.error());
  ProcessOutcome outcome;
  if (started->output.h) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(started->output.h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      outcome.output.append(buffer, got);
    }
  }
  auto code = wait_for(started->process.h);
  if (!code) return fail(code.error());
  outcome.exit_code = *code;
  if (notice_given) outcome.window_started = notice->told();
  return outcome;
}

// A program this process waits for runs inside a job that ends it when the
// process ends (make_kill_on_close_job): the ending has nothing to add. The
// system's dialogs run inside the process itself.
void end_session_processes() noexcept {}

// A program of the graphical subsystem gets no console control events, and
// nothing can catch its being ended (TerminateProcess): nothing comes here
// to pass on. The copy it waits for has a window of its own, which hears the
// end of the user's session itself, and runs outside the job (run_process).
bool pass_stop_on(int) noexcept { return false; }

void end_as(const ProcessOutcome& outcome) noexcept {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(outcome.exit_code));
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto started = start(application_name(program), wide(command_line(program, args)), nullptr, false, false);
  if (!started) return fail(started.error());
  return {};
}

Result<std::filesystem::path> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail(last_error_message());
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // cut short: a longer path
  }
}

std::vector<std::string> command_line_args(int argc, char** argv) {
  int count = 0;
  wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide_args) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(narrow(wide_args[i]));
  LocalFree(wide_args);
  return out;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return out;
  for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) out.push_back(narrow(p));
  FreeEnvironmentStringsW(block);
  return out;
}

bool same_variable_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 0x80 && y < 0x80 && std::towupper(x) == std::towupper(y))) return false;
  }
  return true;
}

// The Windows heap keeps freed blocks for reuse by itself.
void keep_freed_memory_for_frames() {}

void ensure_passive_openmp_wait(char**) {
  const auto settings = openmp_settings_to_add();
  if (settings.empty()) return;
  const auto exe = current_executable();
  if (!exe) return;
  const std::u16string env = environment_block(environment_with(current_environment(), {settings.begin(), settings.end()}));
  // The very command line this process was given. The copy is the program
  // the user works in: outside the job, so that ending this process (which
  // has no window, so hears nothing of the end of the user's session) never
  // ends the copy untold, its unsaved changes lost; its window hears the end
  // of the session itself.
  auto started = start(exe->native(), GetCommandLineW(), &env, false, false);
  if (!started) return;  // go on with the runtime's own policy
  auto code = wait_for(started->process.h);
  ExitProcess(code ? static_cast<UINT>(*code) : 1u);
}

}  // namespace corvane::platform
