/*
 * Tests the preferences record. parse_preferences turns JSON text into a Preferences or nothing,
 * and serialize_preferences writes one fixed pretty form. save_preferences and load_preferences go
 * through the data folder that platform::app_data_dir picks from environment variables. Parsing is
 * all or nothing: one bad field drops the whole record, so loading falls back to the full
 * defaults, never to a partial mix. Missing keys, unknown keys, a positional top-level array and a
 * top-level theme key are also accepted.
 */
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "app/platform/paths.h"
#include "app/shell/preferences.h"
#include "app/test_env.h"

namespace corvane {
namespace {

// A default-built record is the expected value for every field a text leaves out.
Preferences defaults() { return Preferences{}; }

TEST(Preferences, AnyFaultGivesTheDefaultsForEveryField) {
  // Each text carries one fault. These are bad syntax, trailing text, a wrong type, or a count
  // that is negative, fractional or past 32 bits. Others are two mesh rules in one object, an
  // unknown enumerator, a duplicate key, or null where a value is needed. The rest are a colour of
  // two components or outside 0–255, and a comment.
  const char* texts[] = {
      "",
      "{",
      R"({"lang": "En",})",
      R"({"lang": "En"} x)",
      R"({"lang": "En", "mesh": "Count"})",
      R"({"lang": "En", "mesh": {"Count": -1}})",
      R"({"lang": "En", "mesh": {"Count": 2.5}})",
      R"({"lang": "En", "mesh": {"Count": 4294967296}})",
      R"({"lang": "En", "mesh": {"Count": 4, "Size": 2.0}})",
      R"({"lang": "fr"})",
      R"({"lang": "En", "lang": "En"})",
      R"({"lang": "En", "appearance": {"scale": 1.0, "scale": 2.0}})",
      R"({"lang": "En", "appearance": {"font_size": null}})",
      R"({"lang": "En", "appearance": {"theme": "Dark"}})",
      R"({"lang": "En", "length_unit": null})",
      R"({"lang": "En", "unassigned_color": [255, 0]})",
      R"({"lang": "En", "unassigned_color": [256, 0, 0]})",
      R"({"lang": "En", "unassigned_color": [1.5, 0, 0]})",
      R"({"lang": "En", "theme": 3})",
      R"({"lang": "En", "default_material": 7})",
      R"({"lang": {"En": 1}})",
      R"(["En", null])",
      R"(["En", {}, null, "Mm", null, {"Count": 4}, null, null, 9])",
      R"("En")",
      "{\"lang\": \"En\" /* comment */}",
  };
  // Streaming the text makes a failing row name itself.
  for (const char* t : texts) EXPECT_FALSE(parse_preferences(t).has_value()) << t;
}

TEST(Preferences, MissingKeysTakeTheirDefaults) {
  EXPECT_EQ(parse_preferences("{}"), defaults());
  // Whitespace around the object is allowed.
  EXPECT_EQ(parse_preferences("  {}\n\t"), defaults());

  Preferences en = defaults();
  en.lang = Language::En;
  EXPECT_EQ(parse_preferences(R"({"lang": "En"})"), en);

  Preferences scaled = defaults();
  scaled.appearance.scale = 1.5f;
  EXPECT_EQ(parse_preferences(R"({"appearance": {"scale": 1.5}})"), scaled);

  // Unknown keys are skipped with their values, at both levels.
  EXPECT_EQ(parse_preferences(R"({"lang": "En", "window": {"w": [1, {"x": 2}]},
                                  "appearance": {"scale": 1.5, "gloss": true}})")->lang,
            Language::En);
  // Unknown keys inside appearance leave its known keys intact: the result equals the record with
  // only scale set.
  EXPECT_EQ(parse_preferences(R"({"appearance": {"scale": 1.5, "gloss": true}})"), scaled);
}

TEST(Preferences, ReadsEveryField) {
  const auto p = parse_preferences(R"({
    "lang": "En",
    "appearance": {"theme": "Oscilloscope", "font_size": 15, "buttons": "Hairline", "scale": 1.25},
    "length_unit": "M",
    "default_material": "Acier S235",
    "mesh": {"Size": 25},
    "splash_accepted": "0.55.1",
    "unassigned_color": [255, 128, 0]
  })");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lang, Language::En);
  // Settings are compared whole, in the order theme, font size, button style, scale.
  EXPECT_EQ(p->appearance, (ui::Settings{ui::Theme::Oscilloscope, 15.0f, ui::ButtonStyle::Hairline, 1.25f}));
  EXPECT_EQ(p->length_unit, LengthUnit::M);
  EXPECT_EQ(p->default_material, "Acier S235");
  EXPECT_EQ(p->mesh, MeshRule(mesh_rule::Size{25.0}));
  EXPECT_EQ(p->splash_accepted, "0.55.1");
  EXPECT_EQ(p->unassigned_color, (Rgb{255, 128, 0}));
  // The top-level theme key only feeds appearance.theme; a parsed record never keeps it.
  EXPECT_FALSE(p->theme);
}

