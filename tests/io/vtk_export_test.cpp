// VTK unstructured grid and ParaView collection: the cantilever's case read
// back numerically, the exact layout, cell extremes, and well-formed XML
// whatever the case is called.

#include "io/vtk_export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cantilever_fixture.h"
#include "core/solver/mod.h"
#include "support/system.h"

namespace corvane {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The values of the data array whose header line contains `key`, one row per line.
std::vector<std::vector<double>> array_rows(const std::string& text, const std::string& key) {
  // Scans for the first line holding both "<DataArray" and key, so a key must tell its array apart
  // from those written earlier. Quoted names such as "\"displacement\"" keep
  // "displacement_magnitude" from matching, and "NumberOfComponents=\"3\" format" picks the Points
  // array only because it comes before the other three-component arrays.
  const auto lines = lines_of(text);
  std::vector<std::vector<double>> rows;
  std::size_t i = 0;
  while (i < lines.size() && !(lines[i].find("<DataArray") != std::string::npos && lines[i].find(key) != std::string::npos)) {
    ++i;
  }
  // A missing key records a failure but does not stop the test: i then equals lines.size(), the
  // loop below never runs, and an empty Rows comes back, which expect_rows then reports as a size
  // mismatch.
  EXPECT_LT(i, lines.size()) << key;
  // The end of an array is recognised only by this exact eight-space closing line, so the check
  // depends on the writer's indentation.
  for (++i; i < lines.size() && lines[i] != "        </DataArray>"; ++i) {
    std::vector<double> row;
    const char* p = lines[i].data();
    const char* end = p + lines[i].size();
    // Each line is split on spaces and parsed with std::from_chars, which reads "-0" and "1.5" but
    // rejects a leading '+'; on a parse error the row keeps the numbers read so far.
    while (p < end) {
      while (p < end && *p == ' ') ++p;
      if (p == end) break;
      double v = 0;
      const auto r = std::from_chars(p, end, v);
      EXPECT_EQ(r.ec, std::errc()) << lines[i];
      if (r.ec != std::errc()) break;
      row.push_back(v);
      p = r.ptr;
    }
    // A line with only spaces still adds a row, an empty one, so a stray blank line shows up as a
    // column-count mismatch.
    rows.push_back(row);
  }
  return rows;
}

using Rows = std::vector<std::vector<double>>;

// The tolerance is absolute for values up to 1 in magnitude and relative above, e.g. tolerance
// 1e-9 against 1e6 allows 1e-3. Because ASSERT_EQ sits in a void helper, a size mismatch returns
// from the helper only, and the calling test continues.
void expect_rows(const Rows& actual, const Rows& expected, double tolerance, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << what << " row " << i;
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_NEAR(actual[i][j], expected[i][j], tolerance * std::max(1.0, std::fabs(expected[i][j])))
          << what << " row " << i << " column " << j;
    }
  }
}

// The cantilever clamped at its root under P = 1000 N at the tip along −Z,
// from beam theory: w(x) = −P x² (3L − x) / 6EI, rotation about Y
// P x (2L − x) / 2EI, bending moment P (L − x), shear P; stresses taken as
// M / 1e4 mm³ and safety factors as 235 / σ.
constexpr double kP = 1000, kL = 1000, kEI = 210000 * 1e5;

// For the tip, x = 1000 gives −1000·1e6·2000 / (6·2.1e10) ≈ −15.873 mm, the value checked in
// CantileverCaseReadsBack.
double deflection(double x) { return -kP * x * x * (3 * kL - x) / (6 * kEI); }
// At the tip, 1000·1000·1000 / (2·2.1e10) ≈ 0.0238 rad; at the root both functions give 0.
double rotation(double x) { return kP * x * (2 * kL - x) / (2 * kEI); }

