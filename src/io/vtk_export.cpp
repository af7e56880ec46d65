/*
 * Builds the ASCII XML text of a VTK unstructured grid for one load case on a mesh of two-node
 * elements, and of a collection file that lists such grids. write_vtu walks the mesh once per part
 * of the file: points, line cells, point data taken from the case's displacements and reactions,
 * then cell data reduced from each element's stations. All output goes through Text, which appends
 * lines to one reserved string and hands it over with take. A name placed in a comment or an
 * attribute first loses the characters XML cannot hold and is then escaped.
 */
#include "io/vtk_export.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/numtext.h"
#include "core/utf8.h"

namespace corvane {

namespace {

// Drops what XML 1.0 cannot hold: bytes that are not UTF-8, control
// characters other than tab, line feed and carriage return, U+FFFE and U+FFFF.
std::string xml_characters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char32_t cp = 0;
  // utf8_decode gives the length of the sequence at i, with its code point in cp. Moving on by a
  // single byte after a 0 lets the next byte start a fresh sequence.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_decode(text, i, cp);
    if (length == 0) {  // not UTF-8: drop the byte
      ++i;
      continue;
    }
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
    // The original bytes of the sequence are copied rather than re-encoded from cp.
    if (allowed) out.append(text, i, length);
    i += length;
  }
  return out;
}

// A name inside an XML comment: escaped, and "--" (which would end the
// comment's well-formedness) broken by a space.
std::string comment_text(const std::string& name) {
  const std::string escaped = xml_escape(xml_characters(name));
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    // This works on the already escaped text, so every pair of dashes gets a space between them:
    // "a---b" becomes "a- - -b".
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  return out;
}

std::string attribute_text(const std::string& text) { return xml_escape(xml_characters(text)); }

class Text {
 public:
  // The reserve is only an estimate; the string still grows past it when needed.
  explicit Text(std::size_t reserve) { s_.reserve(reserve); }
  // A bare const char*, such as kEnd, picks this non-template overload, so the text is copied as
  // it is and never parsed as a format.
  void line(const char* literal) {
    s_ += literal;
    s_ += '\n';
  }
  template <class... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(s_), format, std::forward<Args>(args)...);
    s_ += '\n';
  }
  // "          a b c" with reals in shortest round-trip form.
  void values(std::initializer_list<double> values) {
    s_ += "          ";
    bool first = true;
    for (double v : values) {
      if (!first) s_ += ' ';
      first = false;
      append_name_number(s_, v);
    }
    s_ += '\n';
  }
  void integer(std::int64_t v) { line("          {}", v); }
  // Moves the buffer out, leaving this Text with a moved-from string.
  std::string take() { return std::move(s_); }

 private:
  std::string s_;
};

// The closing tag shared by every DataArray. It goes through the literal overload of line.
constexpr const char* kEnd = "        </DataArray>";

void vector_header(Text& t, const char* name) {
  t.line("        <DataArray type=\"Float64\" Name=\"{}\" NumberOfComponents=\"3\" format=\"ascii\">", name);
}
void scalar_header(Text& t, const char* name) {
  t.line("        <DataArray type=\"Float64\" Name=\"{}\" format=\"ascii\">", name);
}
void int_header(Text& t, const char* name) {
  t.line("        <DataArray type=\"Int64\" Name=\"{}\" format=\"ascii\">", name);
}

// Extremes of one element over its stations.
struct CellValues {
  double sigma_vm = 0, safety_factor = 0, n = 0, vy = 0, vz = 0, t = 0, my = 0, mz = 0;
};

// Keeps the signed value whose magnitude is larger. On a tie the running value stays, so running
// -5 with v 5 returns -5.
double largest_magnitude(double running, double v) { return std::fabs(v) > std::fabs(running) ? v : running; }

CellValues cell_values(const ElementResult& r) {
  CellValues c;
  // Because of these starting values, an element without stations reports sigma_vm as -inf and
  // safety_factor as +inf, while its six resultants stay 0.
  double vm = -std::numeric_limits<double>::infinity(), sf = std::numeric_limits<double>::infinity();
  for (const Station& s : r.stations) {
    if (s.sigma_vm > vm) vm = s.sigma_vm;
    if (s.safety_factor < sf) sf = s.safety_factor;
    c.n = largest_magnitude(c.n, s.n);
    c.vy = largest_magnitude(c.vy, s.vy);
    c.vz = largest_magnitude(c.vz, s.vz);
    c.t = largest_magnitude(c.t, s.t);
    c.my = largest_magnitude(c.my, s.my);
    c.mz = largest_magnitude(c.mz, s.mz);
  }
  c.sigma_vm = vm;
  c.safety_factor = sf;
  return c;
}

}  // namespace

