// The Linux side of the data folder: LOCALAPPDATA, else the XDG folders.

#include <map>

#include <gtest/gtest.h>

#include "app/platform/paths.h"
#include "app/shell/preferences.h"
#include "app/dialogs/preferences_window.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

TEST(AppDataDir, FollowsTheVariablesInOrder) {
  using Env = std::map<std::string, std::string>;
  auto dir = [](Env env) {
    return platform::app_data_dir([env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(dir({{"LOCALAPPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}), "/a/Corvane");
  EXPECT_EQ(dir({{"LOCALAPPDATA", ""}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}), "/x/Corvane");
  EXPECT_EQ(dir({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}), "/h/.config/Corvane");
  EXPECT_EQ(dir({}), std::nullopt);
}

// Without any of the variables there is no data folder at all.
TEST(Preferences, SaveWithoutADataFolder) {
  test::ScopedEnv a("LOCALAPPDATA", std::nullopt), b("XDG_CONFIG_HOME", std::nullopt), c("HOME", std::nullopt);
  const Status s = save_preferences(Preferences{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "LOCALAPPDATA introuvable");
  EXPECT_EQ(load_preferences(), Preferences{});
}

// Without a data folder the preferences window's change reports it.
TEST(Preferences, OutcomeWithoutADataFolder) {
  test::ScopedEnv a("LOCALAPPDATA", std::nullopt), b("XDG_CONFIG_HOME", std::nullopt), c("HOME", std::nullopt);
  test::ScopedLanguage french(0);
  CorvaneApp app;
  apply_preferences_outcome(app);
  EXPECT_EQ(app.status, "⚠ Préférences non enregistrées : LOCALAPPDATA introuvable");
}

}  // namespace
}  // namespace corvane
