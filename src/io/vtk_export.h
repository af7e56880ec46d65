#pragma once
// VTK XML unstructured grids (ASCII) of solved load cases and the ParaView
// collection that lists them. Pure text builders.

#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

// One data set of a collection.
struct PvdEntry {
  std::string name;  // the load case's name
  std::string file;  // its .vtu file, relative to the collection's folder
  bool operator==(const PvdEntry&) const = default;
};

// The .vtu text of one case: the mesh as points and line cells, nodal
// displacements, rotations and reactions as point data, per-element extremes
// over the stations as cell data. The result must come from this mesh.
std::string write_vtu(const Model& model, const Mesh& mesh, const CaseResult& result, const std::string& case_name);

// The .pvd text listing the entries in order.
std::string write_pvd(const std::vector<PvdEntry>& entries);

// "&", "<", ">", '"' and "'" as entities; everything else unchanged.
std::string xml_escape(const std::string& text);

}  // namespace corvane
