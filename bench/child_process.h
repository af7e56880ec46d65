#pragma once
// Measurements in fresh processes: a benchmark re-runs this program with a
// task named in the environment, so that every timed run starts with the
// same cold memory (page faults included) and its own peak-memory figure.
// Also the processes that keep every core busy for the loaded measurements.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

// A task prints its figures as "key=value" words on one line.
using ChildTask = std::function<std::string(const std::vector<std::string>& args)>;

// Registers a task under a name (at static initialisation).
bool register_child_task(const std::string& name, ChildTask task);

// When this process was started for a task, runs it and returns the exit
// code; otherwise returns −1.
int run_child_if_asked();

// Runs the task in a fresh copy of this program and returns its figures;
// empty when the child failed.
std::map<std::string, double> run_in_child(const std::vector<std::string>& task);

// Logical processors this process may run on.
unsigned affinity_cpus();

// Load of the machine: on Linux the one-minute load average; on Windows,
// which keeps none, the processors busy over a short while.
double load_average();

// Starts `count` processes that spin on a core each until destroyed.
class Spinners {
 public:
  explicit Spinners(unsigned count);
  ~Spinners();
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;

 private:
  std::vector<std::intptr_t> children_;  // process ids or handles
};

// Figures of the current process for a timed section.
struct Meter {
  Meter();            // starts a new peak-memory measurement
  std::string read() const;  // "seconds=… peak_MiB=… faults=…" since construction

 private:
  double start_rss_mib_;
  long start_faults_;
  double start_seconds_;
};

// Resident memory of the process in MiB, and its peak since reset_peak()
// (Windows cannot restart that peak: there it is the peak since the
// process started, so the measurement tasks run in fresh processes).
double resident_mib();
double peak_resident_mib();
void reset_peak();

// Page faults of the process so far.
long page_faults();

// Sets (a value) or removes (none) an environment variable of this process,
// where the C library reads it.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// Median of the values (0 when there are none).
double median(std::vector<double> values);

}  // namespace corvane::bench