// Builds a CaseResult by hand, with no solver involved. Displacement rows follow the mesh's point
// order (root, tip, middle). The reaction sits on model node 3, which the writer must place in the
// root's point row.
CaseResult tip_load_result() {
  CaseResult r;
  r.case_id = 6;
  // Mesh nodes: root, tip, middle.
  for (double x : {0.0, 1000.0, 500.0}) r.displacements.push_back({0, 0, deflection(x), 0, rotation(x), 0});
  r.reactions = {Reaction{3, {0, 0, kP}, {0, -kP * kL, 0}}};
  // The two elements start at x = 0 and 500, and their five stations span 0 to 500 in steps of
  // 125. In the first element m falls from 1e6 to 5e5, giving σ 100 to 50 and a safety factor of
  // 2.35 to 4.7. The last station of the second element has m = 0, so σ is 0 and the safety factor
  // takes the 999 branch.
  for (double start : {0.0, 500.0}) {
    ElementResult e;
    for (int k = 0; k < 5; ++k) {
      Station& s = e.stations[k];
      s.x = 125.0 * k;
      const double m = kP * (kL - start - s.x);
      s.vy = kP;
      s.mz = m;
      s.sigma_vm = m / 1e4;
      s.safety_factor = s.sigma_vm < 1e-9 ? 999 : std::min(235 / s.sigma_vm, 999.0);
    }
    r.elements.push_back(e);
  }
  return r;
}

TEST(VtkExport, CantileverCaseReadsBack) {
  const test::Cantilever f;
  const Mesh mesh = f.mesh();
  const std::string vtu = write_vtu(f.m, mesh, tip_load_result(), "Charge en bout");

  // Three points and two cells: the middle node splits the beam, so the cells are root–middle (0
  // 2) and middle–tip (2 1), and the offsets accumulate to 2 and 4. Type 3 is the VTK line cell.
  EXPECT_NE(vtu.find("    <Piece NumberOfPoints=\"3\" NumberOfCells=\"2\">\n"), std::string::npos);
  expect_rows(array_rows(vtu, "NumberOfComponents=\"3\" format"), {{0, 0, 0}, {1000, 0, 0}, {500, 0, 0}}, 0,
              "points");
  expect_rows(array_rows(vtu, "connectivity"), {{0, 2}, {2, 1}}, 0, "connectivity");
  expect_rows(array_rows(vtu, "offsets"), {{2}, {4}}, 0, "offsets");
  expect_rows(array_rows(vtu, "types"), {{3}, {3}}, 0, "types");

  const double tip = deflection(1000), mid = deflection(500);
  EXPECT_NEAR(tip, -15.873016, 1e-6);  // PL³/3EI
  expect_rows(array_rows(vtu, "\"displacement\""), {{0, 0, 0}, {0, 0, tip}, {0, 0, mid}}, 1e-15, "displacement");
  // Only Z is non-zero, so the magnitude is −w: 15.873 at the tip.
  expect_rows(array_rows(vtu, "displacement_magnitude\" format"), {{0}, {-tip}, {-mid}}, 1e-15, "magnitude");
  expect_rows(array_rows(vtu, "\"rotation\""), {{0, 0, 0}, {0, rotation(1000), 0}, {0, rotation(500), 0}}, 1e-15,
              "rotation");
  // The support carries the load and its moment about the root.
  expect_rows(array_rows(vtu, "reaction_force"), {{0, 0, 1000}, {0, 0, 0}, {0, 0, 0}}, 0, "reaction force");
  expect_rows(array_rows(vtu, "reaction_moment"), {{0, -1e6, 0}, {0, 0, 0}, {0, 0, 0}}, 0, "reaction moment");

  // Largest over each element's stations: the root end, then the middle.
  expect_rows(array_rows(vtu, "\"sigma_vm\""), {{100}, {50}}, 1e-15, "sigma_vm");
  // 235 / 100 = 2.35 at the root end and 235 / 50 = 4.7 at the middle.
  expect_rows(array_rows(vtu, "\"safety_factor\""), {{2.35}, {4.7}}, 1e-15, "safety_factor");
  expect_rows(array_rows(vtu, "\"N\""), {{0}, {0}}, 0, "N");
  expect_rows(array_rows(vtu, "\"Vy\""), {{1000}, {1000}}, 0, "Vy");
  expect_rows(array_rows(vtu, "\"Mz\""), {{1e6}, {5e5}}, 0, "Mz");
  expect_rows(array_rows(vtu, "\"My\""), {{0}, {0}}, 0, "My");
  // The segment and section ids come from the fixture's model, not from the CaseResult.
  expect_rows(array_rows(vtu, "segment_id"), {{5}, {5}}, 0, "segment_id");
  expect_rows(array_rows(vtu, "section_id"), {{1}, {1}}, 0, "section_id");
  expect_rows(array_rows(vtu, "\"active\""), {{1}, {1}}, 0, "active");
}