TEST(Preferences, OtherAcceptedForms) {
  // An enumerator as an object holding its name with null.
  EXPECT_EQ(parse_preferences(R"({"lang": {"En": null}})")->lang, Language::En);
  // A top-level array, read by position; missing trailing fields default.
  const auto p = parse_preferences(R"(["En", {"theme": "Lab"}, null, "M"])");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lang, Language::En);
  EXPECT_EQ(p->appearance.theme, ui::Theme::Lab);
  EXPECT_EQ(p->length_unit, LengthUnit::M);
  // The array stops before the mesh position, so the mesh takes its default Count{4}.
  EXPECT_EQ(p->mesh, MeshRule(mesh_rule::Count{4}));
  // A number too large for the 32-bit size is kept as infinity, used clamped.
  EXPECT_TRUE(std::isinf(parse_preferences(R"({"appearance": {"font_size": 1e300}})")->appearance.font_size));
}

TEST(Preferences, CompatibilityThemeKey) {
  struct Row {
    const char* text;
    ui::Theme theme;
  };
  // "Dark" maps to Night, "Light" or null to Paper. An appearance object without a theme key still
  // gives Paper beside "Dark". An explicit appearance "Paper" gives way to "Dark" as Night, and
  // "Lab" is kept.
  const Row rows[] = {
      {R"({"theme": "Dark"})", ui::Theme::Night},
      {R"({"theme": "System"})", ui::Theme::System},
      {R"({"theme": "Light"})", ui::Theme::Paper},
      {R"({"theme": null})", ui::Theme::Paper},
      {R"({"theme": "Dark", "appearance": {"font_size": 14}})", ui::Theme::Paper},
      {R"({"theme": "Dark", "appearance": {"theme": "Lab"}})", ui::Theme::Lab},
      {R"({"theme": "Dark", "appearance": {"theme": "Paper"}})", ui::Theme::Night},
  };
  for (const Row& r : rows) {
    const auto p = parse_preferences(r.text);
    ASSERT_TRUE(p) << r.text;
    EXPECT_EQ(p->appearance.theme, r.theme) << r.text;
    EXPECT_FALSE(p->theme) << r.text;
  }
}

TEST(Preferences, WritesThePrettyForm) {
  // Defaults are written with a two-space indent and floats always with a decimal point (13.0,
  // 1.0). Unset optionals are written as null, and the mesh rule as an object holding its one
  // variant.
  EXPECT_EQ(serialize_preferences(defaults()),
            "{\n"
            "  \"lang\": \"Fr\",\n"
            "  \"appearance\": {\n"
            "    \"theme\": \"Paper\",\n"
            "    \"font_size\": 13.0,\n"
            "    \"buttons\": \"Filled\",\n"
            "    \"scale\": 1.0\n"
            "  },\n"
            "  \"length_unit\": \"Mm\",\n"
            "  \"default_material\": null,\n"
            "  \"mesh\": {\n"
            "    \"Count\": 4\n"
            "  },\n"
            "  \"splash_accepted\": null,\n"
            "  \"unassigned_color\": null\n"
            "}");
  Preferences p;
  p.lang = Language::En;
  p.appearance = {ui::Theme::System, 14.5f, ui::ButtonStyle::Hairline, 1.1f};
  p.length_unit = LengthUnit::M;
  // Quotes and backslashes here must come out escaped in the written string.
  p.default_material = "Alu \"6061\"\\T6";
  p.mesh = mesh_rule::Size{25};
  p.splash_accepted = "0.55.1";
  p.unassigned_color = Rgb{255, 0, 7};
  EXPECT_EQ(serialize_preferences(p),
            "{\n"
            "  \"lang\": \"En\",\n"
            "  \"appearance\": {\n"
            "    \"theme\": \"System\",\n"
            "    \"font_size\": 14.5,\n"
            "    \"buttons\": \"Hairline\",\n"
            "    \"scale\": 1.1\n"
            "  },\n"
            "  \"length_unit\": \"M\",\n"
            "  \"default_material\": \"Alu \\\"6061\\\"\\\\T6\",\n"
            "  \"mesh\": {\n"
            "    \"Size\": 25.0\n"
            "  },\n"
            "  \"splash_accepted\": \"0.55.1\",\n"
            "  \"unassigned_color\": [\n"
            "    255,\n"
            "    0,\n"
            "    7\n"
            "  ]\n"
            "}");
  // The pretty form must read back to the same record.
  EXPECT_EQ(parse_preferences(serialize_preferences(p)), p);
}

