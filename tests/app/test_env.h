#pragma once
// Helpers for tests that touch the environment, the file system and the
// process-wide interface settings.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "app/shell/language.h"

namespace corvane::test {

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1); else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The application data folder pointed at a temporary folder.
class TempAppData {
 public:
  TempAppData() : env_("LOCALAPPDATA", dir_.path().string()) {}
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
