// The child of the tests of starting programs: writes each argument after
// the program path, then the value of CORVANE_TEST_ECHO (or "-" when it is
// unset), one per line in hexadecimal (so that no console encoding touches
// them), and ends with the exit code CORVANE_TEST_EXIT gives (0 without).
// Run as the window a launcher waits for, it says that its window started
// when CORVANE_TEST_STARTED is set, and ends with 9 should the means of
// saying it still be in its environment for the programs it starts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/platform/paths.h"
#include "app/platform/process.h"

namespace {

void write_hex(const std::string& text) {
  for (const unsigned char c : text) std::printf("%02x", c);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  platform::take_start_notice();
  const bool notice_left = platform::getenv_text(platform::START_NOTICE_VARIABLE).has_value();
  if (platform::getenv_text("CORVANE_TEST_STARTED")) platform::tell_window_started();
  const std::vector<std::string> args = platform::command_line_args(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) write_hex(args[i]);
  const auto echo = platform::getenv_text("CORVANE_TEST_ECHO");
  if (echo) write_hex(*echo); else std::printf("-\n");
  std::fflush(stdout);
  if (notice_left) return 9;
  const auto code = platform::getenv_text("CORVANE_TEST_EXIT");
  return code ? std::atoi(code->c_str()) : 0;
}
