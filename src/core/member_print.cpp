/*
 * Computes one 64-bit print per requested member from everything that shapes it. That covers its
 * two joints' positions, its section and material values, orientation, subdivisions and flags, and
 * then the distributed loads and deactivations that cases and configurations hold for it. Each
 * item is folded word by word into a Fold, whose value after the last word is the print. A missing
 * joint, section or material folds a presence flag instead of values, so it still changes the
 * print. Identifiers absent from m.segments get no print.
 */
#include "core/member_print.h"

#include <bit>
#include <variant>

namespace corvane {

namespace {

// Folds 64-bit words into a value (splitmix64's finaliser on each step).
struct Fold {
  u64 value = 0x9e3779b97f4a7c15ULL;
  void add(u64 w) {
    u64 z = value ^ (w + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    value = z ^ (z >> 31);
  }
  // -0.0 == 0.0 is true, so both fold as the bits of +0; a NaN compares unequal and keeps its own
  // bits.
  void add(double d) { add(std::bit_cast<u64>(d == 0.0 ? 0.0 : d)); }  // -0 and +0 alike
  void add(const Vec3& v) {
    for (const double c : v) add(c);
  }
  void add(const std::optional<u64>& id) {
    // The presence flag goes first so that an absent id and an id of 0 fold different words.
    add(u64{id.has_value()});
    add(id.value_or(0));
  }
  void add(bool b) { add(u64{b}); }
};

void fold_section(Fold& f, const Model& m, const std::optional<u64>& id) {
  f.add(id);
  if (!id) return;
  const auto it = m.sections.find(*id);
  f.add(it != m.sections.end());
  if (it == m.sections.end()) return;
  const Section& s = it->second;
  // The shape's variant index goes in before its numbers: a RoundTube (d, t) and a RectBar (h, b)
  // with the same two values would otherwise fold alike.
  f.add(u64{s.shape.index()});
  std::visit(
      [&](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, shape::RoundTube>) {
          f.add(shape.d), f.add(shape.t);
        } else if constexpr (std::is_same_v<T, shape::RoundBar>) {
          f.add(shape.d);
        } else if constexpr (std::is_same_v<T, shape::RectTube>) {
          f.add(shape.h), f.add(shape.b), f.add(shape.t);
        } else if constexpr (std::is_same_v<T, shape::RectBar>) {
          f.add(shape.h), f.add(shape.b);
        } else if constexpr (std::is_same_v<T, shape::IBeam>) {
          f.add(shape.h), f.add(shape.b), f.add(shape.tw), f.add(shape.tf);
        } else {
          // Any other shape folds its stored section properties and stress points in place of
          // dimensions.
          const SectionProperties& p = shape.props;
          for (const double v : {p.a, p.iy, p.iz, p.j, p.asy, p.asz, p.wy, p.wz, p.wt}) f.add(v);
          for (const auto& [y, z] : p.stress_points) f.add(y), f.add(z);
          f.add(p.circular);
        }
      },
      s.shape);
  // The section's own material reference is folded as well, apart from the segment's material
  // below.
  f.add(s.material);
}

void fold_material(Fold& f, const Model& m, const std::optional<u64>& id) {
  f.add(id);
  if (!id) return;
  const auto it = m.materials.find(*id);
  f.add(it != m.materials.end());
  if (it == m.materials.end()) return;
  for (const double v : {it->second.e, it->second.nu, it->second.density, it->second.fy}) f.add(v);
}

void fold_joint(Fold& f, const Model& m, u64 id) {
  f.add(id);
  const auto it = m.nodes.find(id);
  f.add(it != m.nodes.end());
  if (it != m.nodes.end()) f.add(it->second.pos);
}

}  // namespace

std::unordered_map<u64, u64> member_prints(const Model& m, const std::unordered_set<u64>& members) {
  std::unordered_map<u64, Fold> folds;
  folds.reserve(members.size());
  for (const u64 id : members) {
    const auto it = m.segments.find(id);
    if (it == m.segments.end()) continue;
    const Segment& s = it->second;
    Fold& f = folds[id];
    fold_joint(f, m, s.a);
    fold_joint(f, m, s.b);
    fold_section(f, m, s.section);
    fold_material(f, m, s.material);
    // The orientation's kind precedes its roll angle or reference vector, for the same reason as
    // the shape's index.
    f.add(u64{s.orientation.index()});
    if (const auto* roll = std::get_if<orientation::Roll>(&s.orientation)) f.add(roll->angle);
    if (const auto* ref = std::get_if<orientation::RefVector>(&s.orientation)) f.add(ref->v);
    f.add(u64{s.subdivisions});
    f.add(s.disabled);
    f.add(s.rigid);
  }
  // What the cases and configurations hold of them, each tagged apart from
  // the member's own fields and from one another.
  for (const auto& [cid, lc] : m.cases) {
    for (const Load& l : lc.loads) {
      const auto* d = std::get_if<load::Distributed>(&l);
      if (!d) continue;
      const auto it = folds.find(d->segment);
      if (it == folds.end()) continue;
      // Tag 1 marks a distributed load, followed by its case id, force and frame. Loads on
      // segments outside `members` find no fold and are skipped.
      it->second.add(u64{1});
      it->second.add(cid);
      it->second.add(d->f);
      it->second.add(u64{d->frame == LoadFrame::Local});
    }
    for (const u64 id : lc.deactivated) {
      const auto it = folds.find(id);
      if (it == folds.end()) continue;
      // Tag 2 with the case id: deactivation in a given case changes the print.
      it->second.add(u64{2});
      it->second.add(cid);
    }
  }
  for (std::size_t k = 0; k < m.configurations.size(); ++k) {
    for (const u64 id : m.configurations[k].deactivated) {
      const auto it = folds.find(id);
      if (it == folds.end()) continue;
      it->second.add(u64{3});
      // The configuration's position is folded, so moving a configuration in the list changes the
      // prints of the members it deactivates.
      it->second.add(u64{k});
    }
  }
  std::unordered_map<u64, u64> out;
  out.reserve(folds.size());
  // Each print depends only on its own fold's word sequence, so the map's iteration order does not
  // matter here.
  for (const auto& [id, f] : folds) out.emplace(id, f.value);
  return out;
}

}  // namespace corvane
