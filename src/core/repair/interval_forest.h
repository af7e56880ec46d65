#pragma once
// Sets of intervals [lo, hi] along a line, each carrying an item: many small
// sets sharing one pool of nodes. A set splits at a point along the line
// in time of its height, whatever its size, and lists the intervals that
// reach past a point in time of their number: what a segment's list of
// neighbours needs when the segment is cut in two.
//
// Each set is a treap ordered by (lo, item); every node also holds the
// largest hi and the number of nodes below it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane {

class IntervalForest {
 public:
  using Node = std::uint32_t;
  static constexpr Node kNil = 0xFFFFFFFFu;

  // A node of its own (a set of one), for insert() or build().
  Node make(double lo, double hi, std::uint32_t item) {
    Node n;
    if (free_ != kNil) {
      n = free_;
      free_ = nodes_[n].left;
    } else {
      n = static_cast<Node>(nodes_.size());
      nodes_.emplace_back();
    }
    nodes_[n] = {lo, hi, hi, item, kNil, kNil, 1, next_priority()};
    ++live_;
    return n;
  }
  // Gives a node taken out of every set back to the pool.
  void release(Node n) {
    nodes_[n].left = free_;
    free_ = n;
    --live_;
  }

  double lo(Node n) const { return nodes_[n].lo; }
  double hi(Node n) const { return nodes_[n].hi; }
  std::uint32_t item(Node n) const { return nodes_[n].item; }
  std::size_t size(Node root) const { return root == kNil ? 0 : nodes_[root].size; }
  // Nodes in use over all the sets.
  std::size_t live() const { return live_; }

  // The set with the node added (its key not in the set).
  Node insert(Node root, Node n) {
    if (root == kNil) return n;
    if (nodes_[n].priority > nodes_[root].priority) {
      // n goes here: the set below splits around its key.
      split_at_key(root, nodes_[n].lo, nodes_[n].item, nodes_[n].left, nodes_[n].right);
      update(n);
      return n;
    }
    if (before(n, root)) {
      nodes_[root].left = insert(nodes_[root].left, n);
    } else {
      nodes_[root].right = insert(nodes_[root].right, n);
    }
    // Its size and reach grow by the node's.
    Entry& r = nodes_[root];
    ++r.size;
    if (nodes_[n].hi > r.top) r.top = nodes_[n].hi;
    return root;
  }

  // The union of two sets that hold no key in common: as inserting the
  // nodes of the smaller one by one, in the time of splitting the larger
  // at each of them, the nodes it reaches lying close together.
  Node unite(Node a, Node b) {
    if (a == kNil) return b;
    if (b == kNil) return a;
    if (nodes_[a].priority < nodes_[b].priority) std::swap(a, b);
    Node low, high;
    split_at_key(b, nodes_[a].lo, nodes_[a].item, low, high);
    const Node left = unite(nodes_[a].left, low);
    const Node right = unite(nodes_[a].right, high);
    nodes_[a].left = left;
    nodes_[a].right = right;
    update(a);
    return a;
  }

  // The set without node n (which it holds); n is not released.
  Node erase(Node root, Node n) {
    if (root == n) return join(nodes_[n].left, nodes_[n].right);
    if (before(n, root)) {
      nodes_[root].left = erase(nodes_[root].left, n);
    } else {
      nodes_[root].right = erase(nodes_[root].right, n);
    }
    update(root);
    return root;
  }

  // Splits the set: `low` the nodes whose lo satisfies below(lo), `high` the
  // others. `below` must hold for every lo up to some point and for none beyond.
  template <class Below>
  void split(Node root, Below&& below, Node& low, Node& high) {
    if (root == kNil) {
      low = high = kNil;
      return;
    }
    if (below(nodes_[root].lo)) {
      Node l, h;
      split(nodes_[root].right, below, l, h);
      nodes_[root].right = l;
      update(root);
      low = root;
      high = h;
    } else {
      Node l, h;
      split(nodes_[root].left, below, l, h);
      nodes_[root].left = h;
      update(root);
      low = l;
      high = root;
    }
  }

