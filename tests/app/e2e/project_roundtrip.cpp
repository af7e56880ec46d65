// Opens a project file the way the program does (its bytes, then
// replace_project) and writes it back as the program saves it (the text of
// project_to_json, written with write_file_atomic to the project's path).
// The end-to-end test exchanging project files between the Linux and the
// Windows builds runs it on both.
//
//   project_roundtrip IN OUT           opens IN, saves to OUT
//   project_roundtrip --accented DIR   opens DIR/"Pont été n°2.corvane" and
//                                      saves it in place, as Ctrl+S does
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/project.h"
#include "app/platform/paths.h"
#include "app/state.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

int refuse(const std::string& what) {
  std::fprintf(stderr, "project_roundtrip: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return refuse("usage: project_roundtrip IN OUT | --accented DIR");
  fs::path in;
  std::optional<fs::path> out;
  if (std::string_view(argv[1]) == "--accented") {
    in = fs::path(argv[2]) / fs::path(u8"Pont été n°2.corvane");
  } else {
    in = argv[1];
    out = fs::path(argv[2]);
  }
  auto bytes = platform::read_file(in);
  if (!bytes) return refuse("cannot read " + utf8_of(in) + ": " + bytes.error());
  CorvaneApp app;
  replace_project(app, utf8_of(in), *bytes);
  if (app.error_text) return refuse("refused " + utf8_of(in) + ": " + *app.error_text);
  if (!app.project_path) return refuse("no project path after opening " + utf8_of(in));
  auto text = project_to_json(app.model);
  if (!text) return refuse("cannot write the project text: " + text.error().text());
  const fs::path target = out ? *out : *app.project_path;
  auto written = platform::write_file_atomic(target, *text);
  if (!written) return refuse("cannot write " + utf8_of(target) + ": " + written.error());
  return 0;
}
