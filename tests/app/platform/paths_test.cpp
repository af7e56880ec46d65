// Paths from the program's text and back, on the system's own files: names
// with accents and other scripts are written, listed and read back.

#include <gtest/gtest.h>

#include "app/platform/paths.h"
#include "app/test_env.h"

namespace corvane {
namespace {

TEST(PathText, NamesInEveryScriptReachTheSystemUnchanged) {
  test::TempDir dir;
  const std::string folder = platform::path_utf8(dir.path());
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"accents and n°", "Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2.corvane"},
      {"Greek and CJK", "\xcf\x83 \xe6\xa9\x8b.corvane"},
      {"above the basic plane", "\xf0\x9f\x91\x81.corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = platform::path_from_utf8(folder + "/" + c.name);
    ASSERT_TRUE(platform::write_file_atomic(path, std::string_view(c.what)));
    EXPECT_EQ(platform::path_utf8(path.filename()), c.name);
    // The system lists the file under that name.
    bool listed = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      listed = listed || platform::path_utf8(entry.path().filename()) == c.name;
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(*platform::read_file(platform::path_from_utf8(folder + "/" + c.name)), c.what);
  }
}

TEST(Environment, ValuesInEveryScript) {
  test::ScopedEnv value("CORVANE_TEST_TEXT", "\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b \xf0\x9f\x91\x81");
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_TEXT"), "\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b \xf0\x9f\x91\x81");
  test::ScopedEnv empty("CORVANE_TEST_EMPTY", "");
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_EMPTY"), "");  // present, and empty
  test::ScopedEnv unset("CORVANE_TEST_UNSET", std::nullopt);
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_UNSET"), std::nullopt);
}

TEST(AppDataDir, LocalAppDataWhenSet) {
  auto dir = [](std::optional<std::string> value) {
    return platform::app_data_dir([value](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "LOCALAPPDATA") return value;
      return std::nullopt;
    });
  };
  const std::string base = platform::path_utf8(std::filesystem::temp_directory_path() / "Donn\xc3\xa9" "es");
  EXPECT_EQ(dir(base), platform::path_from_utf8(base) / "Corvane");
}

}  // namespace
}  // namespace corvane
