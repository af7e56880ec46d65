/*
 * Reads and writes the preferences file as JSON. Parsing is all or nothing: each reader throws
 * Refused on any mismatch, and parse_preferences turns that, or a JSON error, into none, which
 * load_preferences replaces with defaults. A record may be an object read by key or an array read
 * by position, and an enum may be a string or a single-key object holding null. Writing builds the
 * text by hand in a fixed key order and takes enum names from the same tables the reader uses, so
 * the file reads back.
 */
#include "app/shell/preferences.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/paths.h"
#include "core/project/json_text.h"

namespace corvane {

namespace {

using json = nlohmann::json;

// Any problem while reading: the whole file is refused.
struct Refused : std::runtime_error {
  Refused() : std::runtime_error("preferences refused") {}
};

[[noreturn]] void refuse() { throw Refused(); }

// Reads an enumerator: its name as a string, or an object holding that name
// alone with the value null.
template <class E, std::size_t N>
E read_enum(const json& j, const std::array<std::pair<std::string_view, E>, N>& names) {
  std::string_view name;
  // Both "Night" and {"Night": null} give Theme::Night; {"Night": 1} or a name not in the table is
  // refused.
  if (j.is_string()) {
    name = j.get_ref<const std::string&>();
  } else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) {
    name = j.begin().key();
  } else {
    refuse();
  }
  for (const auto& [n, v] : names) {
    if (n == name) return v;
  }
  refuse();
}

// The first entry of each table is what enum_name writes for a value the table lacks.
constexpr std::array<std::pair<std::string_view, Language>, 2> LANGS{{{"Fr", Language::Fr}, {"En", Language::En}}};
constexpr std::array<std::pair<std::string_view, LengthUnit>, 2> UNITS{{{"Mm", LengthUnit::Mm}, {"M", LengthUnit::M}}};
constexpr std::array<std::pair<std::string_view, ui::Theme>, 6> THEMES{{{"System", ui::Theme::System},
                                                                       {"Paper", ui::Theme::Paper},
                                                                       {"Night", ui::Theme::Night},
                                                                       {"Oscilloscope", ui::Theme::Oscilloscope},
                                                                       {"Lab", ui::Theme::Lab},
                                                                       {"Draft", ui::Theme::Draft}}};
constexpr std::array<std::pair<std::string_view, ui::ButtonStyle>, 2> BUTTONS{
    {{"Filled", ui::ButtonStyle::Filled}, {"Hairline", ui::ButtonStyle::Hairline}}};

template <class E, std::size_t N>
std::string_view enum_name(E v, const std::array<std::pair<std::string_view, E>, N>& names) {
  for (const auto& [n, e] : names) {
    if (e == v) return n;
  }
  // Falls back to the first name, so writing never fails on an enumerator that is outside the
  // table.
  return names[0].first;
}

double read_number(const json& j) {
  if (!j.is_number()) refuse();
  // Any JSON number, whole or fractional, is accepted and read as a double.
  return j.get<double>();
}

float read_f32(const json& j) { return static_cast<float>(read_number(j)); }

std::uint64_t read_unsigned(const json& j, std::uint64_t max) {
  if (!j.is_number_unsigned()) refuse();  // negative or fractional numbers are refused
  const auto v = j.get<std::uint64_t>();
  // The max keeps the value within the target's range before the narrowing casts in read_mesh and
  // read_color.
  if (v > max) refuse();
  return v;
}

std::optional<std::string> read_optional_text(const json& j) {
  // null means absent; any other value that is not a string is refused.
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) refuse();
  return j.get<std::string>();
}

// Walks the fields of a record written as an object (by key; unknown keys
// skipped) or as an array (by position, missing trailing fields default).
template <std::size_t N, class Set>
void read_record(const json& j, const std::array<std::string_view, N>& keys, Set&& set) {
  // In the object form each key is checked against the table; a key cannot repeat here, since
  // parse_strict refuses duplicates.
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == it.key()) set(i, it.value());
      }
    }
  } else if (j.is_array()) {
    // An array longer than the record is refused, while a shorter one leaves the fields after it
    // at their defaults: ["Night", 14] sets only theme and font size.
    if (j.size() > N) refuse();
    for (std::size_t i = 0; i < j.size(); ++i) set(i, j[i]);
  } else {
    refuse();
  }
}