// Works byte by byte, so bytes of multibyte UTF-8 sequences never match a case and pass through
// unchanged.
std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string write_vtu(const Model& model, const Mesh& mesh, const CaseResult& result, const std::string& case_name) {
  const std::size_t points = mesh.nodes.size(), cells = mesh.elements.size();
  // A capacity estimate: 10 points and 9 cells reserve 2000 + 1620 + 4096 = 7716 characters.
  Text t(points * 200 + cells * 180 + 4096);

  t.line("<?xml version=\"1.0\"?>");
  t.line("<!-- Corvane 0.55.1 — cas « {} » — mm, N, MPa -->", comment_text(case_name));
  t.line("<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">");
  t.line("  <UnstructuredGrid>");
  t.line("    <Piece NumberOfPoints=\"{}\" NumberOfCells=\"{}\">", points, cells);

  t.line("      <Points>");
  t.line("        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">");
  for (const Vec3& p : mesh.nodes) t.values({p[0], p[1], p[2]});
  t.line(kEnd);
  t.line("      </Points>");

  t.line("      <Cells>");
  t.line("        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">");
  // Each cell lists the mesh indices a and b of its element, making every cell a two-point line.
  for (const MeshElement& e : mesh.elements) t.line("          {} {}", e.a, e.b);
  t.line(kEnd);
  t.line("        <DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">");
  // Offsets are cumulative ends. Cell e ends at 2(e+1), so three cells give 2, 4, 6.
  for (std::size_t e = 0; e < cells; ++e) t.line("          {}", 2 * (e + 1));
  t.line(kEnd);
  t.line("        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">");
  // VTK cell type 3 is a line, matching the two indices per cell.
  for (std::size_t e = 0; e < cells; ++e) t.line("          3");
  t.line(kEnd);
  t.line("      </Cells>");

  // Reactions by mesh node; a later entry on the same node replaces an earlier one.
  std::vector<Vec3> forces(points, Vec3{}), moments(points, Vec3{});
  for (const Reaction& reaction : result.reactions) {
    const auto it = mesh.node_index.find(reaction.node);
    // A reaction on a node unknown to the mesh, or mapped past the point count, is skipped. Its
    // point keeps zero vectors.
    if (it == mesh.node_index.end() || it->second >= points) continue;
    forces[it->second] = reaction.force;
    moments[it->second] = reaction.moment;
  }

  t.line("      <PointData Vectors=\"displacement\" Scalars=\"displacement_magnitude\">");
  vector_header(t, "displacement");
  // Each displacement entry holds translations at 0 to 2 and rotations at 3 to 5.
  for (const auto& u : result.displacements) t.values({u[0], u[1], u[2]});
  t.line(kEnd);
  scalar_header(t, "displacement_magnitude");
  // The magnitude uses the translations only, so (3, 4, 0) gives 5.
  for (const auto& u : result.displacements) t.values({std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2])});
  t.line(kEnd);
  vector_header(t, "rotation");
  for (const auto& u : result.displacements) t.values({u[3], u[4], u[5]});
  t.line(kEnd);
  vector_header(t, "reaction_force");
  for (const Vec3& f : forces) t.values({f[0], f[1], f[2]});
  t.line(kEnd);
  vector_header(t, "reaction_moment");
  for (const Vec3& m : moments) t.values({m[0], m[1], m[2]});
  t.line(kEnd);
  t.line("      </PointData>");

  // An element past the end of the result's list counts as inactive.
  std::vector<CellValues> values(cells);
  std::vector<bool> active(cells, false);
  // Null entries stay inactive and keep zero-valued CellValues. These are still written, so each
  // cell array has one value per cell.
  for (std::size_t e = 0; e < cells && e < result.elements.size(); ++e) {
    if (!result.elements[e]) continue;
    values[e] = cell_values(*result.elements[e]);
    active[e] = true;
  }
  t.line("      <CellData Scalars=\"sigma_vm\">");
  // Pointers to members let one loop write all eight real arrays, in this order.
  const std::pair<const char*, double CellValues::*> reals[] = {
      {"sigma_vm", &CellValues::sigma_vm}, {"safety_factor", &CellValues::safety_factor},
      {"N", &CellValues::n},               {"Vy", &CellValues::vy},
      {"Vz", &CellValues::vz},             {"T", &CellValues::t},
      {"My", &CellValues::my},             {"Mz", &CellValues::mz},
  };
  for (const auto& [name, field] : reals) {
    scalar_header(t, name);
    for (const CellValues& v : values) t.values({v.*field});
    t.line(kEnd);
  }
  int_header(t, "segment_id");
  for (const MeshElement& e : mesh.elements) t.integer(static_cast<std::int64_t>(e.segment));
  t.line(kEnd);
  int_header(t, "section_id");
  for (const MeshElement& e : mesh.elements) {
    const auto segment = model.segments.find(e.segment);
    // A segment missing from the model, or one without a section, is written as -1.
    const bool known = segment != model.segments.end() && segment->second.section;
    t.integer(known ? static_cast<std::int64_t>(*segment->second.section) : -1);
  }
  t.line(kEnd);
  int_header(t, "active");
  // Written as 1 or 0 so a viewer can filter out the cells without results.
  for (std::size_t e = 0; e < cells; ++e) t.integer(active[e] ? 1 : 0);
  t.line(kEnd);
  t.line("      </CellData>");

  t.line("    </Piece>");
  t.line("  </UnstructuredGrid>");
  t.line("</VTKFile>");
  return t.take();
}

std::string write_pvd(const std::vector<PvdEntry>& entries) {
  Text t(256 + entries.size() * 128);
  t.line("<?xml version=\"1.0\"?>");
  t.line("<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">");
  t.line("  <Collection>");
  // Each entry's position becomes its timestep, so entries 0, 1 and 2 get timesteps 0, 1 and 2 in
  // list order. Name and file are sanitized the same way as the comment text, but without breaking
  // dashes.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    t.line("    <DataSet timestep=\"{}\" group=\"\" part=\"0\" name=\"{}\" file=\"{}\"/>", i,
           attribute_text(entries[i].name), attribute_text(entries[i].file));
  }
  t.line("  </Collection>");
  t.line("</VTKFile>");
  return t.take();
}

}  // namespace corvane
