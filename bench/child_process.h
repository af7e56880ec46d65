#pragma once
// Measurements in fresh processes: a benchmark re-runs this program with a
// task named in the environment, so that every timed run starts with the
// same cold memory (page faults included) and its own peak-memory figure.
// Also the processes that keep every core busy for the loaded measurements.

#include <sys/types.h>

#include <functional>
#include <map>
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

// One-minute load average of the machine.
double load_average();

// Starts `count` processes that spin on a core each until destroyed.
class Spinners {
 public:
  explicit Spinners(unsigned count);
  ~Spinners();
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;

 private:
  std::vector<pid_t> pids_;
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

// Median of the values (0 when there are none).
double median(std::vector<double> values);

}  // namespace corvane::bench
