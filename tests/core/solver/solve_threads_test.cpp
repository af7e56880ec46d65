// Thread counts and the solver's numbers: a static solve at one, two and
// the default number of threads gives the same results (within rounding
// where threads reorder the library's sums, bit for bit where the kernels
// run on one thread), and the modal analysis gives the very same numbers
// whatever the setting. Also the rules of the kernels' thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/solver/linsys.h"
#include "core/solver/mod.h"
#include "core/solver/modal.h"
#include "static_fixture.h"

namespace corvane {
namespace {

using namespace test;

// Sets the kernels' thread policy and the process-wide parallelism for one
// scope.
class ThreadSetting {
 public:
  // Saves the current parallelism and policy before setting the new ones, and the destructor puts
  // both back, so a failed assertion leaving the scope still restores them. Copying is deleted so
  // the restore happens only once.
  ThreadSetting(unsigned threads, KernelThreadPolicy policy)
      : threads_(solver_parallelism()), policy_(kernel_thread_policy()) {
    set_solver_parallelism(threads);
    set_kernel_thread_policy(policy);
  }
  ~ThreadSetting() {
    set_solver_parallelism(threads_);
    set_kernel_thread_policy(policy_);
  }
  ThreadSetting(const ThreadSetting&) = delete;
  ThreadSetting& operator=(const ThreadSetting&) = delete;

 private:
  unsigned threads_;
  KernelThreadPolicy policy_;
};

// Every kernel on exactly the setting's threads, however small or busy.
constexpr KernelThreadPolicy kForced{0.0, 0, false};

// An irregular frame (no two members alike, so no extreme is a tie): a
// 5 × 5 × 4 grid of joints moved off the grid, members in `subdivisions`
// elements, every seventh one a rigid link when asked, the foot fixed, one
// foot joint moved by a prescribed displacement. Three cases in two groups.
struct IrregularFrame {
  Model m = round_model();
  std::vector<u64> ids;
  std::vector<u64> members;
  u64 base = 0, sway = 0, without = 0;

  // `rigid_links` only decides whether every seventh member is a rigid link; the subdivisions
  // apply to every member.
  explicit IrregularFrame(u32 subdivisions = 3, bool rigid_links = true) {
    m.sections[3] = Section{"Tube", shape::RoundTube{48.3, 3.2}};
    const int n = 5, levels = 4;
    for (int k = 0; k < levels; ++k) {
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          // The sine offsets (up to 37, 23 and 11·i mm) make every member's length and direction
          // differ.
          const double wobble = std::sin(1.7 * i + 2.3 * j + 0.9 * k);
          ids.push_back(add_joint(m, {600.0 * i + 37 * wobble, 550.0 * j - 23 * wobble, 700.0 * k + 11 * i * wobble}));
        }
      }
    }
    // Joints are stored level by level, then row, then column: at(1, 2, 3) is ids[(3·5 + 2)·5 + 1]
    // = ids[86].
    auto at = [&](int i, int j, int k) { return ids[(k * n + j) * n + i]; };
    int count = 0;
    auto member = [&](u64 a, u64 b) {
      ++count;
      // Members are varied by their running count: every 7th is rigid when asked, every 3rd takes
      // the tube section, and those with count % 4 == 1 get a roll of 0.2·count.
      const u64 s = add_beam(m, a, b, subdivisions, rigid_links && count % 7 == 0);
      if (count % 3 == 0) m.segments[s].section = 3;
      if (count % 4 == 1) m.segments[s].orientation = orientation::Roll{0.2 * count};
      members.push_back(s);
    };
    for (int k = 0; k < levels; ++k) {
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          if (i + 1 < n) member(at(i, j, k), at(i + 1, j, k));
          if (j + 1 < n) member(at(i, j, k), at(i, j + 1, k));
          if (k + 1 < levels) member(at(i, j, k), at(i, j, k + 1));
          // Diagonals run from (i, k) to (i+1, k+1) only where i + j is even.
          if (k + 1 < levels && i + 1 < n && (i + j) % 2 == 0) member(at(i, j, k), at(i + 1, j, k + 1));
        }
      }
    }
    LoadCase lc;
    lc.name = "Poids et vent";
    lc.self_weight = true;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        lc.supports.push_back(fixed(at(i, j, 0)));
        lc.loads.push_back(load::NodalForce{at(i, j, levels - 1), {400.0 + 30 * i, -150.0 * j, -900}});
      }
    }
    // supports[7] is at(2, 1, 0), the eighth foot joint pushed: it settles 0.5 mm downward.
    lc.supports[7].dof[2] = -0.5;  // a foot joint settles
    lc.loads.push_back(load::Distributed{members[5], {0, 0, -2000}, LoadFrame::Global});
    // One distributed load is given in global axes and one in the member's local axes, so both
    // load frames are exercised.
    lc.loads.push_back(load::Distributed{members[11], {0, 1500, 0}, LoadFrame::Local});
    base = put_case(m, lc);
    // The case is reused: "Balancement" keeps the supports and loads, drops self weight and adds a
    // moment at the top centre. Its supports and active members match the first case, so the two
    // share a group.
    lc.name = "Balancement";
    lc.self_weight = false;
    lc.loads.push_back(load::NodalMoment{at(2, 2, levels - 1), {2e5, -1e5, 3e4}});
    sway = put_case(m, lc);
    lc.name = "Sans diagonale";
    // Switching member 3 off changes the active set, which makes this case the second group.
    lc.deactivated = {members[3]};
    without = put_case(m, lc);
  }

  std::vector<u64> cases() const { return {base, sway, without}; }
};

