// The child of the tests of starting programs: writes each argument after
// the program path, then the value of CORVANE_TEST_ECHO (or "-" when it is
// unset), one per line in hexadecimal (so that no console encoding touches
// them), and ends with the exit code CORVANE_TEST_EXIT gives (0 without).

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
  const std::vector<std::string> args = platform::command_line_args(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) write_hex(args[i]);
  const auto echo = platform::getenv_text("CORVANE_TEST_ECHO");
  if (echo) write_hex(*echo); else std::printf("-\n");
  std::fflush(stdout);
  const auto code = platform::getenv_text("CORVANE_TEST_EXIT");
  return code ? std::atoi(code->c_str()) : 0;
}
