#pragma once
// One reading interface over the two forms of element data, for the code
// that serves both (load vectors, recovery): the full records, whose
// matrices are stored, and the compact table, whose matrices are computed
// on demand with the same operations.

#include <cstddef>

#include "core/solver/assembly.h"

namespace corvane::detail {

// The stiffness of one element in local and global axes (the global one
// is only valid when it was asked for).
struct ElementStiffness {
  const Mat12& local;
  const Mat12& global;
};

class ListSource {
 public:
  explicit ListSource(const ElementDataList& list) : list_(list) {}
  std::size_t size() const { return list_.size(); }
  bool present(std::size_t e) const { return e < list_.size() && list_[e].has_value(); }
  const SectionProperties& section(std::size_t e) const { return list_[e]->section; }
  const Material& material(std::size_t e) const { return list_[e]->material; }
  const Mat3& axes(std::size_t e) const { return list_[e]->axes; }
  double length(std::size_t e) const { return list_[e]->length; }
  bool rigid(std::size_t e) const { return list_[e]->rigid; }
  ElementStiffness stiffness(std::size_t e, bool, Mat12&, Mat12&) const {
    return {list_[e]->k_local, list_[e]->k_global};
  }

 private:
  const ElementDataList& list_;
};

class TableSource {
 public:
  explicit TableSource(const ElementTable& table) : table_(table) {}
  std::size_t size() const { return table_.elements.size(); }
  bool present(std::size_t e) const { return e < table_.elements.size() && table_.elements[e].present; }
  const SectionProperties& section(std::size_t e) const { return table_.of(e).section; }
  const Material& material(std::size_t e) const { return table_.of(e).material; }
  const Mat3& axes(std::size_t e) const { return table_.elements[e].axes; }
  double length(std::size_t e) const { return table_.elements[e].length; }
  bool rigid(std::size_t e) const { return table_.elements[e].rigid; }
  // Computed into the scratch matrices; the global one only when asked for.
  ElementStiffness stiffness(std::size_t e, bool with_global, Mat12& local, Mat12& global) const {
    local = element_local_stiffness(table_, e);
    if (with_global) global = rotate_to_global(local, table_.elements[e].axes);
    return {local, global};
  }

 private:
  const ElementTable& table_;
};

}  // namespace corvane::detail