// Largest magnitude of a quantity over the given values.
template <class Range, class Get>
double scale_of(const Range& values, Get get) {
  double s = 0;
  for (const auto& v : values) s = std::max(s, std::fabs(get(v)));
  return s;
}

// Results equal to within `rel` of each quantity's largest magnitude; texts,
// identifiers and extremes' places equal.
void expect_same_results(const StaticResults& a, const StaticResults& b, double rel) {
  ASSERT_EQ(a.messages, b.messages);
  ASSERT_EQ(a.error_segment, b.error_segment);
  ASSERT_EQ(a.cases.size(), b.cases.size());
  for (const auto& [id, ra] : a.cases) {
    SCOPED_TRACE("case " + std::to_string(id));
    ASSERT_TRUE(b.cases.count(id));
    const CaseResult& rb = b.cases.at(id);
    EXPECT_EQ(ra.critical_segment, rb.critical_segment);
    EXPECT_EQ(ra.min_sf_segment, rb.min_sf_segment);
    EXPECT_EQ(ra.max_displacement_node, rb.max_displacement_node);
    EXPECT_NEAR(ra.max_displacement, rb.max_displacement, rel * ra.max_displacement);
    EXPECT_NEAR(ra.max_von_mises, rb.max_von_mises, rel * ra.max_von_mises);
    EXPECT_NEAR(ra.min_safety_factor, rb.min_safety_factor, rel * ra.min_safety_factor);
    EXPECT_NEAR(ra.strain_energy, rb.strain_energy, rel * ra.strain_energy);

    ASSERT_EQ(ra.displacements.size(), rb.displacements.size());
    const double translation = ra.max_displacement;
    // Rotations differ in units from translations, so they get their own scale, the largest
    // rotation norm.
    const double rotation = scale_of(ra.displacements, [](const auto& d) { return norm(Vec3{d[3], d[4], d[5]}); });
    for (std::size_t i = 0; i < ra.displacements.size(); ++i) {
      for (int c = 0; c < 6; ++c) {
        ASSERT_NEAR(ra.displacements[i][c], rb.displacements[i][c], rel * (c < 3 ? translation : rotation))
            << "node " << i << " component " << c;
      }
    }

    ASSERT_EQ(ra.reactions.size(), rb.reactions.size());
    const double force = scale_of(ra.reactions, [](const Reaction& r) { return norm(r.force); });
    const double moment = scale_of(ra.reactions, [](const Reaction& r) { return norm(r.moment); });
    for (std::size_t k = 0; k < ra.reactions.size(); ++k) {
      EXPECT_EQ(ra.reactions[k].node, rb.reactions[k].node);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ra.reactions[k].force[c], rb.reactions[k].force[c], rel * force);
        EXPECT_NEAR(ra.reactions[k].moment[c], rb.reactions[k].moment[c], rel * moment);
      }
    }
    // The equilibrium residual is rounding itself: compared with the reactions.
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(ra.residual[c], rb.residual[c], rel * force);
      // A force's rounding, times lever arms up to 1e4 mm (beyond the frame's extent of about 2.4
      // m), shows in the moment residual, hence the extra term.
      EXPECT_NEAR(ra.residual[3 + c], rb.residual[3 + c], rel * (moment + 1e4 * force));
    }

    ASSERT_EQ(ra.elements.size(), rb.elements.size());
    std::vector<const ElementResult*> ea, eb;
    for (std::size_t e = 0; e < ra.elements.size(); ++e) {
      // The same elements must have results in both runs; only those are compared.
      ASSERT_EQ(ra.elements[e].has_value(), rb.elements[e].has_value());
      if (ra.elements[e]) {
        ea.push_back(&*ra.elements[e]);
        eb.push_back(&*rb.elements[e]);
      }
    }
    // Forces, moments and stresses, each against the largest of its kind.
    using Field = double Station::*;
    // Axial and shear forces, torque and bending moments, and the two stresses each form one kind
    // with one shared scale.
    const std::vector<std::vector<Field>> kinds = {{&Station::n, &Station::vy, &Station::vz},
                                                   {&Station::t, &Station::my, &Station::mz},
                                                   {&Station::sigma_n, &Station::sigma_vm}};
    for (const auto& kind : kinds) {
      double s = 0;
      for (const ElementResult* r : ea) {
        for (const Field f : kind) s = std::max(s, scale_of(r->stations, [f](const Station& st) { return st.*f; }));
      }
      for (std::size_t k = 0; k < ea.size(); ++k) {
        for (const Field f : kind) {
          // Each element result holds five stations.
          for (int i = 0; i < 5; ++i) ASSERT_NEAR(ea[k]->stations[i].*f, eb[k]->stations[i].*f, rel * s);
        }
      }
    }
    // The twelve end values are four triples (forces and moments at each end), and each triple is
    // scaled on its own.
    for (const int first : {0, 3, 6, 9}) {  // end forces, then end moments, at each end
      double s = 0;
      for (const ElementResult* r : ea) {
        for (int c = first; c < first + 3; ++c) s = std::max(s, std::fabs(r->end_forces[c]));
      }
      for (std::size_t k = 0; k < ea.size(); ++k) {
        for (int c = first; c < first + 3; ++c) ASSERT_NEAR(ea[k]->end_forces[c], eb[k]->end_forces[c], rel * s);
      }
    }
    const double energy = scale_of(ea, [](const ElementResult* r) { return r->strain_energy; });
    for (std::size_t k = 0; k < ea.size(); ++k) ASSERT_NEAR(ea[k]->strain_energy, eb[k]->strain_energy, rel * energy);
  }
}

