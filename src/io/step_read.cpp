// STEP wireframe extraction: the file's units, the representations that
// hold the geometry and the placements of assemblies, the geometry set
// aside (faces, surfaces, solids, annotations), and the conversion of what
// remains, one copy per placed occurrence.

#include "io/step.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "io/discretize.h"

namespace corvane {

namespace {

constexpr double DEGREE = 0.017453292519943295;
constexpr std::uint32_t NONE = UINT32_MAX;

// Keyword tests, in any ASCII case.
bool contains(std::string_view k, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= k.size(); ++i)
    if (keyword_is(k.substr(i, part.size()), part)) return true;
  return false;
}
bool starts_with(std::string_view k, std::string_view p) {
  return k.size() >= p.size() && keyword_is(k.substr(0, p.size()), p);
}
bool ends_with(std::string_view k, std::string_view p) {
  return k.size() >= p.size() && keyword_is(k.substr(k.size() - p.size()), p);
}
std::string upper_case(std::string_view k) {
  std::string out(k);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
const u64* ref_at(StepList params, std::size_t i) { return i < params.size() ? as_ref(params[i]) : nullptr; }

template <class F>
void for_each_ref(StepList list, F&& f) {
  for (const auto& v : list) {
    if (v.kind == StepKind::Ref) {
      f(v.ref);
    } else if (v.kind == StepKind::List) {
      for_each_ref(StepList(v.items, v.size), f);
    } else if (v.kind == StepKind::Typed) {
      for_each_ref(StepList(v.items + 1, v.size), f);
    }
  }
}

template <class F>
void for_each_ref(const StepEntity& e, F&& f) {
  for_each_ref(e.params, f);
  for (const auto& p : e.parts) for_each_ref(p.params, f);
}

// ---------------------------------------------------------------- keyword classes

// Notes, dimensions, leaders and their text (PMI), and the draughting
// models that gather them; not the fonts and colours drawn from there.
bool is_annotation_keyword(std::string_view k) {
  if (starts_with(k, "DRAUGHTING_PRE_DEFINED_")) return false;
  return contains(k, "ANNOTATION") || starts_with(k, "DRAUGHTING_") || contains(k, "CALLOUT") ||
         starts_with(k, "LEADER_") || starts_with(k, "DIMENSION_") || starts_with(k, "PROJECTION_") ||
         contains(k, "TERMINATOR_SYMBOL") || starts_with(k, "TEXT_LITERAL") || starts_with(k, "COMPOSITE_TEXT");
}

// Styles, style assignments, layers and presentation representations.
bool is_presentation_keyword(std::string_view k) {
  return contains(k, "STYLED_ITEM") || starts_with(k, "PRESENTATION") || contains(k, "_PRESENTATION") ||
         contains(k, "STYLE") || starts_with(k, "INVISIBILITY");
}

// Keywords that may name a representation (checked further by its parameters).
bool is_representation_keyword(std::string_view k) {
  return keyword_is(k, "REPRESENTATION") || ends_with(k, "_REPRESENTATION") || keyword_is(k, "DRAUGHTING_MODEL");
}

struct KeywordClass {
  bool surface = false, wireframe = false, annotation = false, presentation = false, representation = false,
       placement = false, unit = false;
};

KeywordClass class_of_keyword(std::string_view k) {
  KeywordClass c;
  c.surface = is_surface_keyword(k);
  c.wireframe = is_wireframe_keyword(k);
  c.annotation = is_annotation_keyword(k);
  c.presentation = is_presentation_keyword(k);
  c.representation = is_representation_keyword(k);
  c.placement = keyword_is(k, "MAPPED_ITEM") || keyword_is(k, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
  c.unit = keyword_is(k, "LENGTH_UNIT") || keyword_is(k, "PLANE_ANGLE_UNIT") ||
           keyword_is(k, "CONVERSION_BASED_UNIT") || keyword_is(k, "GLOBAL_UNIT_ASSIGNED_CONTEXT");
  return c;
}

// Keyword classes of every instance (its own keyword or one of its parts'),
// each keyword tested once.
struct InstanceClasses {
  std::vector<char> surface, wireframe, annotation, presentation, representation;
  std::vector<std::size_t> units;  // instances that are, define or assign units, ascending
  bool any_annotation = false;
  bool any_placement = false;
};

InstanceClasses classify(const EntityMap& map) {
  std::unordered_map<std::string_view, KeywordClass> cache;
  const auto classes_of = [&](std::string_view k) -> const KeywordClass& {
    auto it = cache.find(k);
    if (it == cache.end()) it = cache.emplace(k, class_of_keyword(k)).first;
    return it->second;
  };
  InstanceClasses c;
  for (auto* v : {&c.surface, &c.wireframe, &c.annotation, &c.presentation, &c.representation})
    v->assign(map.size(), 0);
  for (std::size_t s = 0; s < map.size(); ++s) {
    const StepEntity& e = map.at(s);
    KeywordClass k = classes_of(e.keyword);
    for (const auto& p : e.parts) {
      const KeywordClass& q = classes_of(p.keyword);
      k.surface |= q.surface;
      k.wireframe |= q.wireframe;
      k.annotation |= q.annotation;
      k.presentation |= q.presentation;
      k.representation |= q.representation;
      k.placement |= q.placement;
      k.unit |= q.unit;
    }
    c.surface[s] = k.surface;
    c.wireframe[s] = k.wireframe;
    c.annotation[s] = k.annotation;
    c.presentation[s] = k.presentation;
    c.representation[s] = k.representation;
    c.any_annotation |= k.annotation;
    c.any_placement |= k.placement;
    if (k.unit) c.units.push_back(s);
  }
  return c;
}

// Everything reachable from the seeds; instances for which `stop` holds are
// neither entered nor walked (seeds always are).
template <class Stop>
std::vector<char> reachable(const EntityMap& map, const std::vector<char>& seeds, Stop&& stop) {
  std::vector<char> in(map.size(), 0);
  std::vector<std::size_t> stack;
  for (std::size_t s = 0; s < map.size(); ++s)
    if (seeds[s]) {
      in[s] = 1;
      stack.push_back(s);
    }
  while (!stack.empty()) {
    const std::size_t s = stack.back();
    stack.pop_back();
    for_each_ref(map.at(s), [&](u64 r) {
      const auto t = map.slot(r);
      if (!t || in[*t] || stop(*t)) return;
      in[*t] = 1;
      stack.push_back(*t);
    });
  }
  return in;
}

// Instances that annotations reach and that nothing else holds: reachable
// from an annotation instance, and not from a root of the file (an instance
// nothing refers to) that is neither annotation nor presentation without
// passing through an annotation instance. Empty when the file has no
// annotation.
std::vector<char> annotation_only(const EntityMap& map, const InstanceClasses& classes) {
  if (!classes.any_annotation) return {};
  const std::vector<char> annotated = reachable(map, classes.annotation, [](std::size_t) { return false; });
  std::vector<char> roots(map.size(), 1);
  for (std::size_t s = 0; s < map.size(); ++s)
    for_each_ref(map.at(s), [&](u64 r) {
      if (const auto t = map.slot(r)) roots[*t] = 0;
    });
  for (std::size_t s = 0; s < map.size(); ++s)
    if (classes.annotation[s] || classes.presentation[s]) roots[s] = 0;
  const std::vector<char> held =
      reachable(map, roots, [&](std::size_t t) { return classes.annotation[t] != 0; });
  std::vector<char> out(map.size(), 0);
  for (std::size_t s = 0; s < map.size(); ++s) out[s] = annotated[s] && !held[s];
  return out;
}

// ---------------------------------------------------------------- units

double prefix_factor(const std::optional<std::string_view>& prefix) {
  if (!prefix) return 1000.0;
  if (*prefix == "DECI") return 100.0;
  if (*prefix == "CENTI") return 10.0;
  if (*prefix == "MILLI") return 1.0;
  if (*prefix == "MICRO") return 0.001;
  if (*prefix == "KILO") return 1000000.0;
  return 1.0;
}

enum class UnitKind { Length, Angle };

// Conversion-based units defined from others are followed this deep.
constexpr int MAX_UNIT_CHAIN = 8;

// Millimetres (lengths) or radians (angles) per unit of a unit instance:
// a named SI unit by its prefix; a conversion-based unit through the
// measure that defines it (25.4 of a millimetre unit, 0.0174… of a radian
// unit), or failing that by its name (inch, foot, degree).
std::optional<double> unit_factor(const EntityMap& map, u64 number, UnitKind kind, int depth = 0) {
  const StepEntity* e = map.find(number);
  if (!e || depth > MAX_UNIT_CHAIN) return std::nullopt;
  const auto si = keyword_params(*e, "SI_UNIT");
  const auto name = si && si->size() >= 2 ? as_enum((*si)[1]) : std::nullopt;
  if (name) {
    if (kind == UnitKind::Length && *name == "METRE") return prefix_factor(as_enum((*si)[0]));
    if (kind == UnitKind::Angle && *name == "RADIAN") return 1.0;
    return std::nullopt;
  }
  const auto conv = keyword_params(*e, "CONVERSION_BASED_UNIT");
  if (!conv) return std::nullopt;
  if (const u64* m = ref_at(*conv, 1)) {
    if (const StepEntity* measure = map.find(*m)) {
      auto params = keyword_params(*measure, "MEASURE_WITH_UNIT");
      if (!params && ends_with(measure->keyword, "MEASURE_WITH_UNIT")) params = measure->params;
      if (params && params->size() >= 2) {
        const auto value = as_number((*params)[0]);
        const u64* base_ref = ref_at(*params, 1);
        const auto base = base_ref ? unit_factor(map, *base_ref, kind, depth + 1) : std::nullopt;
        if (value && base) {
          const double f = *value * *base;
          if (std::isfinite(f) && f > 0) return f;
        }
      }
    }
  }
  std::string label;
  if (!conv->empty())
    if (const auto t = as_text((*conv)[0])) label = *t;
  for (char& c : label)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (kind == UnitKind::Length) {
    if (contains(label, "INCH")) return 25.4;
    if (contains(label, "FOOT") || contains(label, "FEET")) return 304.8;
  } else if (contains(label, "DEGREE")) {
    return DEGREE;
  }
  return std::nullopt;
}

struct Units {
  double length = 1.0;  // mm per length unit
  double angle = 1.0;   // rad per plane-angle unit
  bool operator==(const Units&) const = default;
};

struct DeclaredUnits {
  std::optional<double> length, angle;
};

// The units that one context assigns (GLOBAL_UNIT_ASSIGNED_CONTEXT).
DeclaredUnits context_units(const EntityMap& map, const StepEntity& context) {
  DeclaredUnits out;
  const auto params = keyword_params(context, "GLOBAL_UNIT_ASSIGNED_CONTEXT");
  if (!params) return out;
  for (const auto& v : *params) {
    const auto list = as_list(v);
    if (!list) continue;
    for (const auto& item : *list) {
      const u64* r = as_ref(item);
      const StepEntity* unit = r ? map.find(*r) : nullptr;
      if (!unit) continue;
      if (has_keyword(*unit, "LENGTH_UNIT"))
        if (const auto f = unit_factor(map, *r, UnitKind::Length)) out.length = f;
      if (has_keyword(*unit, "PLANE_ANGLE_UNIT"))
        if (const auto f = unit_factor(map, *r, UnitKind::Angle)) out.angle = f;
    }
    break;  // the units are the first list
  }
  return out;
}

// Units declared anywhere in the file, for files whose contexts assign
// none: the unit instance visited last in ascending number applies, units
// that only serve to define a conversion-based unit (the millimetre an inch
// is defined from) being passed over when another one is declared.
DeclaredUnits declared_units(const EntityMap& map, const std::vector<std::size_t>& unit_slots) {
  std::vector<char> base(map.size(), 0);
  for (const std::size_t s : unit_slots) {
    const auto conv = keyword_params(map.at(s), "CONVERSION_BASED_UNIT");
    const u64* m = conv ? ref_at(*conv, 1) : nullptr;
    const StepEntity* measure = m ? map.find(*m) : nullptr;
    if (!measure) continue;
    auto params = keyword_params(*measure, "MEASURE_WITH_UNIT");
    if (!params && ends_with(measure->keyword, "MEASURE_WITH_UNIT")) params = measure->params;
    if (const u64* u = params ? ref_at(*params, 1) : nullptr)
      if (const auto t = map.slot(*u)) base[*t] = 1;
  }
  const auto walk = [&](std::string_view keyword, UnitKind kind) {
    std::optional<double> found, found_base;
    for (const std::size_t s : unit_slots) {
      if (!has_keyword(map.at(s), keyword)) continue;
      if (const auto f = unit_factor(map, map.number_at(s), kind)) (base[s] ? found_base : found) = f;
    }
    return found ? found : found_base;
  };
  return {walk("LENGTH_UNIT", UnitKind::Length), walk("PLANE_ANGLE_UNIT", UnitKind::Angle)};
}

// ---------------------------------------------------------------- representations

struct Representation {
  std::size_t slot = 0;
  StepList items;
  std::optional<std::size_t> context;  // slot of its representation context
};

// Representations of shapes and of draughting models, with their items and
// context (presentation representations, which only style items, excluded).
std::vector<Representation> find_representations(const EntityMap& map, const InstanceClasses& classes) {
  std::vector<Representation> out;
  for (std::size_t s = 0; s < map.size(); ++s) {
    if (!classes.representation[s] || classes.presentation[s]) continue;
    const StepEntity& e = map.at(s);
    std::optional<StepList> params;
    if (!e.keyword.empty())
      params = e.params;
    else
      params = keyword_params(e, "REPRESENTATION");
    if (!params || params->size() < 3) continue;
    const auto items = as_list((*params)[1]);
    if (!items) continue;
    Representation r{s, *items, std::nullopt};
    if (const u64* c = ref_at(*params, 2)) r.context = map.slot(*c);
    out.push_back(r);
  }
  return out;
}

// Units of the file: those each context assigns, and those of geometry
// that no such context holds: the units of the context most representations
// use (the first in instance order on a tie), or when no context assigns a
// kind of unit, the units declared in the file (a warning when no length
// unit is).
struct UnitTable {
  Units fallback;
  std::unordered_map<std::size_t, Units> by_context;  // context slot → units
  bool uniform = true;                                // every context gives the fallback's units
};

UnitTable file_units(const EntityMap& map, const InstanceClasses& classes, const std::vector<Representation>& reps,
                     std::vector<std::string>& warnings) {
  std::unordered_map<std::size_t, std::size_t> uses;
  for (const auto& r : reps)
    if (r.context) ++uses[*r.context];
  std::vector<std::pair<std::size_t, DeclaredUnits>> contexts;
  for (const std::size_t s : classes.units)
    if (has_keyword(map.at(s), "GLOBAL_UNIT_ASSIGNED_CONTEXT")) contexts.emplace_back(s, context_units(map, map.at(s)));

  const auto most_used = [&](auto member) -> std::optional<double> {
    std::optional<double> best;
    std::size_t best_uses = 0;
    for (const auto& [slot, declared] : contexts) {
      const auto& value = declared.*member;
      if (!value) continue;
      const auto it = uses.find(slot);
      const std::size_t n = it == uses.end() ? 0 : it->second;
      if (!best || n > best_uses) {
        best = value;
        best_uses = n;
      }
    }
    return best;
  };
  UnitTable table;
  std::optional<double> length = most_used(&DeclaredUnits::length);
  std::optional<double> angle = most_used(&DeclaredUnits::angle);
  if (!length || !angle) {
    const DeclaredUnits declared = declared_units(map, classes.units);
    if (!length) length = declared.length;
    if (!angle) angle = declared.angle;
  }
  if (!length) warnings.emplace_back("Unité de longueur non détectée — mm supposés");
  table.fallback = {length.value_or(1.0), angle.value_or(1.0)};
  for (const auto& [slot, declared] : contexts) {
    const Units u{declared.length.value_or(table.fallback.length), declared.angle.value_or(table.fallback.angle)};
    table.by_context.emplace(slot, u);
    if (!(u == table.fallback)) table.uniform = false;
  }
  return table;
}

// ---------------------------------------------------------------- placements

// p ↦ s·r·p + t: r orthonormal (rows; a mirror when its determinant is
// -1), s a uniform scale.
struct Placement {
  std::array<Vec3, 3> r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  double s = 1.0;
  Vec3 t{};
};

Vec3 turn(const Placement& P, const Vec3& v) { return {dot(P.r[0], v), dot(P.r[1], v), dot(P.r[2], v)}; }
Vec3 place_point(const Placement& P, const Vec3& p) { return P.s * turn(P, p) + P.t; }
bool mirrors(const Placement& P) { return dot(P.r[0], cross(P.r[1], P.r[2])) < 0; }

// outer ∘ inner: inner first.
Placement compose(const Placement& outer, const Placement& inner) {
  Placement out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.r[i][j] = outer.r[i][0] * inner.r[0][j] + outer.r[i][1] * inner.r[1][j] + outer.r[i][2] * inner.r[2][j];
  out.s = outer.s * inner.s;
  out.t = place_point(outer, inner.t);
  return out;
}

// The placement that carries frame `from` onto the target frame (origin,
// axes x, y, z, scale): a point at (a, b, c) in `from` lands at
// origin + scale·(a x + b y + c z).
Placement frame_to_target(const StepFrame& from, const Vec3& origin, const Vec3& x, const Vec3& y, const Vec3& z,
                          double scale) {
  Placement P;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) P.r[i][j] = x[i] * from.x[j] + y[i] * from.y[j] + z[i] * from.z[j];
  P.s = scale;
  P.t = origin - place_point(P, from.origin);
  return P;
}

Placement frame_to_frame(const StepFrame& from, const StepFrame& to) {
  return frame_to_target(from, to.origin, to.x, to.y, to.z, 1.0);
}

Placement frame_to_operator(const StepFrame& from, const StepOperator& op) {
  return frame_to_target(from, op.origin, op.x, op.y, op.z, op.scale);
}

Curve placed(const Curve& c, const Placement& P) {
  return std::visit(
      [&](const auto& v) -> Curve {
        using T = std::decay_t<decltype(v)>;
        T out = v;
        if constexpr (std::is_same_v<T, curve::Line>) {
          out.a = place_point(P, v.a);
          out.b = place_point(P, v.b);
        } else if constexpr (std::is_same_v<T, curve::Arc>) {
          out.center = place_point(P, v.center);
          out.radius = P.s * v.radius;
          // In a mirror image the arc turns the other way about the image
          // of its axis: the axis is reversed so that its angles still run
          // from the image of its reference direction.
          out.axis = mirrors(P) ? -1.0 * turn(P, v.axis) : turn(P, v.axis);
          out.ref_dir = turn(P, v.ref_dir);
        } else if constexpr (std::is_same_v<T, curve::Nurbs>) {
          for (auto& p : out.control_points) p = place_point(P, p);
        } else {
          for (auto& p : out.points) p = place_point(P, p);
        }
        return out;
      },
      c);
}

// Where geometry lands: the units it is read in and one placement per
// occurrence of the representation that holds it.
struct FrameSet {
  Units units;
  std::vector<Placement> placements;
  bool identity = true;  // a single placement, the identity
};

// The representations of the file tied together: geometry reached from a
// representation's items belongs to it; representations related without a
// transformation share their placement; one related to a parent with a
// transformation (REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION) or
// mapped into it (MAPPED_ITEM), by axis placements or by a transformation
// operator, is placed once per occurrence of the parent, composed up to the
// root.
class Assembly {
 public:
  Assembly(const EntityMap& map, const InstanceClasses& classes, const std::vector<Representation>& reps,
           const UnitTable& units, StepContext& ctx, std::vector<std::string>& warnings);

  // Indices of the frame sets of the geometry at `slot`: one per distinct
  // representation group and units among the representations holding it,
  // or the file's fallback when none holds it.
  std::span<const std::uint32_t> frames_of(std::size_t slot);
  const FrameSet& frame(std::uint32_t i) const { return framesets_[i]; }

 private:
  struct Link {
    std::uint32_t child = 0;   // representation index
    std::uint32_t parent = 0;  // representation index, or NONE for the file's own frame
    std::optional<Placement> placement;
    u64 instance = 0;
    std::string_view kind;
  };
  struct Edge {
    std::uint32_t parent = NONE;  // group
    Placement placement;
    u64 instance = 0;
    std::string_view kind;
    std::uint32_t child = 0;  // the representation the link places
  };

  void walk_ownership(const InstanceClasses& classes);
  void add_owner(std::size_t slot, std::uint32_t rep);
  std::vector<Link> collect_links(StepContext& ctx, std::vector<std::string>& warnings);
  std::uint32_t find(std::uint32_t r);
  void occurrences(std::vector<std::vector<Edge>>& edges, std::vector<std::string>& warnings);
  Units units_of(std::uint32_t rep) const;

  const EntityMap& map_;
  const std::vector<Representation>& reps_;
  const UnitTable& units_;
  bool active_ = false;
  std::vector<std::uint32_t> rep_of_slot_;
  std::vector<std::uint32_t> owner_;  // first owner, NONE
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> more_owners_;
  std::vector<std::uint32_t> group_;       // union-find over representations
  std::vector<std::vector<Placement>> occ_;  // per group root
  std::vector<FrameSet> framesets_;
  std::vector<std::uint32_t> rep_frameset_;
  std::vector<std::uint32_t> scratch_;
  std::uint32_t fallback_ = 0;
};

std::uint32_t Assembly::find(std::uint32_t r) {
  while (group_[r] != r) {
    group_[r] = group_[group_[r]];
    r = group_[r];
  }
  return r;
}

Units Assembly::units_of(std::uint32_t rep) const {
  if (const auto& c = reps_[rep].context) {
    const auto it = units_.by_context.find(*c);
    if (it != units_.by_context.end()) return it->second;
  }
  return units_.fallback;
}

void Assembly::add_owner(std::size_t slot, std::uint32_t rep) {
  if (owner_[slot] == NONE) {
    owner_[slot] = rep;
    return;
  }
  more_owners_[slot].push_back(rep);
}

// Geometry held by each representation: what its items reach, without
// entering other representations, mapped items (placements of their own),
// faces, surfaces and solids, annotations or presentation.
void Assembly::walk_ownership(const InstanceClasses& classes) {
  owner_.assign(map_.size(), NONE);
  std::vector<std::uint32_t> seen(map_.size(), NONE);
  std::vector<std::size_t> stack;
  // Representations sharing their geometry are walked over it again; past
  // this many visits, a walk no longer enters what another one holds, which
  // keeps the reading linear whatever the sharing.
  u64 budget = 16 * static_cast<u64>(map_.size()) + 1'000'000;
  for (std::uint32_t r = 0; r < reps_.size(); ++r) {
    for_each_ref(reps_[r].items, [&](u64 n) {
      if (const auto t = map_.slot(n)) stack.push_back(*t);
    });
    while (!stack.empty()) {
      const std::size_t s = stack.back();
      stack.pop_back();
      if (seen[s] == r) continue;
      seen[s] = r;
      if (rep_of_slot_[s] != NONE) continue;
      if (budget == 0 && owner_[s] != NONE) continue;
      if (budget > 0) --budget;
      add_owner(s, r);
      const StepEntity& e = map_.at(s);
      if (classes.surface[s] || classes.annotation[s] || classes.presentation[s] || has_keyword(e, "MAPPED_ITEM"))
        continue;
      for_each_ref(e, [&](u64 n) {
        if (const auto t = map_.slot(n); t && seen[*t] != r) stack.push_back(*t);
      });
    }
  }
}

std::vector<Assembly::Link> Assembly::collect_links(StepContext& ctx, std::vector<std::string>& warnings) {
  std::vector<Link> links;
  const auto rep_at = [&](const u64* ref) -> std::uint32_t {
    if (!ref) return NONE;
    const auto s = map_.slot(*ref);
    return s ? rep_of_slot_[*s] : NONE;
  };
  const auto use_units_of = [&](std::uint32_t rep) {
    const Units u = rep == NONE ? units_.fallback : units_of(rep);
    ctx.length_factor = u.length;
    ctx.angle_factor = u.angle;
  };
  // The frame of an AXIS2_PLACEMENT_3D read in the units of a representation.
  const auto frame_in = [&](const u64* ref, std::uint32_t rep) -> std::optional<StepFrame> {
    if (!ref) return std::nullopt;
    use_units_of(rep);
    return axis2_frame(ctx, *ref);
  };
  // A transformation operator, its origin in the units of a representation.
  const auto operator_in = [&](const u64* ref, std::uint32_t rep) -> std::optional<StepOperator> {
    if (!ref) return std::nullopt;
    use_units_of(rep);
    return transformation_operator(ctx, *ref);
  };
  const auto is_operator = [&](const u64* ref) {
    const StepEntity* target = ref ? map_.find(*ref) : nullptr;
    return target && (has_keyword(*target, "CARTESIAN_TRANSFORMATION_OPERATOR_3D") ||
                      has_keyword(*target, "CARTESIAN_TRANSFORMATION_OPERATOR"));
  };
  for (std::size_t s = 0; s < map_.size(); ++s) {
    const StepEntity& e = map_.at(s);
    const u64 number = map_.number_at(s);
    if (has_keyword(e, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION")) {
      // (name, description, rep_1, rep_2) and the transformation, either in
      // parts of a complex instance or in one simple instance.
      StepList rel = e.params, op;
      if (const auto part = keyword_params(e, "REPRESENTATION_RELATIONSHIP")) {
        rel = *part;
        op = keyword_params(e, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION").value_or(StepList{});
      } else if (rel.size() >= 5) {
        op = rel.subspan(4);
      }
      const std::uint32_t child = rep_at(ref_at(rel, 2)), parent = rep_at(ref_at(rel, 3));
      if (child == NONE || parent == NONE) continue;
      Link link{child, parent, std::nullopt, number, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION"};
      // ITEM_DEFINED_TRANSFORMATION(name, description, item_1, item_2):
      // item_1 in the child's frame lands on item_2 in the parent's. A
      // transformation operator carries the child's coordinates into the
      // parent's.
      const u64* t = ref_at(op, 0);
      const StepEntity* transform = t ? map_.find(*t) : nullptr;
      if (const auto idt = transform ? keyword_params(*transform, "ITEM_DEFINED_TRANSFORMATION") : std::nullopt) {
        const auto from = frame_in(ref_at(*idt, 2), child), to = frame_in(ref_at(*idt, 3), parent);
        if (from && to) link.placement = frame_to_frame(*from, *to);
      } else if (is_operator(t)) {
        if (const auto to = operator_in(t, parent)) link.placement = frame_to_operator(StepFrame{}, *to);
      }
      links.push_back(link);
    } else if (const auto mapped = keyword_params(e, "MAPPED_ITEM")) {
      // MAPPED_ITEM(name, REPRESENTATION_MAP(origin, representation), target)
      const u64* source = ref_at(*mapped, 1);
      const StepEntity* map_entity = source ? map_.find(*source) : nullptr;
      const auto rmap = map_entity ? keyword_params(*map_entity, "REPRESENTATION_MAP") : std::nullopt;
      if (!rmap) continue;
      const std::uint32_t child = rep_at(ref_at(*rmap, 1));
      if (child == NONE) continue;
      // Parents: the representations whose items hold the mapped item; the
      // file's own frame when none does.
      scratch_.clear();
      if (owner_[s] != NONE) {
        scratch_.push_back(owner_[s]);
        if (const auto it = more_owners_.find(s); it != more_owners_.end())
          scratch_.insert(scratch_.end(), it->second.begin(), it->second.end());
      } else {
        scratch_.push_back(NONE);
      }
      for (const std::uint32_t parent : scratch_) {
        Link link{child, parent, std::nullopt, number, "MAPPED_ITEM"};
        // The target: an axis placement, or a transformation operator,
        // which may also scale and mirror.
        const u64* target = ref_at(*mapped, 2);
        const auto from = frame_in(ref_at(*rmap, 0), child);
        if (is_operator(target)) {
          const auto to = operator_in(target, parent);
          if (from && to) link.placement = frame_to_operator(*from, *to);
        } else {
          const auto to = frame_in(target, parent);
          if (from && to) link.placement = frame_to_frame(*from, *to);
        }
        links.push_back(link);
      }
    } else if (!e.keyword.empty() ? ends_with(e.keyword, "REPRESENTATION_RELATIONSHIP")
                                  : has_keyword(e, "REPRESENTATION_RELATIONSHIP")) {
      // Related without a transformation: one frame.
      const auto rel = keyword_params(e, e.keyword.empty() ? "REPRESENTATION_RELATIONSHIP" : e.keyword);
      const std::uint32_t a = rep_at(ref_at(*rel, 2)), b = rep_at(ref_at(*rel, 3));
      if (a != NONE && b != NONE) group_[find(a)] = find(b);
    }
  }
  for (auto& link : links) {
    if (link.placement) continue;
    warnings.push_back(fmt::format("#{} {} : placement non lu — pièce laissée à son origine", link.instance, link.kind));
    link.placement = Placement{};
  }
  return links;
}

// Occurrences of every group: a group without parents is placed once, at
// the identity; otherwise once per occurrence of each parent, composed. A
// link that closes a cycle is skipped with a warning, and the number of
// occurrences of a group is bounded.
void Assembly::occurrences(std::vector<std::vector<Edge>>& edges, std::vector<std::string>& warnings) {
  const std::size_t groups = edges.size();
  occ_.assign(groups, {});
  std::vector<char> state(groups, 0), used(groups, 0), capped(groups, 0);
  // Placements held for all groups together are bounded too; a group gets
  // at least one.
  std::size_t budget = STEP_MAX_ALL_OCCURRENCES;
  const std::vector<Placement> identity{Placement{}};
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;
  for (std::uint32_t g0 = 0; g0 < groups; ++g0) {
    if (state[g0]) continue;
    state[g0] = 1;
    stack.push_back({g0, 0});
    while (!stack.empty()) {
      const std::uint32_t g = stack.back().first;
      std::size_t& i = stack.back().second;
      if (i == edges[g].size()) {
        if (!used[g]) occ_[g] = identity;
        state[g] = 2;
        stack.pop_back();
        continue;
      }
      const Edge& e = edges[g][i];
      if (e.parent != NONE && state[e.parent] == 0) {
        state[e.parent] = 1;
        stack.push_back({e.parent, 0});
        continue;
      }
      ++i;
      if (e.parent != NONE && state[e.parent] == 1) {
        warnings.push_back(fmt::format("#{} {} : placement en boucle ignoré", e.instance, e.kind));
        continue;
      }
      used[g] = 1;
      for (const Placement& outer : e.parent == NONE ? identity : occ_[e.parent]) {
        if (occ_[g].size() >= STEP_MAX_OCCURRENCES || (budget == 0 && !occ_[g].empty())) {
          if (!capped[g])
            warnings.push_back(fmt::format("#{} : plus de {} occurrences — les suivantes sont ignorées",
                                           map_.number_at(reps_[e.child].slot), occ_[g].size()));
          capped[g] = 1;
          break;
        }
        if (budget > 0) --budget;
        occ_[g].push_back(compose(outer, e.placement));
      }
    }
  }
}

Assembly::Assembly(const EntityMap& map, const InstanceClasses& classes, const std::vector<Representation>& reps,
                   const UnitTable& units, StepContext& ctx, std::vector<std::string>& warnings)
    : map_(map), reps_(reps), units_(units) {
  framesets_.push_back({units.fallback, {Placement{}}, true});
  fallback_ = 0;
  // Without placements, and with one set of units, all geometry lands in
  // the fallback frame: nothing to work out.
  active_ = !reps.empty() && (classes.any_placement || !units.uniform);
  if (!active_) return;
  rep_of_slot_.assign(map.size(), NONE);
  for (std::uint32_t r = 0; r < reps.size(); ++r) rep_of_slot_[reps[r].slot] = r;
  walk_ownership(classes);
  group_.resize(reps.size());
  for (std::uint32_t r = 0; r < reps.size(); ++r) group_[r] = r;
  const double saved_length = ctx.length_factor, saved_angle = ctx.angle_factor;
  const std::vector<Link> links = collect_links(ctx, warnings);
  ctx.length_factor = saved_length;
  ctx.angle_factor = saved_angle;

  // Edges between groups, indexed by the group's root representation.
  std::vector<std::vector<Edge>> edges(reps.size());
  for (const Link& link : links) {
    const std::uint32_t child = find(link.child);
    const std::uint32_t parent = link.parent == NONE ? NONE : find(link.parent);
    if (parent == child) {
      warnings.push_back(fmt::format("#{} {} : placement en boucle ignoré", link.instance, link.kind));
      continue;
    }
    edges[child].push_back({parent, *link.placement, link.instance, link.kind, link.child});
  }
  occurrences(edges, warnings);

  // One frame set per group and units.
  std::map<std::tuple<std::uint32_t, double, double>, std::uint32_t> index;
  rep_frameset_.assign(reps.size(), 0);
  for (std::uint32_t r = 0; r < reps.size(); ++r) {
    const std::uint32_t g = find(r);
    const Units u = units_of(r);
    const auto key = std::make_tuple(g, u.length, u.angle);
    auto it = index.find(key);
    if (it == index.end()) {
      FrameSet fs{u, occ_[g], false};
      fs.identity = fs.placements.size() == 1 && fs.placements[0].t == Vec3{0, 0, 0} &&
                    fs.placements[0].r == Placement{}.r && fs.placements[0].s == 1.0;
      it = index.emplace(key, static_cast<std::uint32_t>(framesets_.size())).first;
      framesets_.push_back(std::move(fs));
    }
    rep_frameset_[r] = it->second;
  }
}

std::span<const std::uint32_t> Assembly::frames_of(std::size_t slot) {
  scratch_.clear();
  if (active_ && owner_[slot] != NONE) {
    scratch_.push_back(rep_frameset_[owner_[slot]]);
    if (const auto it = more_owners_.find(slot); it != more_owners_.end())
      for (const std::uint32_t r : it->second)
        if (std::find(scratch_.begin(), scratch_.end(), rep_frameset_[r]) == scratch_.end())
          scratch_.push_back(rep_frameset_[r]);
  } else {
    scratch_.push_back(fallback_);
  }
  return scratch_;
}

// Appends what the reader converts to the result, once per frame set of its
// holder and placed once per occurrence; copies beyond STEP_MAX_PLACED_COPIES
// are dropped and counted.
class Emitter {
 public:
  Emitter(Assembly& assembly, StepContext& ctx, ImportResult& result)
      : assembly_(assembly), ctx_(ctx), result_(result) {}

  // `convert(curves)` appends the curves of one source in the current units.
  template <class F>
  void curves(std::span<const std::uint32_t> frames, F&& convert) {
    const std::unordered_set<u64> expanded = frames.size() > 1 ? ctx_.expanded_composites : std::unordered_set<u64>{};
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const FrameSet& fs = assembly_.frame(frames[k]);
      ctx_.length_factor = fs.units.length;
      ctx_.angle_factor = fs.units.angle;
      if (k > 0) ctx_.expanded_composites = expanded;
      if (fs.identity) {
        convert(result_.curves);
        continue;
      }
      scratch_.clear();
      convert(scratch_);
      for (std::size_t i = 0; i < fs.placements.size(); ++i)
        for (const Curve& c : scratch_)
          if (keep(k == 0 && i == 0)) result_.curves.push_back(placed(c, fs.placements[i]));
    }
  }

  void point(std::span<const std::uint32_t> frames, u64 number) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const FrameSet& fs = assembly_.frame(frames[k]);
      ctx_.length_factor = fs.units.length;
      ctx_.angle_factor = fs.units.angle;
      const auto p = resolve_point(ctx_, number);
      if (!p) continue;
      for (std::size_t i = 0; i < fs.placements.size(); ++i)
        if (keep(k == 0 && i == 0)) result_.points.push_back(place_point(fs.placements[i], *p));
    }
  }

  u64 dropped() const { return dropped_; }

 private:
  // The first copy of what a source holds is always kept; further copies
  // (more occurrences, more holders) up to the bound.
  bool keep(bool first) {
    if (first) return true;
    if (copies_ >= STEP_MAX_PLACED_COPIES) {
      ++dropped_;
      return false;
    }
    ++copies_;
    return true;
  }

  Assembly& assembly_;
  StepContext& ctx_;
  ImportResult& result_;
  std::vector<Curve> scratch_;
  u64 copies_ = 0, dropped_ = 0;
};

}  // namespace

void collect_refs(StepList list, std::unordered_set<u64>& out) {
  for_each_ref(list, [&](u64 r) { out.insert(r); });
}

bool is_surface_keyword(std::string_view k) {
  if (contains(k, "REPRESENTATION") || contains(k, "WIREFRAME") || keyword_is(k, "VERTEX_SHELL") ||
      keyword_is(k, "WIRE_SHELL"))
    return false;
  // Units and measures (SOLID_ANGLE_UNIT, ...) are never geometry.
  if (ends_with(k, "_UNIT")) return false;
  return contains(k, "FACE") || contains(k, "SHELL") || contains(k, "BREP") || contains(k, "SURFACE") ||
         contains(k, "SOLID") || contains(k, "HALF_SPACE") || keyword_is(k, "PLANE") || keyword_is(k, "PCURVE") ||
         keyword_is(k, "SEAM_CURVE") || keyword_is(k, "INTERSECTION_CURVE");
}

bool is_wireframe_keyword(std::string_view k) {
  return contains(k, "WIREFRAME") || keyword_is(k, "WIRE_SHELL") || keyword_is(k, "VERTEX_SHELL") ||
         keyword_is(k, "GEOMETRIC_SET") || keyword_is(k, "CONNECTED_EDGE_SET") || keyword_is(k, "GEOMETRIC_CURVE_SET");
}

ImportOutcome read_step(std::string_view text) {
  auto parsed = parse_step_data(text);
  if (!parsed) return fail(parsed.error());
  const EntityMap& map = *parsed;
  ImportResult result;

  const InstanceClasses classes = classify(map);
  const std::vector<Representation> reps = find_representations(map, classes);
  const UnitTable units = file_units(map, classes, reps, result.warnings);
  StepContext ctx{map, units.fallback.length, units.fallback.angle};

  // Reachability from faces, surfaces and solids, and from wireframe
  // containers without passing through a surface instance.
  const std::vector<char> surface_set = reachable(map, classes.surface, [](std::size_t) { return false; });
  const std::vector<char> wireframe_set =
      reachable(map, classes.wireframe, [&](std::size_t s) { return classes.surface[s] != 0; });
  const auto surface_only = [&](std::size_t s) { return surface_set[s] && !wireframe_set[s]; };
  const std::vector<char> annotations = annotation_only(map, classes);
  const auto annotation = [&](std::size_t s) { return !annotations.empty() && annotations[s]; };

  Assembly assembly(map, classes, reps, units, ctx, result.warnings);
  Emitter emit(assembly, ctx, result);

  std::vector<char> consumed(map.size(), 0);
  const auto consume = [&](u64 number) {  // true when newly consumed
    const auto s = map.slot(number);
    if (!s || consumed[*s]) return false;
    consumed[*s] = 1;
    return true;
  };

  // Edges.
  for (std::size_t s = 0; s < map.size(); ++s) {
    const auto params = keyword_params(map.at(s), "EDGE_CURVE");
    if (!params) continue;
    if (surface_only(s) || annotation(s)) {
      consumed[s] = 1;
      ++result.surface_curves_skipped;
      continue;
    }
    emit.curves(assembly.frames_of(s), [&](std::vector<Curve>& out) {
      convert_edge(ctx, map.number_at(s), *params, out, result.warnings);
    });
    consumed[s] = 1;
    if (const u64* g = ref_at(*params, 3)) consume(*g);
  }

  // Geometric sets.
  for (std::size_t s = 0; s < map.size(); ++s) {
    const StepEntity& e = map.at(s);
    auto params = keyword_params(e, "GEOMETRIC_CURVE_SET");
    if (!params) params = keyword_params(e, "GEOMETRIC_SET");
    if (!params || params->size() < 2) continue;
    const auto elements = as_list((*params)[1]);
    if (!elements) continue;
    const bool set_aside = annotation(s);
    std::vector<std::uint32_t> frames;
    if (!set_aside) {
      const auto f = assembly.frames_of(s);
      frames.assign(f.begin(), f.end());
    }
    for (const auto& item : *elements) {
      const u64* m = as_ref(item);
      if (!m) continue;
      const auto slot = map.slot(*m);
      if (slot && (classes.surface[*slot] || set_aside)) {
        // Annotation sets: their curves are counted, their points not.
        if (consume(*m) && !(set_aside && has_keyword(map.at(*slot), "CARTESIAN_POINT")))
          ++result.surface_curves_skipped;
        continue;
      }
      if (!slot) continue;  // nothing to convert
      if (!consume(*m)) continue;
      if (has_keyword(map.at(*slot), "CARTESIAN_POINT")) {
        emit.point(frames, *m);
      } else {
        emit.curves(frames, [&](std::vector<Curve>& out) { convert_curve(ctx, *m, out, result.warnings); });
      }
    }
  }

  // Files without wireframe containers: free-standing curves.
  if (result.curves.empty()) {
    std::vector<char> trim_refs(map.size(), 0);
    const auto mark = [&](u64 r) {
      if (const auto t = map.slot(r)) trim_refs[*t] = 1;
    };
    for (std::size_t s = 0; s < map.size(); ++s) {
      const StepEntity& e = map.at(s);
      for (const char* k : {"TRIMMED_CURVE", "COMPOSITE_CURVE_SEGMENT", "EDGE_CURVE"})
        if (const auto p = keyword_params(e, k)) for_each_ref(*p, mark);
    }
    for (std::size_t s = 0; s < map.size(); ++s) {
      const StepEntity& e = map.at(s);
      if (!(has_keyword(e, "TRIMMED_CURVE") || has_keyword(e, "POLYLINE") ||
            has_keyword(e, "B_SPLINE_CURVE_WITH_KNOTS") || has_keyword(e, "UNIFORM_CURVE") ||
            has_keyword(e, "QUASI_UNIFORM_CURVE") || has_keyword(e, "CIRCLE")))
        continue;
      if (surface_only(s) || trim_refs[s] || consumed[s]) continue;
      consumed[s] = 1;
      if (annotation(s)) {
        ++result.surface_curves_skipped;
        continue;
      }
      emit.curves(assembly.frames_of(s), [&](std::vector<Curve>& out) {
        convert_curve(ctx, map.number_at(s), out, result.warnings);
      });
    }
  }
  if (emit.dropped() > 0)
    result.warnings.push_back(fmt::format("Copies d'assemblage limitées à {} : {} courbes ou points non importés",
                                          STEP_MAX_PLACED_COPIES, emit.dropped()));

  // Curve types the reader does not convert, counted under their names in
  // upper case; each keyword is judged once.
  static const std::unordered_set<std::string_view> handled = {
      "LINE",           "VECTOR",          "CIRCLE",           "DIRECTION",
      "TRIMMED_CURVE",  "GEOMETRIC_SET",   "CARTESIAN_POINT",  "AXIS2_PLACEMENT_3D",
      "POLYLINE",       "COMPOSITE_CURVE", "GEOMETRIC_CURVE_SET", "COMPOSITE_CURVE_SEGMENT",
      "B_SPLINE_CURVE_WITH_KNOTS", "UNIFORM_CURVE", "QUASI_UNIFORM_CURVE", "EDGE_CURVE",
      "ORIENTED_EDGE",  "EDGE_LOOP",       "VERTEX_POINT"};
  std::unordered_map<std::string_view, std::optional<std::string>> counted_as;
  const auto name_counted = [&](std::string_view k) -> const std::optional<std::string>& {
    auto it = counted_as.find(k);
    if (it != counted_as.end()) return it->second;
    std::optional<std::string> name;
    if (!is_surface_keyword(k) && !contains(k, "STYLE") && !contains(k, "FONT") &&
        (contains(k, "CURVE") || contains(k, "ELLIPSE") || contains(k, "HYPERBOLA") || contains(k, "PARABOLA"))) {
      std::string u = upper_case(k);
      if (!handled.count(u)) name = std::move(u);
    }
    return counted_as.emplace(k, std::move(name)).first->second;
  };
  std::map<std::string, u64, std::less<>> unsupported;
  for (std::size_t s = 0; s < map.size(); ++s) {
    const std::string_view k = map.at(s).keyword;
    if (k.empty() || surface_only(s) || annotation(s) || classes.surface[s]) continue;
    const auto& name = name_counted(k);
    if (!name) continue;
    const auto it = unsupported.find(*name);
    if (it == unsupported.end())
      unsupported.emplace(*name, 1);
    else
      ++it->second;
  }
  result.unsupported.assign(unsupported.begin(), unsupported.end());

  if (result.curves.empty() && result.points.empty() &&
      std::find(surface_set.begin(), surface_set.end(), 1) != surface_set.end()) {
    result.no_wire = WireLack::FacesSurfacesSolids;
    result.warnings.emplace_back(no_wire_warning(result.no_wire, false));
  }
  return result;
}

}  // namespace corvane
