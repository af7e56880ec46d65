#pragma once
// The project model: joints, segments, sections, materials, load cases,
// sensors, configurations and settings, with the identifier and revision
// rules and the basic operations on them. Units: mm, N, N·mm, MPa, t/mm³,
// mm/s², radians.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using Vec3 = std::array<double, 3>;

// ---------------------------------------------------------------- joints, segments

struct Node {
  Vec3 pos{};
  bool operator==(const Node&) const = default;
};

namespace orientation {
struct Auto {
  bool operator==(const Auto&) const = default;
};
struct Roll {
  double angle = 0.0;  // radians about the segment axis; positive turns y towards z
  bool operator==(const Roll&) const = default;
};
struct RefVector {
  Vec3 v{};  // global direction whose part perpendicular to the segment gives local z
  bool operator==(const RefVector&) const = default;
};
}  // namespace orientation

using BeamOrientation = std::variant<orientation::Auto, orientation::Roll, orientation::RefVector>;

struct Segment {
  u64 a = 0;
  u64 b = 0;
  std::optional<u64> section;
  std::optional<u64> material;
  BeamOrientation orientation = orientation::Auto{};
  u32 subdivisions = 1;
  std::optional<std::string> source;
  bool disabled = false;
  bool rigid = false;
  bool operator==(const Segment&) const = default;
};

// Local axes x, y, z of a segment from its end positions and orientation.
struct LocalAxes {
  Vec3 x{}, y{}, z{};
};
LocalAxes local_axes(const Vec3& pa, const Vec3& pb, const BeamOrientation& orientation);

// ---------------------------------------------------------------- sections, materials

struct SectionProperties {
  double a = 0, iy = 0, iz = 0, j = 0, asy = 0, asz = 0, wy = 0, wz = 0, wt = 0;
  std::vector<std::pair<double, double>> stress_points;  // (y, z)
  bool circular = false;
  bool operator==(const SectionProperties&) const = default;
};

namespace shape {
struct RoundTube {
  double d = 0, t = 0;
  bool operator==(const RoundTube&) const = default;
};
struct RoundBar {
  double d = 0;
  bool operator==(const RoundBar&) const = default;
};
struct RectTube {
  double h = 0, b = 0, t = 0;
  bool operator==(const RectTube&) const = default;
};
struct RectBar {
  double h = 0, b = 0;
  bool operator==(const RectBar&) const = default;
};
struct IBeam {
  double h = 0, b = 0, tw = 0, tf = 0;
  bool operator==(const IBeam&) const = default;
};
struct Custom {
  SectionProperties props;
  bool operator==(const Custom&) const = default;
};
}  // namespace shape

using SectionShape =
    std::variant<shape::RoundTube, shape::RoundBar, shape::RectTube, shape::RectBar, shape::IBeam, shape::Custom>;

using Rgb = std::array<std::uint8_t, 3>;

struct Section {
  std::string name;
  SectionShape shape = shape::RoundTube{};
  std::optional<Rgb> color;
  std::optional<u64> material;
  bool operator==(const Section&) const = default;
};

struct Material {
  std::string name;
  double e = 0, nu = 0, density = 0, fy = 0;
  bool operator==(const Material&) const = default;
};

// ---------------------------------------------------------------- load cases

struct Support {
  u64 node = 0;
  std::array<std::optional<double>, 6> dof{};  // ux uy uz rx ry rz; none = free
  bool operator==(const Support&) const = default;
};

enum class LoadFrame { Global, Local };

namespace load {
struct NodalForce {
  u64 node = 0;
  Vec3 f{};
  bool operator==(const NodalForce&) const = default;
};
struct NodalMoment {
  u64 node = 0;
  Vec3 m{};
  bool operator==(const NodalMoment&) const = default;
};
struct Distributed {
  u64 segment = 0;
  Vec3 f{};  // total force on the segment
  LoadFrame frame = LoadFrame::Global;
  bool operator==(const Distributed&) const = default;
};
}  // namespace load

using Load = std::variant<load::NodalForce, load::NodalMoment, load::Distributed>;

struct LoadCase {
  std::string name;
  std::vector<Support> supports;
  std::vector<Load> loads;
  bool self_weight = false;
  std::set<u64> deactivated;
  bool enabled = true;
  bool operator==(const LoadCase&) const = default;
};

// ---------------------------------------------------------------- sensors, configurations

struct Sensor {
  std::string name;
  u64 node = 0;
  bool operator==(const Sensor&) const = default;
};

struct Configuration {
  std::string name;
  std::set<u64> deactivated;
  bool operator==(const Configuration&) const = default;
};

// ---------------------------------------------------------------- the model

struct ModelSettings {
  double weld_tolerance = 0.5;
  double arc_sagitta = 1.0;
  u32 default_subdivisions = 4;
  std::optional<double> mesh_size;
  bool shear_deformation = true;
  Vec3 gravity{0.0, 0.0, -9810.0};
  std::optional<u64> default_material;
  bool operator==(const ModelSettings&) const = default;
};

struct Model {
  u32 format_version = 2;
  u64 next_id = 1;
  std::map<u64, Node> nodes;
  std::map<u64, Segment> segments;
  std::map<u64, Section> sections;
  std::map<u64, Material> materials;
  std::map<u64, LoadCase> cases;
  std::vector<Sensor> sensors;
  std::vector<Configuration> configurations;
  ModelSettings settings;
  u64 revision = 0;
  bool operator==(const Model&) const = default;
};

// ---------------------------------------------------------------- identifiers and revision

// The larger of weld_tolerance and 1e-9 mm; a NaN tolerance counts as 1e-9.
double effective_tolerance(const ModelSettings& settings);

// Takes the next identifier: never one already used in any of the five maps,
// and none at all (nullopt) once the counter is exhausted.
std::optional<u64> take_id(Model& model);

// Plain wrapping increment of the change counter.
inline void bump_revision(Model& model) { ++model.revision; }

// Largest identifier held in the five maps (0 when they are empty).
u64 largest_id(const Model& model);

// ---------------------------------------------------------------- basic operations

std::optional<u64> add_node(Model& model, const Vec3& pos);
std::optional<u64> add_segment(Model& model, u64 a, u64 b);
std::optional<u64> add_section(Model& model, Section section);
std::optional<u64> add_material(Model& model, Material material);
std::optional<u64> add_case(Model& model, LoadCase load_case);

struct Bounds {
  Vec3 min{}, max{};
};
std::optional<Bounds> model_bounds(const Model& model);

bool node_has_active_segment(const Model& model, const LoadCase* load_case, u64 node);

// Distance between the segment's joints; 0 when either joint is missing.
double segment_length(const Model& model, const Segment& segment);

u32 segment_subdivisions(const ModelSettings& settings, double length);

std::vector<std::string> collect_case_names(const Model& model, const std::vector<u64>& case_ids);

// An element of a segment is active in a case when the segment is neither
// disabled nor switched off in the case (nullptr: no case).
bool segment_active(const Segment& segment, u64 segment_id, const LoadCase* load_case);

// Saturating double → integer conversions, truncating toward zero: NaN
// gives 0, negatives give 0 for the unsigned forms, out-of-range values give
// the nearest bound. File readers convert every number through these.
u32 saturate_u32(double v);
u64 saturate_u64(double v);
std::int64_t saturate_i64(double v);

// Joints named as `a` or `b` by some segment; the others are isolated.
std::set<u64> used_node_ids(const Model& model);

// ---------------------------------------------------------------- vector helpers

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a);

}  // namespace corvane
