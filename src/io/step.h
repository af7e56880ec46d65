#pragma once
// STEP (ISO 10303-21) wireframe reader: the exchange-file tokenizer and
// entity map, the conversion of curve instances, and the extraction of the
// wireframe with the units of its representation contexts and the
// placements of assemblies (step_read.cpp).
//
// Texts are Latin-1 (one char per character, see cad_import.h); keywords
// are kept as written, text literals are stored as UTF-8.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <algorithm>
#include <vector>

#include "io/cad_import.h"

namespace corvane {

// Lists and typed values nested deeper than this are refused.
inline constexpr std::size_t STEP_MAX_NESTING = 256;

// Knot lists longer than this once the multiplicities are written out are
// refused (the curve is dropped).
inline constexpr u64 STEP_MAX_KNOTS = 1'000'000;

// Nested assemblies multiply their counts, so they are bounded: the
// occurrences of one part (beyond them a warning), the occurrences held for
// all parts together (each part keeps at least one), and the copies of
// curves and points beyond the first of each (beyond them a warning with
// the number left out).
inline constexpr std::size_t STEP_MAX_OCCURRENCES = 100'000;
inline constexpr std::size_t STEP_MAX_ALL_OCCURRENCES = 1'000'000;
inline constexpr u64 STEP_MAX_PLACED_COPIES = 2'000'000;

// Ends of a closed B-spline, and a vertex or trim point, this close to its
// seam (mm) are taken at the seam.
inline constexpr double STEP_SEAM_TOLERANCE = 1e-4;

// ---------------------------------------------------------------- values and instances
//
// Values, lists and texts live in arenas owned by the EntityMap that holds
// them: a StepValue, a StepList or a StepEntity is a view, valid as long as
// its map. Keywords and enumeration names are stored once per map.

struct StepValue;
using StepList = std::span<const StepValue>;

enum class StepKind : std::uint8_t { Number, Text, Ref, Enum, List, Typed, Derived, Null };

// One parameter value (16 bytes). A Typed value points at its keyword,
// stored as an Enum element, followed by its items.
struct StepValue {
  StepKind kind = StepKind::Null;
  std::uint32_t size = 0;  // characters of a Text or Enum, elements of a List, items of a Typed
  union {
    double number = 0;
    u64 ref;
    const char* chars;
    const StepValue* items;
  };
};

struct StepTyped {
  std::string_view keyword;
  StepList items;
};

std::optional<double> as_number(const StepValue& value);
inline const u64* as_ref(const StepValue& v) { return v.kind == StepKind::Ref ? &v.ref : nullptr; }
inline std::optional<std::string_view> as_text(const StepValue& v) {
  if (v.kind != StepKind::Text) return std::nullopt;
  return std::string_view(v.chars, v.size);
}
inline std::optional<std::string_view> as_enum(const StepValue& v) {
  if (v.kind != StepKind::Enum) return std::nullopt;
  return std::string_view(v.chars, v.size);
}
inline std::optional<StepList> as_list(const StepValue& v) {
  if (v.kind != StepKind::List) return std::nullopt;
  return StepList(v.items, v.size);
}
inline std::optional<StepTyped> as_typed(const StepValue& v) {
  if (v.kind != StepKind::Typed) return std::nullopt;
  return StepTyped{std::string_view(v.items[0].chars, v.items[0].size), StepList(v.items + 1, v.size)};
}

struct EntityPart {
  std::string_view keyword;
  StepList params;
};

struct StepEntity {
  std::string_view keyword;          // empty for a complex instance
  StepList params;                   // empty for a complex instance
  std::span<const EntityPart> parts;  // empty for a simple instance
};

// Append-only storage whose elements never move. Blocks grow from small to
// BLOCK elements, so a small file costs little; T must be trivially copyable.
template <class T>
class StepArena {
 public:
  T* append(const T* src, std::size_t n) {
    if (n == 0) return nullptr;
    if (n > BLOCK / 4) return new_block(n, src, n);  // a large list gets a block of its own
    if (n > left_) {
      next_size_ = std::min(BLOCK, std::max(next_size_ * 2, n));
      next_ = new_block(next_size_, nullptr, 0);
      left_ = next_size_;
    }
    T* out = next_;
    std::copy(src, src + n, out);
    next_ += n;
    left_ -= n;
    return out;
  }

 private:
  static constexpr std::size_t BLOCK = 1 << 14;
  T* new_block(std::size_t size, const T* src, std::size_t n) {
    blocks_.push_back(std::make_unique_for_overwrite<T[]>(size));
    T* block = blocks_.back().get();
    std::copy(src, src + n, block);
    return block;
  }
  std::vector<std::unique_ptr<T[]>> blocks_;
  T* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_size_ = 32;
};

// Instances by number. Numbers are held in ascending order; a lookup is a
// direct index when the numbers are dense (the usual case) and a binary
// search otherwise, so no choice of numbers slows it down. Each held
// instance also has a slot, its rank in ascending number order.
class EntityMap {
 public:
  EntityMap() = default;
  EntityMap(EntityMap&&) = default;
  EntityMap& operator=(EntityMap&&) = default;
  EntityMap(const EntityMap&) = delete;
  EntityMap& operator=(const EntityMap&) = delete;

