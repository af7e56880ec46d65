#pragma once
// What the tests need of the operating system, one implementation per
// system (system_linux.cpp, system_win32.cpp): environment variables,
// temporary folders, the process number and running a helper program.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// The value of an environment variable of this process; none when unset.
std::optional<std::string> environment_variable(const std::string& name);

// Sets (a value, also an empty one) or removes (none) an environment
// variable of this process, for the C library and the system alike.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// A new, empty folder in the system's temporary folder.
std::filesystem::path make_temp_folder();

// This process's number.
unsigned long process_id();

// Runs a program found on PATH with `argv` (program name first) and waits
// for it; its exit code, none when it could not be started.
std::optional<int> run_program(const std::vector<std::string>& argv);

// The system's message for the failures that the file tests provoke.
enum class FileFailure {
  MissingFile,    // reading a file that does not exist
  MissingFolder,  // writing into a folder that does not exist
  Folder,         // writing over a folder
  ReadOnly,       // writing over a read-only file
};
std::string failure_text(FileFailure failure);

// Whether the Linux tools that some tests compare with (xmllint,
// rsvg-convert) belong to the test environment: on Linux the install script
// installs them and a missing one fails its test; Windows has none of them,
// and those comparisons are skipped.
bool reference_tools_expected();

// The entry addresses of the functions on this thread's call stack, innermost
// first (the caller's own among them), at most `room`, written to `out`;
// how many were. A frame whose function is not known gives null. Allocates
// nothing, so that it can run inside operator new.
std::size_t call_stack_functions(const void** out, std::size_t room) noexcept;

}  // namespace corvane::test
