#pragma once
// The user's preferences and their file, preferences.json in the application
// data folder: read once at start (any problem gives the defaults) and written
// whole after every change.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model.h"
#include "core/result.h"
#include "framework/theme.h"

namespace corvane {

enum class Language : std::uint8_t { Fr = 0, En = 1 };
enum class LengthUnit : std::uint8_t { Mm = 0, M = 1 };

namespace mesh_rule {
struct Count {
  u32 n = 4;  // elements per segment
  bool operator==(const Count&) const = default;
};
struct Size {
  double mm = 0;  // target element length
  bool operator==(const Size&) const = default;
};
}  // namespace mesh_rule
using MeshRule = std::variant<mesh_rule::Count, mesh_rule::Size>;

struct Preferences {
  Language lang = Language::Fr;
  ui::Settings appearance;
  std::optional<std::string> theme;  // compatibility key of older files; none once read
  LengthUnit length_unit = LengthUnit::Mm;
  std::optional<std::string> default_material;
  MeshRule mesh = mesh_rule::Count{4};
  std::optional<std::string> splash_accepted;
  std::optional<Rgb> unassigned_color;
  bool operator==(const Preferences&) const = default;
};

// The file's path; none when there is no application data folder.
std::optional<std::filesystem::path> preferences_path();

// The record of a file's text; none when anything is wrong with it.
std::optional<Preferences> parse_preferences(std::string_view text);
// The file's text: pretty JSON, two-space indent, no final newline.
std::string serialize_preferences(const Preferences& prefs);

// Never fails: defaults on any problem.
Preferences load_preferences();
// Creates the folder and writes the file; the error text otherwise.
Status save_preferences(const Preferences& prefs);

}  // namespace corvane
