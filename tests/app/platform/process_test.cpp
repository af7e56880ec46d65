// Starting programs: the command line and the environment block Windows
// hands a child (plain text, checked on both systems), and real children
// that write back what they were given.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "app/platform/command_line.h"
#include "app/platform/paths.h"
#include "app/platform/process.h"

namespace corvane {
namespace {

// The splitting rules of Windows' C runtime and CommandLineToArgvW: 2n
// backslashes before a quote give n and the quote delimits, 2n+1 give n and
// a literal quote, backslashes elsewhere are literal.
TEST(CommandLine, EachArgumentQuotedForTheChildsSplitter) {
  const struct {
    const char* name;
    std::string arg, quoted;
  } cases[] = {
      {"plain", "projet.corvane", "projet.corvane"},
      {"empty", "", R"("")"},
      {"blank", "Pont 2.corvane", R"("Pont 2.corvane")"},
      {"tab", "a\tb", "\"a\tb\""},
      {"line break", "a\nb", "\"a\nb\""},
      {"quote", R"(say "hi")", R"("say \"hi\"")"},
      {"quote alone", R"(")", R"("\"")"},
      {"backslashes without quote", R"(C:\dossier\a.corvane)", R"(C:\dossier\a.corvane)"},
      {"trailing backslash, quoted", R"(C:\mon dossier\)", R"("C:\mon dossier\\")"},
      {"backslash before a quote", R"(a\"b)", R"("a\\\"b")"},
      {"two backslashes before a quote", R"(a\\"b)", R"("a\\\\\"b")"},
      {"accents stay as they are", "Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2", "\"Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::quote_argument(c.arg), c.quoted);
  }
  EXPECT_EQ(platform::command_line(R"(C:\Program Files\Corvane\corvane.exe)", {"a b", ""}),
            R"("C:\Program Files\Corvane\corvane.exe" "a b" "")");
}

TEST(EnvironmentBlock, SortedWithoutCaseAndEndedTwice) {
  const struct {
    const char* name;
    std::vector<std::string> entries;
    std::u16string block;
  } cases[] = {
      {"empty", {}, std::u16string(2, u'\0')},
      {"sorted by name, case aside", {"b=2", "A=1", "a_x=3", "C=\xc3\xa9t\xc3\xa9"},
       std::u16string(u"A=1\0a_x=3\0b=2\0C=\u00e9t\u00e9\0\0", 21)},
      // Windows compares upper-case names: '_' (0x5F) sorts after the letters.
      {"underscore after the letters", {"A_B=1", "AB=2"}, std::u16string(u"AB=2\0A_B=1\0\0", 12)},
      // The system's entries for the current folder of each drive.
      {"names beginning with '='", {"PATH=x", "=C:=C:\\"}, std::u16string(u"=C:=C:\\\0PATH=x\0\0", 16)},
      {"a value with '='", {"X=a=b"}, std::u16string(u"X=a=b\0\0", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::environment_block(c.entries), c.block);
  }
}

// The child writes each argument and the variable CORVANE_TEST_ECHO in
// hexadecimal, one per line ("-" for an unset variable).
std::string hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<std::string> lines(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> args = {
      "projet.corvane", "",        "Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2.corvane",  R"(say "hi")",
      R"(C:\mon dossier\)", R"(a\\"b)", "tab\there",  "\xe6\xa9\x8b \xcf\x83 \xf0\x9f\x91\x81",
      "--flag=value with blanks",
  };
  platform::ProcessOptions options;
  options.capture_output = true;
  const auto outcome = platform::run_process(CORVANE_ECHO_CHILD, args, options);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exit_code, 0);
  std::vector<std::string> expected;
  for (const std::string& a : args) expected.push_back(hex(a));
  expected.push_back("-");
  EXPECT_EQ(lines(outcome->output), expected);
}

TEST(ChildProcess, EnvironmentAndExitCode) {
  const std::vector<std::string> env = platform::environment_with(
      platform::current_environment(),
      {{"CORVANE_TEST_ECHO", "\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b \"x\""}, {"CORVANE_TEST_EXIT", "7"}});
  platform::ProcessOptions options;
  options.environment = &env;
  options.capture_output = true;
  const auto outcome = platform::run_process(CORVANE_ECHO_CHILD, {"a"}, options);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exit_code, 7);
  EXPECT_EQ(lines(outcome->output), (std::vector<std::string>{hex("a"), hex("\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b \"x\"")}));
}

// The window a launcher waits for (passes_stops_on) says when it has
// started, whatever its ending; a program it does not wait for so, or one
// that says nothing, has not. The means of saying it goes to that window
// alone: the programs the window starts do not find it.
TEST(ChildProcess, TheWindowWaitedForSaysThatItStarted) {
  struct Row {
    const char* what;
    bool waited_as_window, tells;
    const char* exit;
    bool started;
  };
  const Row rows[] = {
      {"the window, started", true, true, "0", true},
      {"the window, started, then failed", true, true, "3", true},
      {"the window, never started", true, false, "1", false},
      {"a program not waited for as the window", false, true, "0", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::map<std::string, std::string> vars{{"CORVANE_TEST_EXIT", r.exit}};
    if (r.tells) vars.emplace("CORVANE_TEST_STARTED", "1");
    const std::vector<std::string> env = platform::environment_with(platform::current_environment(), vars);
    platform::ProcessOptions options;
    options.environment = &env;
    options.capture_output = true;
    options.passes_stops_on = r.waited_as_window;
    const auto outcome = platform::run_process(CORVANE_ECHO_CHILD, {}, options);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, std::stoi(r.exit)) << "9: the notice left to its own programs";
    EXPECT_EQ(outcome->window_started, r.started);
    EXPECT_FALSE(outcome->stopped);
  }
}

TEST(ChildProcess, MissingProgramFails) {
  const auto outcome = platform::run_process(platform::path_utf8(std::filesystem::temp_directory_path() /
                                                                 "corvane-no-such-program"),
                                             {});
  EXPECT_FALSE(outcome);
}

}  // namespace
}  // namespace corvane
