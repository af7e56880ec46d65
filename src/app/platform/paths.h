#pragma once
// The application data folder and safe file writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvane::platform {

// Looks an environment variable up; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> getenv_text(const char* name);

// The folder of the preferences and the start-up error log: LOCALAPPDATA when
// set and not empty, else XDG_CONFIG_HOME, else HOME/.config; then "Corvane".
// None when none of them is available.
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env = getenv_text);

// Writes the whole file through a temporary file in the same folder renamed
// over the target, so a failed write leaves the previous file intact. A
// directory and a file without any write permission are refused as targets.
// The error is the operating system's text.
Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status write_file_atomic(const std::filesystem::path& path, std::string_view text);

// Reads the whole file; the error is the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace corvane::platform