TEST(VtkExport, SolvedCantileverCase) {
  // The same case through the static solve: the file carries beam theory.
  test::Cantilever f;
  LoadCase c;
  c.name = "Charge en bout";
  c.supports = {test::Cantilever::clamp(3)};
  // The clamp is on node 3 and the −Z load on node 4, the same supports and load that
  // tip_load_result writes by hand.
  c.loads = {load::NodalForce{4, {0, 0, -kP}}};
  const u64 id = f.add_case(c);
  const Mesh mesh = f.mesh();
  const StaticResults results = solve_cases(f.m, mesh, {id}, nullptr);
  // Checked first so that the at() call below cannot throw.
  ASSERT_EQ(results.cases.count(id), 1u);
  const std::string vtu = write_vtu(f.m, mesh, results.cases.at(id), c.name);

  expect_rows(array_rows(vtu, "connectivity"), {{0, 2}, {2, 1}}, 0, "connectivity");
  expect_rows(array_rows(vtu, "offsets"), {{2}, {4}}, 0, "offsets");
  // A tolerance of 1e-9, scaled by expect_rows, absorbs the solver's rounding; the 1e6 moments are
  // allowed about 1e-3.
  expect_rows(array_rows(vtu, "\"displacement\""), {{0, 0, 0}, {0, 0, deflection(1000)}, {0, 0, deflection(500)}},
              1e-9, "displacement");
  expect_rows(array_rows(vtu, "\"rotation\""), {{0, 0, 0}, {0, rotation(1000), 0}, {0, rotation(500), 0}}, 1e-9,
              "rotation");
  expect_rows(array_rows(vtu, "reaction_force"), {{0, 0, kP}, {0, 0, 0}, {0, 0, 0}}, 1e-9, "reaction force");
  expect_rows(array_rows(vtu, "reaction_moment"), {{0, -kP * kL, 0}, {0, 0, 0}, {0, 0, 0}}, 1e-9,
              "reaction moment");
  // Local y is global −Z: the tip load is a shear +P along local y and a
  // moment P (L − x) stretching the upper (−y) fibres, largest at each
  // element's end nearer the root.
  expect_rows(array_rows(vtu, "\"Vy\""), {{kP}, {kP}}, 1e-9, "Vy");
  expect_rows(array_rows(vtu, "\"Mz\""), {{kP * kL}, {kP * kL / 2}}, 1e-9, "Mz");
  expect_rows(array_rows(vtu, "\"N\""), {{0}, {0}}, 1e-9, "N");
  expect_rows(array_rows(vtu, "\"My\""), {{0}, {0}}, 1e-9, "My");
  // σ = |Mz| / Wz (no shear area: no shear stress), SF = fy / σ.
  expect_rows(array_rows(vtu, "\"sigma_vm\""), {{kP * kL / 1e4}, {kP * kL / 2 / 1e4}}, 1e-9, "sigma_vm");
  expect_rows(array_rows(vtu, "\"safety_factor\""), {{235 / (kP * kL / 1e4)}, {235 / (kP * kL / 2 / 1e4)}}, 1e-9,
              "safety_factor");
  expect_rows(array_rows(vtu, "\"active\""), {{1}, {1}}, 0, "active");
}