  std::size_t size() const { return numbers_.size(); }
  const StepEntity* find(u64 number) const;
  std::optional<std::size_t> slot(u64 number) const;
  u64 number_at(std::size_t slot) const { return numbers_[slot]; }
  const StepEntity& at(std::size_t slot) const { return entities_[slot]; }

  // Building: storage for the parts of an instance, then insertion (a later
  // insertion of a number replaces the earlier one); finish() once after
  // the last insertion and before any lookup.
  StepList store_list(const StepValue* values, std::size_t n) { return StepList(values_.append(values, n), n); }
  std::string_view store_text(std::string_view text) { return {chars_.append(text.data(), text.size()), text.size()}; }
  std::string_view intern(std::string_view word);
  std::span<const EntityPart> store_parts(const EntityPart* parts, std::size_t n) {
    return {parts_.append(parts, n), n};
  }
  void insert(u64 number, const StepEntity& entity);
  void finish();
  void reserve(std::size_t instances) {
    numbers_.reserve(instances);
    entities_.reserve(instances);
  }

 private:
  std::vector<u64> numbers_;          // ascending after finish()
  std::vector<StepEntity> entities_;  // by slot after finish()
  std::vector<std::uint32_t> dense_;  // number - base → slot + 1 (0: none)
  u64 base_ = 0;
  bool ascending_ = true;  // insertions so far in strictly increasing order
  StepArena<StepValue> values_;
  StepArena<EntityPart> parts_;
  StepArena<char> chars_;
  std::unordered_set<std::string_view> words_;  // views into chars_
};

// Reads the first DATA section; the first syntax error gives
// "STEP ligne {} : {}" (or "section DATA introuvable").
Result<EntityMap, ImportError> parse_step_data(std::string_view text);

// as_number: a Number, or a Typed value holding exactly one element that
// gives a number. number_list: as_number of each element, skipping those
// that give nothing.
std::vector<double> number_list(StepList list);

// ---------------------------------------------------------------- curve conversion

struct StepContext {
  const EntityMap& entities;
  double length_factor = 1.0;  // mm per length unit of the file
  double angle_factor = 1.0;   // rad per plane-angle unit of the file
  // Composite curves already expanded in this file: each is expanded once,
  // which ends cycles and keeps shared sub-curves from multiplying.
  std::unordered_set<u64> expanded_composites{};
};

namespace trim {
struct AtPoint {
  Vec3 point{};  // mm
};
struct AtParameter {
  double t = 0;  // in the file's angle unit
};
struct Unbounded {};
}  // namespace trim
using TrimBound = std::variant<trim::AtPoint, trim::AtParameter, trim::Unbounded>;

// A right-handed frame: its origin (mm) and unit axes.
struct StepFrame {
  Vec3 origin{};
  Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

// Keywords are compared in any ASCII case (files written in lower or mixed
// case name the same entities); they are kept as written.
bool keyword_is(std::string_view keyword, std::string_view other);
bool has_keyword(const StepEntity& entity, std::string_view keyword);
std::optional<StepList> keyword_params(const StepEntity& entity, std::string_view keyword);
// A B-spline curve instance: knots listed with their multiplicities, or
// implied by a uniform or quasi-uniform form; rational or not.
bool is_bspline(const StepEntity& entity);

std::optional<Vec3> resolve_point(const StepContext& ctx, u64 number);
std::optional<Vec3> resolve_vertex(const StepContext& ctx, u64 number);
std::optional<Vec3> resolve_direction(const StepContext& ctx, u64 number);
std::vector<Vec3> reference_points(const StepContext& ctx, StepList list);
// The frame of an AXIS2_PLACEMENT_3D: axis (0, 0, 1) when it gives none,
// reference direction +X (or +Y for an axis along ±X) when it gives none
// or one along the axis.
std::optional<StepFrame> axis2_frame(const StepContext& ctx, u64 number);

// A CARTESIAN_TRANSFORMATION_OPERATOR_3D: p ↦ origin + scale · (p₀ x + p₁ y
// + p₂ z). The axes are unit vectors completed from those the operator
// gives as ISO 10303-42 does; x, y, z may be a mirror image (left-handed).
struct StepOperator {
  Vec3 origin{};  // mm
  Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  double scale = 1.0;
};

// The operator of instance `number` (a simple instance or a complex one
// with a CARTESIAN_TRANSFORMATION_OPERATOR part); nothing when its origin
// does not resolve or its scale is not a positive number.
std::optional<StepOperator> transformation_operator(const StepContext& ctx, u64 number);

std::optional<curve::Arc> circle_arc(const StepContext& ctx, StepList circle_params, const TrimBound& bound1,
                                     const TrimBound& bound2, std::vector<std::string>& warnings);
std::optional<curve::Nurbs> bspline_curve(const StepContext& ctx, u64 number);

void convert_curve(StepContext& ctx, u64 number, std::vector<Curve>& curves, std::vector<std::string>& warnings);
void convert_edge(StepContext& ctx, u64 number, StepList edge_params, std::vector<Curve>& curves,
                  std::vector<std::string>& warnings);

// ---------------------------------------------------------------- wireframe extraction

void collect_refs(StepList list, std::unordered_set<u64>& out);
bool is_surface_keyword(std::string_view keyword);
bool is_wireframe_keyword(std::string_view keyword);

}  // namespace corvane
