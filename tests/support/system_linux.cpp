/*
 * POSIX implementation of the test system helpers. It reads and writes the C library environment,
 * creates folders with mkdtemp, spawns programs with posix_spawnp and waits for them, takes
 * failure messages from strerror, and walks the call stack with the unwinder.
 */
#include "support/system.h"

#include <spawn.h>
#include <unwind.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Passed to posix_spawnp so that the child inherits this process's current environment, including
// values set through set_environment_variable.
extern char** environ;

namespace corvane::test {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
}

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then holds
  // the new path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::optional<int> run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0] and does not modify the argument strings, which makes
  // the const_cast above harmless.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  // A child killed by a signal reports 128 plus the signal number, so signal 9 gives 137.
  if (!WIFEXITED(status)) return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return WEXITSTATUS(status);
}

std::string failure_text(FileFailure failure) {
  switch (failure) {
    case FileFailure::MissingFile:
    // Both missing cases map to the same ENOENT message.
    case FileFailure::MissingFolder: return std::strerror(ENOENT);
    case FileFailure::Folder: return std::strerror(EISDIR);
    case FileFailure::ReadOnly: return std::strerror(EACCES);
  }
  return {};
}

bool reference_tools_expected() { return true; }

namespace {

struct StackWalk {
  const void** out;
  std::size_t room;
  std::size_t count;
};

// The unwinder calls this once per frame; returning _URC_END_OF_STACK stops the walk when out is
// full or no return address is left.
_Unwind_Reason_Code walk_frame(_Unwind_Context* context, void* arg) {
  StackWalk& walk = *static_cast<StackWalk*>(arg);
  if (walk.count == walk.room) return _URC_END_OF_STACK;
  const _Unwind_Ptr pc = _Unwind_GetIP(context);
  if (pc == 0) return _URC_END_OF_STACK;
  // The function whose unwinding entry covers the return address.
  walk.out[walk.count++] = _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(pc));
  return _URC_NO_REASON;
}

}  // namespace

std::size_t call_stack_functions(const void** out, std::size_t room) noexcept {
  StackWalk walk{out, room, 0};
  // The walk state lives on the stack, so no allocation is needed.
  _Unwind_Backtrace(&walk_frame, &walk);
  return walk.count;
}

}  // namespace corvane::test
