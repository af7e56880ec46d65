/*
 * Keeps the list of overlapping segment pairs awaiting the user's choice in step with the model.
 * Pairs the user chose to keep both go to overlap_memory.kept with a print of each member. Such a
 * pair waits again only once a member's print differs or the member is gone. refresh_waiting_pairs
 * prunes the list against the model. It skips that work while the stamp, buffer address and size
 * match the record note_pairs_checked left, so each change to overlap_pairs is followed by
 * note_pairs_checked. member_facts gathers what is shown for one segment.
 */
#include "app/commands/waiting_pairs.h"

#include <algorithm>
#include <unordered_set>

#include "app/state.h"
#include "core/member_print.h"
#include "core/model_edit.h"

namespace corvane {

MemberFacts member_facts(const Model& m, u64 id) {
  MemberFacts out;
  out.id = id;
  const auto it = m.segments.find(id);
  // An unknown id gives facts holding only the id.
  if (it == m.segments.end()) return out;
  const Segment& s = it->second;
  out.length = segment_length(m, s);
  if (s.section) {
    if (const auto sec = m.sections.find(*s.section); sec != m.sections.end()) {
      out.section = sec->second.name;
      if (sec->second.material) {
        if (const auto mat = m.materials.find(*sec->second.material); mat != m.materials.end()) {
          *out.section += " — " + mat->second.name;
        }
      }
    }
  }
  if (s.material) {
    if (const auto mat = m.materials.find(*s.material); mat != m.materials.end()) out.material = mat->second.name;
  }
  out.orientation = s.orientation;
  out.subdivisions = s.subdivisions;
  out.rigid = s.rigid;
  out.disabled = s.disabled;
  for (const auto& [cid, lc] : m.cases) {
    for (const Load& l : lc.loads) {
      const auto* d = std::get_if<load::Distributed>(&l);
      if (!d || d->segment != id) continue;
      // Distributed loads are stored as totals and shown per unit length: f = (0, 0, -500) on a
      // length of 250 gives (0, 0, -2). A zero length divides by 1 and shows the total.
      const double length = out.length > 0 ? out.length : 1.0;
      out.loads.push_back({lc.name, {d->f[0] / length, d->f[1] / length, d->f[2] / length}, d->frame});
    }
    // The case is listed as switching the segment off whether or not it loads it.
    if (lc.deactivated.contains(id)) out.off_in_cases.push_back(lc.name);
  }
  for (const Configuration& c : m.configurations) {
    if (c.deactivated.contains(id)) out.off_in_configurations.push_back(c.name);
  }
  return out;
}

bool pair_still_overlaps(const Model& m, const SegmentPair& p) {
  // A segment paired with itself never waits.
  if (p.first == p.second) return false;
  const auto f = m.segments.find(p.first), s = m.segments.find(p.second);
  if (f == m.segments.end() || s == m.segments.end()) return false;
  // On the same two joints (what Lier leaves waiting): they overlap whole.
  const Segment& x = f->second;
  const Segment& y = s->second;
  // x.a != x.b keeps a segment whose two ends are one joint out of this test. Shared joints in
  // either direction count as overlapping without measuring.
  if (x.a != x.b && ((x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a))) return true;
  return overlap_length(m, p.first, p.second).has_value();
}

bool kept_both(const KeptPairs& kept, const std::unordered_map<u64, u64>& prints, const SegmentPair& pair) {
  const SegmentPair key = unordered_pair(pair);
  const auto it = kept.find(key);
  if (it == kept.end()) return false;
  // The stored prints match the key's first and second members. A member missing from the prints
  // (deleted) or with a new print puts the pair back to waiting.
  const auto lower = prints.find(key.first), higher = prints.find(key.second);
  return lower != prints.end() && higher != prints.end() && lower->second == it->second.lower &&
         higher->second == it->second.higher;
}

namespace {

// The prints of the members of those pairs that were kept both (none when
// no pair was).
template <class Pairs, class Of>
std::unordered_map<u64, u64> prints_of_kept(const Model& m, const Pairs& pairs, Of pair_of, const KeptPairs& kept) {
  // Prints are made only for members of kept pairs, never for the whole list.
  if (kept.empty()) return {};
  std::unordered_set<u64> members;
  for (const auto& entry : pairs) {
    const SegmentPair p = unordered_pair(pair_of(entry));
    if (!kept.contains(p)) continue;
    members.insert(p.first);
    members.insert(p.second);
  }
  if (members.empty()) return {};
  return member_prints(m, members);
}

// Lets a plain list of pairs go through prints_of_kept.
const auto same_pair = [](const SegmentPair& p) { return p; };

}  // namespace

std::vector<SegmentPair> pairs_still_waiting(const Model& m, const std::vector<SegmentPair>& list,
                                             const KeptPairs& kept) {
  const std::unordered_map<u64, u64> prints = prints_of_kept(m, list, same_pair, kept);
  // Pairs listed twice (either way round) are rare: looked for by sorting,
  // and only then each pair's first place kept.
  std::vector<SegmentPair> sorted;
  sorted.reserve(list.size());
  for (const SegmentPair& p : list) sorted.push_back(unordered_pair(p));
  std::sort(sorted.begin(), sorted.end());
  // The copy is sorted by unordered pair, so a pair listed both ways becomes adjacent:
  // [(3,7),(7,3)] sorts to [(3,7),(3,7)] and sets twice.
  const bool twice = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  std::unordered_set<SegmentPair, SegmentPairHash> listed;
  if (twice) listed.reserve(list.size());
  std::vector<SegmentPair> out;
  out.reserve(list.size());
  for (const SegmentPair& p : list) {
    if (!pair_still_overlaps(m, p) || kept_both(kept, prints, p)) continue;
    // The first listing keeps its place and its direction; later ones are dropped.
    if (twice && !listed.insert(unordered_pair(p)).second) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<SegmentPair> pairs_after_search(const Model& m, const std::vector<SegmentPair>& waiting,
                                            const std::vector<SegmentOverlap>& found, const KeptPairs& kept) {
  const auto pair_of = [](const SegmentOverlap& o) { return SegmentPair{o.first, o.second}; };
  // Without waiting or kept pairs, no filtering is needed.
  if (waiting.empty() && kept.empty()) {
    // The search lists each pair once: its list, as it is.
    std::vector<SegmentPair> out;
    out.reserve(found.size());
    for (const SegmentOverlap& o : found) out.push_back(pair_of(o));
    return out;
  }
  const std::unordered_map<u64, u64> prints = prints_of_kept(m, found, pair_of, kept);
  // The pairs found that wait, by unordered pair: taken out as they are
  // listed, so that none is listed twice.
  std::unordered_map<SegmentPair, SegmentPair, SegmentPairHash> left;
  left.reserve(found.size());
  for (const SegmentOverlap& o : found) {
    const SegmentPair p = pair_of(o);
    // Each key maps to the pair in the search's direction, for the new pairs added below.
    if (!kept_both(kept, prints, p)) left.emplace(unordered_pair(p), p);
  }
  std::vector<SegmentPair> out;
  out.reserve(left.size());
  // The waiting pairs come first, in their order and direction. Any pair the search no longer
  // finds is dropped.
  for (const SegmentPair& p : waiting) {
    const auto it = left.find(unordered_pair(p));
    if (it == left.end()) continue;
    out.push_back(p);
    left.erase(it);
  }
  // The newly found pairs follow in search order: waiting [(7,3)] and found [(1,2),(3,7)] give
  // [(7,3),(1,2)].
  for (const SegmentOverlap& o : found) {
    const auto it = left.find(unordered_pair(pair_of(o)));
    if (it == left.end()) continue;
    out.push_back(it->second);
    left.erase(it);
  }
  return out;
}

namespace {

bool checked_as_is(const CorvaneApp& app) {
  const auto& c = app.overlap_memory.checked;
  // A stamp change, a reallocated buffer or a new size forces a recheck.
  return c && c->stamp == current_stamp(app) && c->data == static_cast<const void*>(app.overlap_pairs.data()) &&
         c->size == app.overlap_pairs.size();
}

}  // namespace

void note_pairs_checked(CorvaneApp& app) noexcept {
  app.overlap_memory.checked =
      WaitingPairsMemory::Check{current_stamp(app), app.overlap_pairs.data(), app.overlap_pairs.size()};
}

void refresh_waiting_pairs(CorvaneApp& app) {
  if (checked_as_is(app)) return;
  std::vector<SegmentPair> now = pairs_still_waiting(app.model, app.overlap_pairs, app.overlap_memory.kept);
  // pairs_still_waiting only drops pairs, so an equal size means nothing was dropped. The list and
  // its buffer stay, and the check recorded next still holds.
  if (now.size() != app.overlap_pairs.size()) app.overlap_pairs.swap(now);
  note_pairs_checked(app);
}

namespace {

// The prints of `pairs`' members, made before anything changes.
KeptPairs kept_entries(const Model& m, const std::vector<SegmentPair>& pairs) {
  std::unordered_set<u64> members;
  for (const SegmentPair& p : pairs) {
    members.insert(p.first);
    members.insert(p.second);
  }
  const std::unordered_map<u64, u64> prints = member_prints(m, members);
  KeptPairs out;
  out.reserve(pairs.size());
  for (const SegmentPair& p : pairs) {
    const SegmentPair key = unordered_pair(p);
    const auto lower = prints.find(key.first), higher = prints.find(key.second);
    // A pair whose member has no print is not remembered.
    if (lower == prints.end() || higher == prints.end()) continue;
    out.insert_or_assign(key, KeptPrints{lower->second, higher->second});
  }
  return out;
}

// Adds `entries` to what is kept: the room first, then the entries' own
// nodes move over (merge allocates nothing once the buckets are there).
void remember(CorvaneApp& app, KeptPairs&& entries) {
  KeptPairs& kept = app.overlap_memory.kept;
  if (kept.empty()) {
    // With nothing kept yet, the entries are taken whole by swap.
    kept.swap(entries);
    return;
  }
  kept.reserve(kept.size() + entries.size());
  for (auto it = entries.begin(); it != entries.end();) {
    const auto there = kept.find(it->first);
    if (there == kept.end()) {
      ++it;
      continue;
    }
    there->second = it->second;  // the pair kept again, as its members are now
    it = entries.erase(it);
  }
  // Only new keys remain in entries, so all of them move over.
  kept.merge(entries);
}

}  // namespace

void keep_both_members(CorvaneApp& app, const SegmentPair& pair) {
  // The prints are made before the list changes, so a throw here leaves the list and memory
  // untouched.
  KeptPairs entry = kept_entries(app.model, {pair});
  // The list is kept whole until the memory has its room: the erase below
  // cannot fail.
  remember(app, std::move(entry));
  const SegmentPair key = unordered_pair(pair);
  // Every listing of the pair goes, in either direction.
  std::erase_if(app.overlap_pairs, [&](const SegmentPair& p) { return unordered_pair(p) == key; });
  note_pairs_checked(app);
}

void keep_every_pair(CorvaneApp& app) {
  remember(app, kept_entries(app.model, app.overlap_pairs));
  app.overlap_pairs.clear();
  note_pairs_checked(app);
}

// Used when the project is replaced: the pairs name segments of the old model, so the kept prints
// and the check and shown records go too.
void forget_waiting_pairs(CorvaneApp& app) noexcept {
  app.overlap_pairs.clear();
  app.overlap_memory.kept.clear();
  app.overlap_memory.checked.reset();
  app.overlap_memory.shown.reset();
}

}  // namespace corvane
