// The Windows side of paths: the data folder (LOCALAPPDATA, else the user's
// local application data folder), names that are no Unicode text, and the
// environment read as UTF-16.

#include <windows.h>

#include <map>

#include <gtest/gtest.h>

#include "app/platform/paths.h"
#include "app/shell/startup.h"
#include "app/test_env.h"
#include "core/utf8.h"

namespace corvane {
namespace {

TEST(AppDataDir, LocalAppDataElseTheUsersFolder) {
  using Env = std::map<std::string, std::string>;
  auto dir = [](Env env) {
    return platform::app_data_dir([env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  const auto profile = test::environment_variable("USERPROFILE");
  ASSERT_TRUE(profile);
  // Windows' own default for the local application data.
  const std::filesystem::path users_folder = platform::path_from_utf8(*profile) / "AppData" / "Local" / "Corvane";
  EXPECT_EQ(dir({{"LOCALAPPDATA", "D:\\Donn\xc3\xa9" "es"}}), platform::path_from_utf8("D:\\Donn\xc3\xa9" "es\\Corvane"));
  EXPECT_EQ(dir({{"LOCALAPPDATA", ""}}), users_folder);
  EXPECT_EQ(dir({}), users_folder);
}

// A name holding a lone surrogate is no text, but NTFS accepts it and the
// program keeps it: its text (refused by the UTF-8 checks) makes the same
// path again. (Wine, whose files are Linux files named in UTF-8, cannot
// create such a file: the path alone is checked.)
TEST(PathText, LoneSurrogateMakesTheSamePathAgain) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / (std::wstring(L"a") + wchar_t(0xD800) + L"b.corvane");
  const std::string text = platform::path_utf8(path);
  EXPECT_FALSE(is_valid_utf8(text));
  EXPECT_EQ(platform::path_from_utf8(text), path);
  EXPECT_EQ(platform::path_from_utf8(text).native(), path.native());
}

TEST(Environment, SystemsUtf16ValueAsUtf8) {
  SetEnvironmentVariableW(L"CORVANE_TEST_TEXT", L"\u00e9t\u00e9 \u6a4b");
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_TEXT"), "\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b");
  SetEnvironmentVariableW(L"CORVANE_TEST_TEXT", L"");
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_TEXT"), "");  // set, and empty
  SetEnvironmentVariableW(L"CORVANE_TEST_TEXT", nullptr);
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_TEXT"), std::nullopt);
}

// A renderer word that is no Unicode text counts as absent.
TEST(Environment, RendererThatIsNoTextCountsAsAbsent) {
  test::ScopedEnv keep("CORVANE_RENDERER", std::nullopt);
  const std::wstring value = std::wstring(L"gpu") + wchar_t(0xDC00);
  SetEnvironmentVariableW(L"CORVANE_RENDERER", value.c_str());
  const auto text = platform::getenv_text("CORVANE_RENDERER");
  ASSERT_TRUE(text);
  EXPECT_EQ(choose_renderer(text), (RendererChoice{RendererKind::OpenGl, false}));
}

}  // namespace
}  // namespace corvane
