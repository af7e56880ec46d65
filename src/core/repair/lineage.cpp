/*
 * Follows each member's distributed loads through a repair that cuts, leaves out and collapses
 * segments, and keeps a trail of what the repair did. The constructor takes every distributed load
 * out of its case into `aside_`. While the repair runs, cut, bears, hand, left_out, removed and
 * merged record in `bears_` which stretch of which member each segment now carries. restore then
 * writes the loads back, shared out over those segments. A Lineage is used once: it is built
 * before the model is changed, told of each change in order, and restored after the last one.
 */
#include "core/repair/lineage.h"

#include <algorithm>
#include <map>

#include "core/model_edit.h"

namespace corvane {

// Each list gets the later trail's entries after its own, so every "in order" list stays in the
// order the two repairs made them.
void RepairTrail::append(const RepairTrail& later) {
  pieces.insert(pieces.end(), later.pieces.begin(), later.pieces.end());
  left_out.insert(left_out.end(), later.left_out.begin(), later.left_out.end());
  collapsed.insert(collapsed.end(), later.collapsed.begin(), later.collapsed.end());
  support_clashes.insert(support_clashes.end(), later.support_clashes.begin(), later.support_clashes.end());
  links.insert(links.end(), later.links.begin(), later.links.end());
  merged_joints.insert(merged_joints.end(), later.merged_joints.begin(), later.merged_joints.end());
}

// An imported x always gives way, even to another imported segment; only when neither was imported
// do the two segments' data decide.
bool gives_way(const Model& m, u64 x, bool x_imported, u64 y, bool y_imported) {
  if (x_imported) return true;
  if (y_imported) return false;
  return same_member_data(m, x, y);
}

Lineage::Lineage(Model& m) {
  // Each case's distributed loads land in `aside_` together and in the order they stood, so
  // restore can walk the cases as runs of `aside_`.
  for (auto& [cid, lc] : m.cases) {
    if (std::none_of(lc.loads.begin(), lc.loads.end(),
                     [](const Load& l) { return std::holds_alternative<load::Distributed>(l); })) {
      continue;
    }
    std::vector<Load> rest;
    rest.reserve(lc.loads.size());
    for (std::size_t k = 0; k < lc.loads.size(); ++k) {
      if (const auto* d = std::get_if<load::Distributed>(&lc.loads[k])) {
        const auto it = m.segments.find(d->segment);
        // A load on a missing, disabled or zero-length segment, or on one switched off in this
        // case, is still set aside but marked as not acting, so merged turns none of it into a
        // nodal force.
        const bool acted = it != m.segments.end() && !it->second.disabled && !lc.deactivated.count(d->segment) &&
                           segment_length(m, it->second) > 0;
        loads_of_[d->segment].push_back(aside_.size());
        aside_.push_back({cid, k, *d, acted});
        // The orientation and axes are taken now, before the repair can move the joints, because
        // restore and merged must turn a local-axes load from the member's axes as they stood.
        if (d->frame == LoadFrame::Local && it != m.segments.end()) {
          orientation_.emplace(d->segment, it->second.orientation);
          const auto pa = m.nodes.find(it->second.a), pb = m.nodes.find(it->second.b);
          if (pa != m.nodes.end() && pb != m.nodes.end())
            axes_.emplace(d->segment, local_axes(pa->second.pos, pb->second.pos, it->second.orientation));
        }
      } else {
        rest.push_back(lc.loads[k]);
      }
    }
    lc.loads = std::move(rest);
  }
}

std::vector<Lineage::Stretch>& Lineage::borne(u64 segment) {
  const auto [it, added] = bears_.try_emplace(segment);
  // A segment with no recorded stretch bears the whole of itself, [0, 1], unreversed.
  if (added) it->second.push_back({segment, 0, 1, false});
  return it->second;
}

void Lineage::cut(u64 segment, double u, u64 far_piece) {
  trail_.pieces.emplace_back(far_piece, segment);
  if (aside_.empty()) return;  // no load to share out: the trail is all
  std::vector<Stretch>& near = borne(segment);
  std::vector<Stretch> far;
  far.reserve(near.size());
  // Example: a stretch [0.2, 0.6] cut at u = 0.5 gives at = 0.4; the segment keeps [0.2, 0.4] and
  // the far piece gets [0.4, 0.6]. If the stretch is reversed, the segment's joint a lies at 0.6,
  // so at = 0.6 - 0.5 * 0.4 = 0.4 and the segment keeps [0.4, 0.6].
  for (Stretch& s : near) {
    // The cut's point on the member: at u from the segment's joint a.
    if (!s.reversed) {
      const double at = s.from + u * (s.to - s.from);
      far.push_back({s.member, at, s.to, false});
      s.to = at;
    } else {
      const double at = s.to - u * (s.to - s.from);
      far.push_back({s.member, s.from, at, true});
      s.from = at;
    }
  }
  bears_.insert_or_assign(far_piece, std::move(far));
}

void Lineage::bears(u64 segment, u64 member, double from, double to) {
  if (segment != member) trail_.pieces.emplace_back(segment, member);
  // operator[] leaves out the default whole-of-itself stretch that borne would add. That is why
  // this must come before anything is handed to the segment.
  if (!aside_.empty()) bears_[segment].push_back({member, from, to, false});
}

void Lineage::hand(u64 member, double from, double to, u64 kept, bool reversed) {
  if (aside_.empty()) return;
  borne(kept).push_back({member, from, to, reversed});
}

void Lineage::left_out(u64 segment, u64 kept, bool reversed) {
  if (aside_.empty()) {
    trail_.left_out.push_back(segment);
    return;
  }
  // The stretches are moved out before `kept` is looked up, and `segment` is erased from the map.
  // The reversal is combined by exclusive or: a stretch that was already reversed, handed to a
  // segment running the other way, runs forward again.
  std::vector<Stretch> moving = std::move(borne(segment));
  bears_.erase(segment);
  std::vector<Stretch>& there = borne(kept);
  for (Stretch& s : moving) {
    s.reversed = s.reversed != reversed;
    there.push_back(s);
  }
  trail_.left_out.push_back(segment);
}

void Lineage::removed(u64 segment) {
  bears_.erase(segment);
  trail_.left_out.push_back(segment);
}

void Lineage::merged(Model& m, u64 keep, const MergeOutcome& outcome) {
  trail_.support_clashes.insert(trail_.support_clashes.end(), outcome.clashes.begin(), outcome.clashes.end());
  for (const u64 segment : outcome.collapsed) {
    trail_.collapsed.push_back(segment);
    if (aside_.empty()) continue;
    const std::vector<Stretch> stretches = std::move(borne(segment));
    bears_.erase(segment);
    // The share of each load it bore, summed per load, in the loads' order.
    std::map<std::size_t, Vec3> forces;
    for (const Stretch& s : stretches) {
      const auto of = loads_of_.find(s.member);
      if (of == loads_of_.end()) continue;
      for (const std::size_t k : of->second) {
        const Aside& a = aside_[k];
        if (!a.acted) continue;
        // The stretch takes its length's share of the load's force. A local-axes share is then
        // rebuilt in global axes from the member's saved axes, because the nodal force is global.
        Vec3 f = (s.to - s.from) * a.load.f;
        if (a.load.frame == LoadFrame::Local) {
          const auto axes = axes_.find(s.member);
          if (axes == axes_.end()) continue;  // not reached: a load that acted lies on a member with both joints
          const LocalAxes& x = axes->second;
          f = f[0] * x.x + f[1] * x.y + f[2] * x.z;
        }
        Vec3& sum = forces[k];
        sum = sum + f;
      }
    }
    for (const auto& [k, f] : forces) {
      const auto lc = m.cases.find(aside_[k].case_id);
      if (lc != m.cases.end()) lc->second.loads.push_back(load::NodalForce{keep, f});
    }
  }
}

namespace {

// Components given in the axes `from` as components in the axes `to`.
Vec3 turned(const Vec3& f, const LocalAxes& from, const LocalAxes& to) {
  // The components are first rebuilt as a global vector from `from`'s axes and then projected onto
  // each of `to`'s axes.
  const Vec3 g = {f[0] * from.x[0] + f[1] * from.y[0] + f[2] * from.z[0],
                  f[0] * from.x[1] + f[1] * from.y[1] + f[2] * from.z[1],
                  f[0] * from.x[2] + f[1] * from.y[2] + f[2] * from.z[2]};
  return {dot(g, to.x), dot(g, to.y), dot(g, to.z)};
}

}  // namespace

void Lineage::restore(Model& m) {
  if (aside_.empty()) return;
  // Who bears each stretch of a member now, in the order along the member;
  // a member that nothing of the repair touched bears the whole of itself.
  struct Share {
    double from = 0, to = 1;
    u64 by = 0;
    bool reversed = false;
  };
  std::unordered_map<u64, std::vector<Share>> shares;
  for (const Aside& a : aside_) shares.try_emplace(a.load.segment);
  // Only stretches of members that carried a set-aside load are kept. Sorting by `from` puts a
  // member's shares in order along it.
  for (const auto& [segment, list] : bears_) {
    for (const Stretch& s : list) {
      const auto it = shares.find(s.member);
      if (it != shares.end()) it->second.push_back({s.from, s.to, segment, s.reversed});
    }
  }
  for (auto& [member, list] : shares) {
    // A member that nothing bears explicitly keeps itself whole, so the check below can put its
    // load back unchanged.
    if (list.empty()) list.push_back({0, 1, member, false});
    std::sort(list.begin(), list.end(), [](const Share& x, const Share& y) { return x.from < y.from; });
  }

  // The loads of each case, in their order: those set aside at their places.
  std::map<u64, std::vector<Load>> loads;
  std::size_t a = 0;
  while (a < aside_.size()) {
    const u64 cid = aside_[a].case_id;
    std::size_t end = a;
    while (end < aside_.size() && aside_[end].case_id == cid) ++end;
    const auto lc = m.cases.find(cid);
    if (lc == m.cases.end()) {
      a = end;
      continue;
    }
    const std::vector<Load>& rest = lc->second.loads;
    std::vector<Load> out;
    out.reserve(rest.size() + (end - a));
    std::size_t r = 0, slot = 0;  // loads left in the case put back; places of the case's list passed
    for (std::size_t k = a; k < end; ++k) {
      const Aside& x = aside_[k];
      // `slot` counts places in the case's original list. The remaining loads fill the places
      // before each set-aside load's `at`. Nodal forces that merged appended come after all the
      // original loads, so they are put out only by the loop at the end.
      for (; r < rest.size() && slot < x.at; ++slot) out.push_back(rest[r++]);
      slot = x.at + 1;
      const std::vector<Share>& list = shares.at(x.load.segment);
      if (list.size() == 1 && list[0].by == x.load.segment && list[0].from == 0 && list[0].to == 1) {
        if (m.segments.count(x.load.segment)) out.push_back(x.load);  // as it was
        continue;
      }
      // One load per segment bearing some of it, in the order along the
      // member; shares on one segment summed.
      const std::size_t first = out.size();
      for (const Share& s : list) {
        const auto seg = m.segments.find(s.by);
        // A share on a segment that has gone, for example one collapsed onto a joint, is skipped
        // here: merged already moved it to the joint as a nodal force.
        if (seg == m.segments.end()) continue;
        Vec3 f{};
        for (int c = 0; c < 3; ++c) f[c] = (s.to - s.from) * x.load.f[c];
        if (x.load.frame == LoadFrame::Local) {
          const auto o = orientation_.find(x.load.segment);
          const BeamOrientation& own = o != orientation_.end() ? o->second : seg->second.orientation;
          // The share is turned when the bearing segment runs against the member, or has another
          // orientation. It is turned from the member's axes, rebuilt on this segment's joints
          // (reversed when the segment runs the other way), into the segment's own axes.
          if (s.reversed || !(own == seg->second.orientation)) {
            const auto pa = m.nodes.find(seg->second.a), pb = m.nodes.find(seg->second.b);
            if (pa != m.nodes.end() && pb != m.nodes.end()) {
              const Vec3& p = pa->second.pos;
              const Vec3& q = pb->second.pos;
              f = turned(f, s.reversed ? local_axes(q, p, own) : local_axes(p, q, own),
                         local_axes(p, q, seg->second.orientation));
            }
          }
        }
        bool summed = false;
        // Only the loads from `first` onward are searched. All of them are distributed loads made
        // for this one set-aside load, which is what makes std::get valid. Example: a member cut
        // in halves, both handed back to one segment, gives 0.5f + 0.5f = f on that segment.
        for (std::size_t k2 = first; k2 < out.size(); ++k2) {
          auto& d = std::get<load::Distributed>(out[k2]);
          if (d.segment != s.by) continue;
          for (int c = 0; c < 3; ++c) d.f[c] += f[c];
          summed = true;
          break;
        }
        if (!summed) out.push_back(load::Distributed{s.by, f, x.load.frame});
      }
    }
    while (r < rest.size()) out.push_back(rest[r++]);
    loads.emplace(cid, std::move(out));
    a = end;
  }
  for (auto& [cid, list] : loads) m.cases.at(cid).loads = std::move(list);
  // Clearing `aside_` makes a second restore do nothing.
  aside_.clear();
}

void leave_out_in_favour_of(Model& m, u64 left, u64 kept) {
  const auto l = m.segments.find(left), k = m.segments.find(kept);
  if (left == kept || l == m.segments.end() || k == m.segments.end()) return;
  // Reversed: `kept` runs the other way along the line; joints shared say
  // it at once, else the directions do.
  bool reversed = l->second.a == k->second.b || l->second.b == k->second.a;
  if (l->second.a != k->second.a && l->second.b != k->second.b && !reversed) {
    const auto la = m.nodes.find(l->second.a), lb = m.nodes.find(l->second.b);
    const auto ka = m.nodes.find(k->second.a), kb = m.nodes.find(k->second.b);
    if (la != m.nodes.end() && lb != m.nodes.end() && ka != m.nodes.end() && kb != m.nodes.end()) {
      reversed = dot(lb->second.pos - la->second.pos, kb->second.pos - ka->second.pos) < 0;
    }
  }
  // The lineage is built before the erase, so `left`'s loads and axes are captured while it still
  // exists. restore runs after the erase and settle_duplicates, so the loads land on the segments
  // that remain.
  Lineage lineage(m);
  lineage.left_out(left, kept, reversed);
  m.segments.erase(left);
  bump_revision(m);
  settle_duplicates(m, {left});
  lineage.restore(m);
}

}  // namespace corvane
