#pragma once
// Helpers for tests that touch the environment, the file system and the
// process-wide interface settings.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "support/system.h"

namespace corvane::test {

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(environment_variable(name)) {
    set_environment_variable(name_, value);
  }
  ~ScopedEnv() { set_environment_variable(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() : path_(make_temp_folder()) {}
  ~TempDir() {
    std::error_code ec;
    // Windows deletes no read-only file: every file is made writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                   ignored);
    }
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The application data folder pointed at a temporary folder.
class TempAppData {
 public:
  TempAppData() : env_("LOCALAPPDATA", platform::path_utf8(dir_.path())) {}
  std::filesystem::path folder() const { return dir_.path() / "Corvane"; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// The interface language for the life of the object (0 French, 1 English).
class ScopedLanguage {
 public:
  explicit ScopedLanguage(std::uint8_t language) : old_(ui_language()) { set_ui_language(language); }
  ~ScopedLanguage() { set_ui_language(old_); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  std::uint8_t old_;
};

// The length display unit for the life of the object (0 mm, 1 m).
class ScopedLengthUnit {
 public:
  explicit ScopedLengthUnit(std::uint8_t unit) : old_(length_display_unit()) { set_length_display_unit(unit); }
  ~ScopedLengthUnit() { set_length_display_unit(old_); }
  ScopedLengthUnit(const ScopedLengthUnit&) = delete;
  ScopedLengthUnit& operator=(const ScopedLengthUnit&) = delete;

 private:
  std::uint8_t old_;
};

}  // namespace corvane::test
