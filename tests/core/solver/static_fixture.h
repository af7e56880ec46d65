#pragma once
// Frames for the static-solve tests: a round custom section with the
// reference stiffness, a thread-safe progress recorder and an environment
// variable guard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_fixture.h"
#include "support/system.h"

namespace corvane::test {

// A 1000, Iy = Iz 1e6, J 2e6, Asy = Asz 500 (the reference stiffness), and
// the moduli of a round section 100 mm across: W = I / 50 = 2e4, Wt = 2W.
inline SectionProperties round_props() {
  SectionProperties p = reference_props();
  p.wy = p.wz = 2e4;
  p.wt = 4e4;
  p.circular = true;
  return p;
}

// Section 1 is the round section, material 2 steel (fy 355).
inline Model round_model() {
  Model m = base_model();
  m.sections[1].shape = shape::Custom{round_props()};
  return m;
}

inline u64 put_case(Model& m, LoadCase c) {
  const u64 id = m.next_id++;
  m.cases[id] = std::move(c);
  return id;
}

inline Mesh mesh_of(const Model& m) { return build_mesh(m).value(); }

struct ProgressCall {
  float fraction;
  std::string message;
  std::thread::id thread;
};

// Collects every progress call, from any thread.
struct ProgressLog {
  std::mutex mutex;
  std::vector<ProgressCall> calls;

  ProgressFn fn() {
    return [this](float f, const std::string& m) {
      std::lock_guard lock(mutex);
      calls.push_back({f, m, std::this_thread::get_id()});
    };
  }
};

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name), old_(environment_variable(name)) {
    set_environment_variable(name_, value);
  }
  ~EnvGuard() { set_environment_variable(name_, old_); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace corvane::test