// Compares the whole text, so any change in spacing, attribute order, number formatting or array
// order fails here.
TEST(VtkExport, ExactLayout) {
  // One element of a segment without section, its result absent.
  Model m;
  m.nodes[1] = Node{{0, 0, 0}};
  // The y of −1e-7 must come out as "-0.0000001", not in exponent form.
  m.nodes[2] = Node{{1.5, -0.0000001, 100}};
  Segment s;
  s.a = 1;
  s.b = 2;
  m.segments[3] = s;
  const Mesh mesh = build_mesh(m).value();
  CaseResult r;
  // Each displacement row holds six values: the first three go to displacement and the last three
  // to rotation. The −0.0 is written as "-0", and the magnitude of (3, 4, 0) is 5.
  r.displacements = {{0, -0.0, 0, 0, 0, 0}, {3, 4, 0, 0.5, 0, 0}};
  // The reaction on model node 2 lands in the second point row; the first row gets zeros.
  r.reactions = {Reaction{2, {1, 2, 3}, {4, 5, 6}}};
  // An absent element result gives zeros in every result array and active 0, while segment_id
  // keeps 3 and a missing section is written as −1.
  r.elements = {std::nullopt};
  EXPECT_EQ(write_vtu(m, mesh, r, "A&B <1>"),
            "<?xml version=\"1.0\"?>\n"
            "<!-- Corvane 0.55.1 — cas « A&amp;B &lt;1&gt; » — mm, N, MPa -->\n"
            "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <UnstructuredGrid>\n"
            "    <Piece NumberOfPoints=\"2\" NumberOfCells=\"1\">\n"
            "      <Points>\n"
            "        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">\n"
            "          0 0 0\n"
            "          1.5 -0.0000001 100\n"
            "        </DataArray>\n"
            "      </Points>\n"
            "      <Cells>\n"
            "        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n"
            "          0 1\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n"
            "          2\n"
            "        </DataArray>\n"
            "        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n"
            "          3\n"
            "        </DataArray>\n"
            "      </Cells>\n"
            "      <PointData Vectors=\"displacement\" Scalars=\"displacement_magnitude\">\n"
            "        <DataArray type=\"Float64\" Name=\"displacement\" NumberOfComponents=\"3\" format=\"ascii\">\n"
            "          0 -0 0\n"
            "          3 4 0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"displacement_magnitude\" format=\"ascii\">\n"
            "          0\n"
            "          5\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"rotation\" NumberOfComponents=\"3\" format=\"ascii\">\n"
            "          0 0 0\n"
            "          0.5 0 0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"reaction_force\" NumberOfComponents=\"3\" format=\"ascii\">\n"
            "          0 0 0\n"
            "          1 2 3\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"reaction_moment\" NumberOfComponents=\"3\" format=\"ascii\">\n"
            "          0 0 0\n"
            "          4 5 6\n"
            "        </DataArray>\n"
            "      </PointData>\n"
            "      <CellData Scalars=\"sigma_vm\">\n"
            "        <DataArray type=\"Float64\" Name=\"sigma_vm\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"safety_factor\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"N\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"Vy\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"Vz\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"T\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"My\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Float64\" Name=\"Mz\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Int64\" Name=\"segment_id\" format=\"ascii\">\n"
            "          3\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Int64\" Name=\"section_id\" format=\"ascii\">\n"
            "          -1\n"
            "        </DataArray>\n"
            "        <DataArray type=\"Int64\" Name=\"active\" format=\"ascii\">\n"
            "          0\n"
            "        </DataArray>\n"
            "      </CellData>\n"
            "    </Piece>\n"
            "  </UnstructuredGrid>\n"
            "</VTKFile>\n");
}