// The settings apply only for this call and are restored when it returns.
StaticResults solve_at(const IrregularFrame& f, const Mesh& mesh, unsigned threads, KernelThreadPolicy policy) {
  ThreadSetting setting(threads, policy);
  return solve_cases(f.m, mesh, f.cases(), {});
}

TEST(SolveThreads, OneTwoAndDefaultThreadsGiveTheSameResults) {
  // Read before any setting changes, so `all` is the process default.
  const unsigned all = solver_parallelism();
  EnvGuard sequential_groups("CORVANE_THREADS", "1");  // the kernels get the threads
  {
    SCOPED_TRACE("every kernel on the threads: the same results within rounding");
    // Rigid links are left out of this comparison, which allows only 1e-12 of each quantity's
    // scale.
    const IrregularFrame f(3, false);
    const Mesh mesh = mesh_of(f.m);
    const StaticResults one = solve_at(f, mesh, 1, kForced);
    ASSERT_EQ(one.cases.size(), 3u);
    // The displacements must be large enough for a relative tolerance to mean something.
    ASSERT_GT(one.cases.begin()->second.max_displacement, 0.1);
    for (const unsigned threads : {2u, all}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      expect_same_results(one, solve_at(f, mesh, threads, kForced), 1e-12);
    }
  }
  {
    SCOPED_TRACE("the default policy, rigid links included: the same numbers, bit for bit");
    const IrregularFrame f(3, true);
    const Mesh mesh = mesh_of(f.m);
    const StaticResults one = solve_at(f, mesh, 1, KernelThreadPolicy{});
    ASSERT_EQ(one.cases.size(), 3u);
    // Under the default policy, kernels on this frame keep to one thread, so every count must give
    // identical results.
    for (const unsigned threads : {2u, all}) EXPECT_TRUE(solve_at(f, mesh, threads, KernelThreadPolicy{}) == one);
    // Groups dealt to workers run their kernels sequentially.
    EnvGuard workers("CORVANE_THREADS", "2");
    // With groups dealt to two workers, even the forced policy at full parallelism must match the
    // one-thread run exactly.
    EXPECT_TRUE(solve_at(f, mesh, all, kForced) == one);
  }
}