TEST(Preferences, SaveThenLoadGivesTheSameRecordAndBytes) {
  test::TempAppData app_data;
  Preferences p;
  p.lang = Language::En;
  p.appearance.theme = ui::Theme::Draft;
  p.appearance.scale = 0.1f;  // shortest form of an f32 that is not a short decimal in f64
  p.mesh = mesh_rule::Count{33};
  p.default_material = "Acier S235";
  ASSERT_TRUE(save_preferences(p));
  const auto path = app_data.folder() / "preferences.json";
  const std::string first = *platform::read_file(path);
  const Preferences loaded = load_preferences();
  EXPECT_EQ(loaded, p);
  // Saving the loaded record must give identical bytes, so the f32 written as 0.1 has to read back
  // to the same f32.
  ASSERT_TRUE(save_preferences(loaded));
  EXPECT_EQ(*platform::read_file(path), first);
  EXPECT_NE(first.find("\"scale\": 0.1\n"), std::string::npos);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_data.folder()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(Preferences, LoadingFallsBackToDefaults) {
  test::TempAppData app_data;
  EXPECT_EQ(load_preferences(), defaults());  // no file
  std::filesystem::create_directories(app_data.folder());
  // One bad field (a mesh given as a bare string) sends the whole file back to the defaults.
  std::ofstream(app_data.folder() / "preferences.json") << R"({"lang": "En", "mesh": "Count"})";
  EXPECT_EQ(load_preferences(), defaults());
}

TEST(Preferences, SaveReportsItsFailure) {
  {
    // With all three variables unset there is no data folder. The error names LOCALAPPDATA, the
    // first in the lookup order, and loading still gives the defaults.
    test::ScopedEnv a("LOCALAPPDATA", std::nullopt), b("XDG_CONFIG_HOME", std::nullopt), c("HOME", std::nullopt);
    const Status s = save_preferences(defaults());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "LOCALAPPDATA introuvable");
    EXPECT_EQ(load_preferences(), defaults());
  }
  {
    // A folder where the file should be: the write fails, the folder stays.
    test::TempAppData app_data;
    // A directory standing at the file's path makes the final write fail; the save must leave that
    // directory and its contents in place.
    std::filesystem::create_directories(app_data.folder() / "preferences.json" / "keep");
    const Status s = save_preferences(defaults());
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().empty());
    EXPECT_TRUE(std::filesystem::exists(app_data.folder() / "preferences.json" / "keep"));
  }
}

TEST(AppDataDir, FollowsTheVariablesInOrder) {
  using Env = std::map<std::string, std::string>;
  // The lookup reads a fixed map instead of the process environment, so each order case is tested
  // in isolation.
  auto dir = [](Env env) {
    return platform::app_data_dir([env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(dir({{"LOCALAPPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}), "/a/Corvane");
  // An empty value counts as unset. HOME gets .config appended, and with nothing set there is no
  // folder.
  EXPECT_EQ(dir({{"LOCALAPPDATA", ""}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}), "/x/Corvane");
  EXPECT_EQ(dir({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}), "/h/.config/Corvane");
  EXPECT_EQ(dir({}), std::nullopt);
}

}  // namespace
}  // namespace corvane