TEST(VtkExport, CellExtremesAndReactionSlots) {
  const test::Cantilever f;
  const Mesh mesh = f.mesh();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CaseResult r = tip_load_result();
  // This reference edits the first element in place; stations reset to Station{} so that only the
  // values set below can win.
  ElementResult& e = *r.elements[0];
  // Moments −5 then 5: the earlier wins the tie, with its sign; a stress that
  // is not a number never replaces the largest one.
  for (Station& s : e.stations) s = Station{};
  e.stations[1].my = -5;
  e.stations[3].my = 5;
  e.stations[0].sigma_vm = nan;
  e.stations[2].sigma_vm = 7;
  e.stations[4].safety_factor = nan;
  e.stations[3].safety_factor = 12;
  // A lone −0.5 torsion beside zeros is reported with its sign.
  e.stations[2].t = -0.5;
  // The emptied second element reads as inactive with zeros, yet it keeps its segment_id 5.
  r.elements[1].reset();  // inactive in this case
  // Two entries on the root: the later one shows; a node outside the mesh is ignored.
  r.reactions = {Reaction{3, {1, 1, 1}, {1, 1, 1}}, Reaction{99, {9, 9, 9}, {9, 9, 9}},
                 Reaction{3, {0, 0, 2}, {0, 3, 0}}};
  const std::string vtu = write_vtu(f.m, mesh, r, "Cas");
  expect_rows(array_rows(vtu, "\"My\""), {{-5}, {0}}, 0, "My");
  expect_rows(array_rows(vtu, "\"sigma_vm\""), {{7}, {0}}, 0, "sigma_vm");
  expect_rows(array_rows(vtu, "\"safety_factor\""), {{12}, {0}}, 0, "safety_factor");
  expect_rows(array_rows(vtu, "\"T\""), {{-0.5}, {0}}, 0, "T");
  expect_rows(array_rows(vtu, "\"active\""), {{1}, {0}}, 0, "active");
  expect_rows(array_rows(vtu, "segment_id"), {{5}, {5}}, 0, "segment_id");
  // Only the last entry for node 3 shows; the entry for node 99, which has no point in this mesh,
  // changes no row.
  expect_rows(array_rows(vtu, "reaction_force"), {{0, 0, 2}, {0, 0, 0}, {0, 0, 0}}, 0, "reaction force");
  expect_rows(array_rows(vtu, "reaction_moment"), {{0, 3, 0}, {0, 0, 0}, {0, 0, 0}}, 0, "reaction moment");
}

// A single node with no segments meshes to one point and no cells. Each cell array is then written
// as its opening line followed directly by its closing line.
TEST(VtkExport, MeshWithoutElements) {
  Model m;
  m.nodes[1] = Node{{1, 2, 3}};
  const Mesh mesh = build_mesh(m).value();
  CaseResult r;
  r.displacements = {{0, 0, 0, 0, 0, 0}};
  const std::string vtu = write_vtu(m, mesh, r, "Vide");
  EXPECT_NE(vtu.find("NumberOfCells=\"0\""), std::string::npos);
  EXPECT_NE(vtu.find("<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n        </DataArray>\n"),
            std::string::npos);
  EXPECT_NE(vtu.find("<DataArray type=\"Int64\" Name=\"active\" format=\"ascii\">\n        </DataArray>\n"),
            std::string::npos);
}