  // Calls visit(node) for each node whose hi satisfies reaches(hi), which
  // must hold for every hi from some point on. Returns the nodes looked at.
  template <class Reaches, class Visit>
  std::size_t reaching(Node root, Reaches&& reaches, Visit&& visit) const {
    if (root == kNil || !reaches(nodes_[root].top)) return root == kNil ? 0 : 1;
    std::size_t looked = 1;
    looked += reaching(nodes_[root].left, reaches, visit);
    if (reaches(nodes_[root].hi)) visit(root);
    looked += reaching(nodes_[root].right, reaches, visit);
    return looked;
  }

  // Calls visit(node) for every node of the set, in order.
  template <class Visit>
  void each(Node root, Visit&& visit) const {
    if (root == kNil) return;
    each(nodes_[root].left, visit);
    visit(root);
    each(nodes_[root].right, visit);
  }

  // A set of the given nodes, made with make() and sorted by (lo, item).
  Node build(const std::vector<Node>& sorted) {
    // The rightmost path of the treap so far, as on a stack.
    spine_.clear();
    for (const Node n : sorted) {
      Node last = kNil;
      while (!spine_.empty() && nodes_[spine_.back()].priority < nodes_[n].priority) {
        last = spine_.back();
        spine_.pop_back();
        update(last);
      }
      nodes_[n].left = last;
      if (!spine_.empty()) nodes_[spine_.back()].right = n;
      spine_.push_back(n);
    }
    while (!spine_.empty()) {
      update(spine_.back());
      if (spine_.size() == 1) break;
      spine_.pop_back();
    }
    return spine_.empty() ? kNil : spine_.front();
  }

 private:
  struct Entry {
    double lo, hi, top;  // top: the largest hi at or below the node
    std::uint32_t item;
    Node left, right;
    std::uint32_t size;
    std::uint32_t priority;
  };

  std::uint32_t next_priority() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
  }
  bool before(Node a, Node b) const {
    const Entry& x = nodes_[a];
    const Entry& y = nodes_[b];
    return x.lo < y.lo || (!(y.lo < x.lo) && x.item < y.item);
  }
  void update(Node n) {
    Entry& e = nodes_[n];
    e.size = 1;
    e.top = e.hi;
    for (const Node c : {e.left, e.right}) {
      if (c == kNil) continue;
      e.size += nodes_[c].size;
      if (nodes_[c].top > e.top || nodes_[c].top != nodes_[c].top) e.top = nodes_[c].top;
    }
  }
  // Every key of a before every key of b.
  Node join(Node a, Node b) {
    if (a == kNil) return b;
    if (b == kNil) return a;
    if (nodes_[a].priority > nodes_[b].priority) {
      nodes_[a].right = join(nodes_[a].right, b);
      update(a);
      return a;
    }
    nodes_[b].left = join(a, nodes_[b].left);
    update(b);
    return b;
  }
  void split_at_key(Node root, double lo, std::uint32_t item, Node& low, Node& high) {
    if (root == kNil) {
      low = high = kNil;
      return;
    }
    const Entry& r = nodes_[root];
    if (r.lo < lo || (!(lo < r.lo) && r.item < item)) {
      Node l, h;
      split_at_key(r.right, lo, item, l, h);
      nodes_[root].right = l;
      update(root);
      low = root;
      high = h;
    } else {
      Node l, h;
      split_at_key(r.left, lo, item, l, h);
      nodes_[root].left = h;
      update(root);
      low = l;
      high = root;
    }
  }
  std::vector<Entry> nodes_;
  Node free_ = kNil;
  std::size_t live_ = 0;
  std::uint32_t seed_ = 0x9E3779B9u;
  std::vector<Node> spine_;
};

}  // namespace corvane
