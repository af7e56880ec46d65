#pragma once
// Independent readers of the files the writers make: Debian's Python with
// Pillow for GIF and PNG, ffprobe for AVI. They are run with an argument
// vector; a test whose reader is missing is skipped with a message.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/process.h"

namespace corvane::test {

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kFfprobe = "/usr/bin/ffprobe";

// The environment without variables that would point Debian's Python at
// another installation.
inline std::vector<std::string> oracle_environment() {
  std::vector<std::string> env;
  for (const std::string& entry : platform::current_environment()) {
    if (entry.rfind("PYTHONHOME=", 0) == 0 || entry.rfind("PYTHONPATH=", 0) == 0) continue;
    env.push_back(entry);
  }
  return env;
}

// Standard output of the program, or none when it cannot run or fails.
inline std::optional<std::string> run_oracle(const std::string& program, const std::vector<std::string>& args) {
  const std::vector<std::string> env = oracle_environment();
  platform::ProcessOptions options;
  options.environment = &env;
  options.capture_output = true;
  auto outcome = platform::run_process(program, args, options);
  if (!outcome || outcome->exit_code != 0) return std::nullopt;
  return outcome->output;
}

inline bool pillow_available() {
  return std::filesystem::exists(kPython) && run_oracle(kPython, {"-c", "import PIL.Image"}).has_value();
}

inline bool ffprobe_available() { return std::filesystem::exists(kFfprobe); }

// "key value…" lines into a map from the first word to the rest.
inline std::map<std::string, std::string> keyed_lines(const std::string& text, char separator = ' ') {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto cut = line.find(separator);
    if (cut == std::string::npos) continue;
    out[line.substr(0, cut)] = line.substr(cut + 1);
  }
  return out;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace corvane::test