ui::Settings read_appearance(const json& j) {
  // Starts from ui::Settings defaults, so any field missing from the record keeps its default.
  ui::Settings s;
  static constexpr std::array<std::string_view, 4> keys{"theme", "font_size", "buttons", "scale"};
  read_record(j, keys, [&](std::size_t i, const json& v) {
    switch (i) {
      case 0: s.theme = read_enum(v, THEMES); break;
      case 1: s.font_size = read_f32(v); break;
      case 2: s.buttons = read_enum(v, BUTTONS); break;
      case 3: s.scale = read_f32(v); break;
    }
  });
  return s;
}

MeshRule read_mesh(const json& j) {
  // A mesh rule is an object with exactly one key naming its kind, such as {"Count": 12} or
  // {"Size": 2.5}; anything else is refused.
  if (!j.is_object() || j.size() != 1) refuse();
  const auto it = j.begin();
  const std::string& key = it.key();
  const json& value = it.value();
  // Bounded to the u32 range before the cast, so a larger count is refused rather than cut short.
  if (key == "Count") return mesh_rule::Count{static_cast<u32>(read_unsigned(value, 0xFFFFFFFFu))};
  if (key == "Size") return mesh_rule::Size{read_number(value)};
  refuse();
}

std::optional<Rgb> read_color(const json& j) {
  if (j.is_null()) return std::nullopt;
  // null means no colour; otherwise exactly three whole numbers from 0 to 255 are needed, such as
  // [200, 40, 40].
  if (!j.is_array() || j.size() != 3) refuse();
  Rgb c{};
  for (std::size_t i = 0; i < 3; ++i) c[i] = static_cast<std::uint8_t>(read_unsigned(j[i], 255));
  return c;
}

// Parses one JSON value; a key that occurs twice in one object is refused.
json parse_strict(std::string_view text) {
  // Holds one key set per open object: object_start pushes a set and object_end pops it, so keys
  // are compared only within the same object.
  std::vector<std::set<std::string>> keys;
  json::parser_callback_t cb = [&keys](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end: keys.pop_back(); break;
      case json::parse_event_t::key:
        // When insert reports no insertion the key repeats, so {"lang": "Fr", "lang": "En"} is
        // refused.
        if (keys.empty() || !keys.back().insert(parsed.get<std::string>()).second) refuse();
        break;
      default: break;
    }
    return true;
  };
  // Comments are not accepted, and a syntax error throws json::exception, which parse_preferences
  // catches.
  return json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

// ---------------------------------------------------------------- writing

void append_string(std::string& out, std::string_view s) { append_json_string(out, s); }

// Shortest text that reads back to the same value; whole values keep ".0".
template <class F>
void append_float(std::string& out, F v) {
  char buf[64];
  // to_chars with no format gives the shortest form that reads back, so 14.0f prints "14" and gets
  // ".0" appended; "1.5" and "1e+20" are left as they are.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  out += s;
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_optional_text(std::string& out, const std::optional<std::string>& v) {
  if (v) append_string(out, *v); else out += "null";
}

}  // namespace

std::optional<std::filesystem::path> preferences_path() {
  // Without an application data folder there is no path: loading then gives defaults and saving
  // fails.
  auto dir = platform::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "preferences.json";
}