// Runs xmllint --noout on the text; true when it reads as well-formed XML,
// none when xmllint cannot run.
std::optional<bool> well_formed(const std::string& text) {
  // The process id plus a shared counter keep file names apart across calls, threads and
  // concurrently running test processes.
  static std::atomic<int> counter{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("corvane_vtk_" + std::to_string(test::process_id()) + "_" + std::to_string(counter++) + ".xml");
  {
    // The inner scope closes the stream, so the whole text is on disk before xmllint reads it.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // run_program yields no value when xmllint cannot be started, and otherwise its exit code, where
  // 0 means well-formed.
  const auto code = test::run_program({"xmllint", "--noout", path.string()});
  // The temporary file is removed before the result is looked at, on every path.
  std::filesystem::remove(path);
  if (!code) return std::nullopt;
  return *code == 0;
}

// Checks that the text is well-formed XML; without xmllint the check fails
// on Linux (the install script installs it) and is left out on Windows.
void expect_well_formed(const std::string& text) {
  const auto ok = well_formed(text);
  if (ok) {
    // The check only fails when xmllint ran and rejected the text.
    EXPECT_TRUE(*ok);
  } else if (test::reference_tools_expected()) {
    ADD_FAILURE() << "xmllint is missing (tools/install-deps.sh installs it)";
  }
}

// The name goes into an XML comment, where "--" is not allowed and a trailing '-' must not run
// into "-->". The expected texts show spaces split each "--", control characters other than tab
// dropped, invalid bytes and the noncharacter sequence removed, and accented text kept.
TEST(VtkExport, AnyCaseNameGivesWellFormedXml) {
  const test::Cantilever f;
  const Mesh mesh = f.mesh();
  const CaseResult r = tip_load_result();
  struct Case {
    const char* name;
    const char* comment;  // the name as the comment shows it
  };
  const Case cases[] = {
      {"A--B", "A- -B"},
      {"--->", "- - -&gt;"},
      {"fin-", "fin-"},
      {"A&B <1> \"x\" 'y'", "A&amp;B &lt;1&gt; &quot;x&quot; &apos;y&apos;"},
      {"a\x01z\x1b", "az"},
      {"tab\there", "tab\there"},
      {"bad \xff\xc3 byte", "bad  byte"},
      {"non\xef\xbf\xbe-char", "non-char"},
      {"Poids propre — été", "Poids propre — été"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vtu = write_vtu(f.m, mesh, r, c.name);
    // lines_of(vtu)[1] is the header comment, the second line of the file.
    EXPECT_EQ(lines_of(vtu)[1], std::string("<!-- Corvane 0.55.1 — cas « ") + c.comment + " » — mm, N, MPa -->");
    expect_well_formed(vtu);
    // The same awkward names go through write_pvd as the name attribute and as part of the file
    // name.
    expect_well_formed(write_pvd({{c.name, std::string(c.name) + ".vtu"}}));
  }
}

TEST(WritePvd, Collection) {
  // With no entries the collection element stays, empty.
  EXPECT_EQ(write_pvd({}),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "  </Collection>\n"
            "</VTKFile>\n");
  // The timestep counts entries from 0 in the order given, while group and part stay fixed. The
  // quotes, apostrophes and '&' in names and paths are escaped as entities.
  EXPECT_EQ(write_pvd({{"Vent \"nord\"", "cas_1.vtu"}, {"L'appui", "dossier/cas_2 & 3.vtu"}}),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "    <DataSet timestep=\"0\" group=\"\" part=\"0\" name=\"Vent &quot;nord&quot;\" file=\"cas_1.vtu\"/>\n"
            "    <DataSet timestep=\"1\" group=\"\" part=\"0\" name=\"L&apos;appui\" "
            "file=\"dossier/cas_2 &amp; 3.vtu\"/>\n"
            "  </Collection>\n"
            "</VTKFile>\n");
}

TEST(XmlEscape, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain été", "plain été"},
      {"A&B <1>", "A&amp;B &lt;1&gt;"},
      {"&amp;", "&amp;amp;"},
      {"\"'", "&quot;&apos;"},
  };
  // The escape is not idempotent, since "&amp;" becomes "&amp;amp;"; non-ASCII text and the empty
  // string pass through unchanged.
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out);
}

}  // namespace
}  // namespace corvane
