/*
 * Lets a benchmark run a named task in a fresh copy of this program. Tasks register in a
 * name-keyed map during static initialisation. run_in_child joins the task's words into one
 * environment variable, starts the current executable with it and captures the child's output. In
 * the child, main calls run_child_if_asked first: it reads the variable, runs the task and prints
 * its key=value words, which the parent parses into a map. Meter snapshots time, resident memory
 * and page faults when constructed and reports differences.
 */
#include "child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/platform/paths.h"
#include "app/platform/process.h"
#include "core/solver/machine.h"

namespace corvane::bench {

namespace {

constexpr const char* kTaskVariable = "CORVANE_BENCH_CHILD";

// A function-local static is initialised on first use, so registrations from static initialisers
// in other files work whatever their order.
std::map<std::string, ChildTask>& tasks() {
  static std::map<std::string, ChildTask> registry;
  return registry;
}

// Splits on whitespace only, with no quoting, so a task word cannot contain a space.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool register_child_task(const std::string& name, ChildTask task) {
  tasks()[name] = std::move(task);
  return true;
}

// Returns −1 when the variable is absent, 2 when its value is empty or names no registered task,
// and 0 after running the task.
int run_child_if_asked() {
  const auto spec = platform::getenv_text(kTaskVariable);
  if (!spec) return -1;
  const std::vector<std::string> args = words(*spec);
  if (args.empty() || !tasks().count(args.front())) {
    std::fprintf(stderr, "unknown benchmark task: %s\n", spec->c_str());
    return 2;
  }
  const std::string figures = tasks()[args.front()]({args.begin() + 1, args.end()});
  std::printf("%s\n", figures.c_str());
  // Flushes so the figures are in the pipe before the process exits.
  std::fflush(stdout);
  return 0;
}

std::map<std::string, double> run_in_child(const std::vector<std::string>& task) {
  std::string spec;
  // Example: {"import_linking", "loose", "150000"} becomes "import_linking loose 150000".
  for (const std::string& w : task) spec += (spec.empty() ? "" : " ") + w;
  const auto exe = platform::current_executable();
  if (!exe) return {};
  const std::vector<std::string> env = platform::environment_with(platform::current_environment(), {{kTaskVariable, spec}});
  platform::ProcessOptions options;
  options.environment = &env;
  options.capture_output = true;
  const auto outcome = platform::run_process(platform::path_utf8(*exe), {}, options);
  // A failed start or a nonzero exit yields an empty map, which callers take as failure.
  if (!outcome || outcome->exit_code != 0) return {};

  std::map<std::string, double> figures;
  // Words without '=' are skipped. A duplicate key keeps its last value, and an unparsable value
  // reads as 0.
  for (const std::string& w : words(outcome->output)) {
    const auto eq = w.find('=');
    if (eq == std::string::npos) continue;
    figures[w.substr(0, eq)] = std::strtod(w.c_str() + eq + 1, nullptr);
  }
  return figures;
}

Meter::Meter() {
  // The starting resident figure is read after this, so the set-up's freed memory is left out of
  // it.
  release_freed_memory();  // what the set-up freed goes back to the system
  start_rss_mib_ = resident_mib();
  reset_peak();
  start_faults_ = page_faults();
  start_seconds_ = now_seconds();
}

std::string Meter::read() const {
  const double seconds = now_seconds() - start_seconds_;
  const long faults = page_faults() - start_faults_;
  // Counts only growth above the memory resident at construction.
  const double peak = peak_resident_mib() - start_rss_mib_;
  char text[160];
  std::snprintf(text, sizeof text, "seconds=%.6f peak_MiB=%.2f faults=%ld", seconds, peak, faults);
  return text;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  // With an odd count this is the middle value; with an even count, the mean of the two middle
  // ones. For example, {3, 1, 4, 2} gives 2.5.
  return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

}  // namespace corvane::bench