TEST(SolveThreads, ModalAnalysisGivesTheSameNumbersWhateverTheThreadCount) {
  // Members in single elements keep the model small enough for dense eigen solves.
  IrregularFrame f(1);  // small enough for quick dense runs
  const Mesh mesh = mesh_of(f.m);
  const LoadCase& held = f.m.cases.at(f.base);
  const unsigned all = solver_parallelism();
  struct Run {
    const char* name;
    const LoadCase* load_case;
    u32 modes;
    bool iterative;
  };
  const Run runs[] = {{"dense, held", &held, 6, false}, {"dense, free-free", nullptr, 8, false},
                      {"subspace iteration, held", &held, 6, true}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    // Result has no empty state, so it starts as a failure and is overwritten by the one-thread
    // run.
    Result<ModalResult, SolverError> one = fail(SolverError{solver_error::MeshOutdated{}});
    {
      ThreadSetting setting(1, kForced);
      one = run_modal(f.m, mesh, run.load_case, run.modes, run.iterative, {});
    }
    ASSERT_TRUE(one);
    ASSERT_EQ(one->frequencies.size(), run.modes);
    for (const unsigned threads : {2u, all}) {
      ThreadSetting setting(threads, kForced);
      const auto other = run_modal(f.m, mesh, run.load_case, run.modes, run.iterative, {});
      ASSERT_TRUE(other);
      // Exact equality: the modal results must not depend on the thread count at all.
      EXPECT_TRUE(*other == *one) << threads << " threads";
    }
  }
}

TEST(KernelThreads, FollowWorkSettingAndScopes) {
  const unsigned usable = std::max(1u, std::thread::hardware_concurrency());
  // The forced cases can only get as many threads as the machine has, hence the cap at the
  // processor count.
  const unsigned two = std::min(2u, usable);  // the machine may have fewer processors
  struct Case {
    const char* name;
    unsigned setting;
    KernelThreadPolicy policy;
    double flops;
    unsigned low, high;  // the count lies in [low, high]
  };
  const Case cases[] = {
      {"sequential setting", 1, kForced, 1e12, 1, 1},
      {"below the work threshold", 4, KernelThreadPolicy{}, 1e8, 1, 1},
      {"not a number of operations", 4, KernelThreadPolicy{}, std::nan(""), 1, 1},
      {"forced: the setting", 2, kForced, 0, two, two},
      {"forced with a team of two", 3, KernelThreadPolicy{0.0, 2, false}, 0, two, two},
      // One thread, or the whole team when the machine can feed it.
      {"above the threshold", 8, KernelThreadPolicy{}, 1e12, 1, std::min(4u, usable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadSetting setting(c.setting, c.policy);
    const unsigned t = kernel_threads(c.flops);
    EXPECT_GE(t, c.low);
    EXPECT_LE(t, c.high);
    // The count is either 1 or the upper bound, never a value in between.
    EXPECT_TRUE(t == 1 || t == c.high);
  }
  ThreadSetting setting(2, kForced);
  {
    // The scope forces one kernel thread, nested scopes keep it, and the count returns only when
    // the outer one ends.
    const SingleThreadedDenseScope one_thread;
    EXPECT_EQ(kernel_threads(1e12), 1u);
    {
      const SingleThreadedDenseScope nested;
      EXPECT_EQ(kernel_threads(1e12), 1u);
    }
    EXPECT_EQ(kernel_threads(1e12), 1u);
  }
  // Back outside every scope, the forced setting of 2 applies again (fewer on a one-processor
  // machine).
  EXPECT_EQ(kernel_threads(1e12), two);
  // Another thread's scope leaves this one's count alone.
  std::thread([] {
    const SingleThreadedDenseScope elsewhere;
    EXPECT_EQ(kernel_threads(1e12), 1u);
  }).join();
  EXPECT_EQ(kernel_threads(1e12), two);
}

// OMP_WAIT_POLICY is added only when unset, and "passive" is recognised with any case and
// surrounding spaces. GOMP_SPINCOUNT 10000 is added only for passive waiting with no spin count
// given. An active policy adds nothing.
TEST(KernelThreads, OpenMpSettingsAddedOnlyWhereMissing) {
  using Settings = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::optional<std::string> policy, spin;
    Settings added;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, {{"OMP_WAIT_POLICY", "passive"}, {"GOMP_SPINCOUNT", "10000"}}},
      {"passive waiting without spin", "passive", std::nullopt, {{"GOMP_SPINCOUNT", "10000"}}},
      {"passive in capitals and spaces", " PASSIVE ", std::nullopt, {{"GOMP_SPINCOUNT", "10000"}}},
      {"the caller's spin kept", "passive", "500", {}},
      {"a spin without a policy", std::nullopt, "500", {{"OMP_WAIT_POLICY", "passive"}}},
      {"active waiting kept as it is", "active", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A nullopt value unsets the variable for the case, so "missing" is really absent.
    EnvGuard policy("OMP_WAIT_POLICY", c.policy);
    EnvGuard spin("GOMP_SPINCOUNT", c.spin);
    EXPECT_EQ(openmp_settings_to_add(), c.added);
  }
}

}  // namespace
}  // namespace corvane