std::optional<Preferences> parse_preferences(std::string_view text) {
  try {
    const json j = parse_strict(text);
    // Built in place with defaults, so each field the file leaves out keeps its default.
    std::optional<Preferences> out(std::in_place);
    Preferences& p = *out;
    static constexpr std::array<std::string_view, 8> keys{"lang",           "appearance", "theme",
                                                          "length_unit",    "default_material",
                                                          "mesh",           "splash_accepted",
                                                          "unassigned_color"};
    read_record(j, keys, [&](std::size_t i, const json& v) {
      switch (i) {
        case 0: p.lang = read_enum(v, LANGS); break;
        case 1: p.appearance = read_appearance(v); break;
        case 2: p.theme = read_optional_text(v); break;
        case 3: p.length_unit = read_enum(v, UNITS); break;
        case 4: p.default_material = read_optional_text(v); break;
        case 5: p.mesh = read_mesh(v); break;
        case 6: p.splash_accepted = read_optional_text(v); break;
        case 7: p.unassigned_color = read_color(v); break;
      }
    });
    // Older files kept the theme at the top level.
    if (p.theme && p.appearance == ui::Settings{}) {
      if (*p.theme == "Dark") p.appearance.theme = ui::Theme::Night;
      else if (*p.theme == "System") p.appearance.theme = ui::Theme::System;
    }
    // theme is read only for this step; the returned preferences never carry it, and
    // serialize_preferences never writes it.
    p.theme.reset();
    return out;
  } catch (const Refused&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string serialize_preferences(const Preferences& p) {
  // A size or scale too large for the file's type is written as the value in use.
  const float font_size = std::isfinite(p.appearance.font_size) ? p.appearance.font_size
                                                                 : ui::clamp_font_size(p.appearance.font_size);
  const float scale = std::isfinite(p.appearance.scale) ? p.appearance.scale : ui::zoom_for_scale(p.appearance.scale);

  // Keys come in a fixed order with two-space indentation, in the object form that read_record
  // accepts.
  std::string out = "{\n  \"lang\": ";
  append_string(out, enum_name(p.lang, LANGS));
  out += ",\n  \"appearance\": {\n    \"theme\": ";
  append_string(out, enum_name(p.appearance.theme, THEMES));
  out += ",\n    \"font_size\": ";
  append_float(out, font_size);
  out += ",\n    \"buttons\": ";
  append_string(out, enum_name(p.appearance.buttons, BUTTONS));
  out += ",\n    \"scale\": ";
  append_float(out, scale);
  out += "\n  },\n  \"length_unit\": ";
  append_string(out, enum_name(p.length_unit, UNITS));
  out += ",\n  \"default_material\": ";
  append_optional_text(out, p.default_material);
  out += ",\n  \"mesh\": {\n    ";
  // The mesh variant is written as the same single-key object that read_mesh expects.
  if (const auto* c = std::get_if<mesh_rule::Count>(&p.mesh)) {
    out += "\"Count\": " + std::to_string(c->n);
  } else {
    const double s = std::get<mesh_rule::Size>(p.mesh).mm;
    out += "\"Size\": ";
    // A size that is not finite is written as 1.0, so the file stays valid JSON.
    append_float(out, std::isfinite(s) ? s : 1.0);
  }
  out += "\n  },\n  \"splash_accepted\": ";
  append_optional_text(out, p.splash_accepted);
  out += ",\n  \"unassigned_color\": ";
  // Each byte goes through to_string as a number from 0 to 255, which is what read_color requires.
  if (p.unassigned_color) {
    const Rgb& c = *p.unassigned_color;
    out += "[\n    " + std::to_string(c[0]) + ",\n    " + std::to_string(c[1]) + ",\n    " + std::to_string(c[2]) +
           "\n  ]";
  } else {
    out += "null";
  }
  out += "\n}";
  return out;
}

Preferences load_preferences() {
  const auto path = preferences_path();
  // A missing path, an unreadable file and a refused parse all give defaults, and the caller
  // cannot tell them apart.
  if (!path) return {};
  auto text = platform::read_file(*path);
  if (!text) return {};
  return parse_preferences(*text).value_or(Preferences{});
}

Status save_preferences(const Preferences& prefs) {
  const auto path = preferences_path();
  if (!path) return fail("LOCALAPPDATA introuvable");
  std::error_code ec;
  // The folder is made first because it may not exist yet; the error_code form turns a failure
  // into a Status instead of throwing.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(ec.message());
  return platform::write_file_atomic(*path, serialize_preferences(prefs));
}

}  // namespace corvane
