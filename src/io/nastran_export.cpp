#include "io/nastran_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/sections.h"
#include "core/solver/assembly.h"
#include "core/solver/beam.h"
#include "core/solver/rigid_link.h"

namespace corvane {

namespace {

// Control characters (C0, DEL and the C1 range U+0080–U+009F) become spaces:
// a line feed in a name must not start a card.
std::string deck_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out += ' ';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Set numbers of case k: constraints B + k, loads 2B + k, gravity 3B + k,
// the case's own load cards 12B + k with self-weight. B is 100 up to 100
// cases, the next power of ten at or above the case count beyond, so that
// no two sets meet.
u64 set_base(std::size_t case_count) {
  u64 base = 100;
  while (base < case_count) base *= 10;
  return base;
}

class Deck {
 public:
  template <class... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
    text_ += '\n';
  }
  std::string take() { return std::move(text_); }

  // The text of a real field; a value that is not finite is written as its
  // name and remembered, so that the deck is known to be unusable.
  std::string real(double x) {
    if (!std::isfinite(x)) finite_ = false;
    return format_nastran_real(x);
  }
  bool finite() const { return finite_; }

 private:
  std::string text_;
  bool finite_ = true;
};

}  // namespace

namespace {

// A decimal number: sign, significant digits without trailing zeros (at
// least one) and the power of ten of the first digit.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// x in scientific notation: its shortest round-trip digits when `digits` is
// 0, otherwise rounded to that many significant digits.
Decimal decimal_of(double x, int digits) {
  char buffer[64];
  const auto printed =
      digits == 0 ? std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific)
                  : std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, digits - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(printed.ptr - buffer));
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  const std::size_t e = text.find('e');
  for (; i < e; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  const char* p = text.data() + e + 1;
  if (*p == '+') ++p;
  std::from_chars(p, text.data() + text.size(), d.exponent);
  return d;
}

// "123.45", "0.00012345", "1200.": the digits around a decimal point.
std::string fixed_text(const Decimal& d) {
  const auto n = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (n <= d.exponent + 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
    out += '.';
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
  }
  return out;
}

// "1.2345E-4", "5.E12": one digit before the point, the exponent in plain
// decimal.
std::string exponent_text(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  out += '.';
  out += d.digits.substr(1);
  out += fmt::format("E{}", d.exponent);
  return out;
}

// Six decimals: fixed for 1e-4 ≤ |x| < 1e8 with the trailing zeros dropped,
// otherwise "d.ddddddE±n".
std::string six_decimal_text(double x) {
  const double magnitude = std::fabs(x);
  if (magnitude >= 1e-4 && magnitude < 1e8) {
    std::string s = fmt::format("{:.6f}", x);
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
  }
  const std::string s = fmt::format("{:.6E}", x);
  const std::size_t e = s.find('E');
  int exponent = 0;
  const char* p = s.data() + e + 1;
  if (*p == '+') ++p;
  std::from_chars(p, s.data() + s.size(), exponent);
  return fmt::format("{}E{}", s.substr(0, e), exponent);
}

// The text read back as a finite double, if it is one.
std::optional<double> read_back(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

constexpr std::size_t kFieldWidth = 16;

}  // namespace

std::string format_nastran_real(double x) {
  if (x == 0.0) return "0.";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The customary six decimals whenever they carry the value exactly.
  std::string text = six_decimal_text(x);
  if (read_back(text) == x) return text;
  // Otherwise the fewest digits that read back to x, in the shorter of the
  // two forms; when they do not fit in a field, the most digits that do.
  const int shortest = static_cast<int>(decimal_of(x, 0).digits.size());
  for (int digits = shortest; digits > 0; --digits) {
    const Decimal d = decimal_of(x, digits == shortest ? 0 : digits);
    const std::string fixed = fixed_text(d);
    const std::string exponent = exponent_text(d);
    text = exponent.size() < fixed.size() ? exponent : fixed;
    // Rounding the largest doubles up may leave the range: fewer digits then.
    if (text.size() <= kFieldWidth && read_back(text)) return text;
  }
  return text;  // not reached: one digit always fits and reads back
}

namespace {

// PBAR with I1 = Iz and I2 = Iy (bending in the planes of the local y and z
// axes). With shear deformation, the shear factors K1 = Asy/A and K2 = Asz/A
// go on the second continuation; a blank factor means no shear flexibility
// in that plane, as a zero shear area does in the element.
void bar_property(Deck& d, u64 pid, u64 mid, const SectionProperties& p, bool shear_deformation) {
  const auto factor = [&](double shear_area) -> std::string {
    const double k = shear_area / p.a;
    return shear_deformation && shear_area > 0 && std::isfinite(k) && k > 0 ? d.real(k) : std::string();
  };
  const std::string k1 = factor(p.asy);
  const std::string k2 = factor(p.asz);
  if (k1.empty() && k2.empty()) {
    d.line("PBAR,{},{},{},{},{},{}", pid, mid, d.real(p.a), d.real(p.iz), d.real(p.iy), d.real(p.j));
    return;
  }
  d.line("PBAR,{},{},{},{},{},{},,,+", pid, mid, d.real(p.a), d.real(p.iz), d.real(p.iy), d.real(p.j));
  d.line("+,,,,,,,,,+");
  d.line("+,{},{}", k1, k2);
}

}  // namespace

NastranExport write_nastran(const Model& model, const Mesh& mesh, const std::string& title) {
  NastranExport out;
  const std::string deck_title = deck_name(title);
  const u64 base = set_base(model.cases.size());
  const std::size_t case_count = model.cases.size();

  // The bulk data is built first: the case control names a load set only for
  // the cases that have load cards.
  Deck d;
  d.line("BEGIN BULK");
  d.line("PARAM,POST,-1");
  d.line("PARAM,AUTOSPC,YES");

  d.line("$ ---- noeuds ----");
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const Vec3& p = mesh.nodes[i];
    d.line("GRID,{},,{},{},{}", i + 1, d.real(p[0]), d.real(p[1]), d.real(p[2]));
  }

  // Rigid links are bars of a stiff fictitious section and material, the
  // ones the analysis gives them; their own section and material, if any,
  // play no part. A disabled link has none.
  const auto rigid_bar = [&](const Segment& s) { return s.rigid && !s.disabled; };
  bool any_rigid = false;
  for (const MeshElement& element : mesh.elements) {
    const auto segment = model.segments.find(element.segment);
    if (segment != model.segments.end() && rigid_bar(segment->second)) any_rigid = true;
  }

  d.line("$ ---- materiaux ----");
  std::map<u64, u64> mids;
  for (const auto& [id, material] : model.materials) {
    const u64 mid = mids.size() + 1;
    mids[id] = mid;
    d.line("$ {}", deck_name(material.name));
    d.line("MAT1,{},{},,{},{}", mid, d.real(material.e), d.real(material.nu), d.real(material.density));
  }
  const u64 rigid_mid = mids.size() + 1;
  if (any_rigid) {
    d.line("$ (rigide)");
    d.line("MAT1,{},{},,{},0.", rigid_mid, d.real(kRigidE), d.real(kRigidNu));
  }

  // Properties: one per (section, material) pair of the ordinary segments and
  // one per length of rigid-link element, numbered as first met.
  const auto element_length = [&](const MeshElement& element) {
    return norm(mesh.nodes[element.b] - mesh.nodes[element.a]);
  };
  d.line("$ ---- sections ----");
  const RigidTargets targets = any_rigid ? rigid_targets(model, mesh) : RigidTargets{};
  std::map<std::pair<u64, u64>, u64> pids;
  std::map<double, u64> rigid_pids;
  u64 property_count = 0;
  for (const MeshElement& element : mesh.elements) {
    const auto segment = model.segments.find(element.segment);
    if (segment == model.segments.end()) continue;
    const Segment& s = segment->second;
    if (s.rigid) {
      if (!rigid_bar(s)) continue;
      const double length = element_length(element);
      if (rigid_pids.count(length)) continue;
      const u64 pid = ++property_count;
      rigid_pids[length] = pid;
      d.line("$ (rigide)");
      bar_property(d, pid, rigid_mid, rigid_link_section(targets, length), false);
      continue;
    }
    if (!s.section || !s.material) continue;
    const std::pair<u64, u64> pair{*s.section, *s.material};
    if (pids.count(pair)) continue;
    const u64 pid = ++property_count;
    pids[pair] = pid;
    const auto section = model.sections.find(pair.first);
    if (section == model.sections.end()) continue;
    const auto mid = mids.find(pair.second);
    d.line("$ {}", deck_name(section->second.name));
    bar_property(d, pid, mid == mids.end() ? u64{1} : mid->second, section_properties(section->second.shape),
                 model.settings.shear_deformation);
  }

  d.line("$ ---- elements ----");
  std::vector<std::optional<u64>> eids(mesh.elements.size());
  {
    u64 count = 0;
    for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
      const MeshElement& element = mesh.elements[i];
      const auto segment = model.segments.find(element.segment);
      if (segment == model.segments.end()) continue;
      const Segment& s = segment->second;
      if (s.disabled) continue;
      u64 pid = 0;
      if (s.rigid) {
        const auto found = rigid_pids.find(element_length(element));
        if (found == rigid_pids.end()) continue;
        pid = found->second;
      } else {
        if (!s.section || !s.material) continue;
        const auto found = pids.find({*s.section, *s.material});
        if (found == pids.end()) continue;
        pid = found->second;
      }
      const Mat3 axes = beam_local_axes(mesh.nodes[element.a], mesh.nodes[element.b], s.orientation);
      const u64 eid = ++count;
      eids[i] = eid;
      d.line("CBAR,{},{},{},{},{},{},{}", eid, pid, element.a + 1, element.b + 1, d.real(axes(1, 0)),
             d.real(axes(1, 1)), d.real(axes(1, 2)));
    }
  }

  // One card per constrained component of a grid and case: support entries
  // on the same joint merge, a later value replacing an earlier one.
  d.line("$ ---- appuis ----");
  {
    u64 k = 0;
    for (const auto& [id, lc] : model.cases) {
      std::vector<std::pair<u64, std::array<std::optional<double>, 6>>> grids;
      std::map<u64, std::size_t> position;
      for (const Support& support : lc.supports) {
        const auto node = mesh.node_index.find(support.node);
        if (node == mesh.node_index.end()) continue;
        const auto [at, added] = position.try_emplace(node->second, grids.size());
        if (added) grids.push_back({node->second, {}});
        auto& components = grids[at->second].second;
        for (std::size_t c = 0; c < 6; ++c) {
          if (support.dof[c]) components[c] = support.dof[c];
        }
      }
      for (const auto& [node, components] : grids) {
        for (std::size_t c = 0; c < 6; ++c) {
          if (components[c]) d.line("SPC,{},{},{},{}", base + k, node + 1, c + 1, d.real(*components[c]));
        }
      }
      ++k;
    }
  }

  d.line("$ ---- chargements ----");
  std::vector<bool> has_load_set(case_count, false);
  const Vec3& g = model.settings.gravity;
  const double g2 = dot(g, g);
  const double g_norm = std::sqrt(g2);
  const Vec3 direction = g2 > 0 ? (1.0 / g_norm) * g : g;
  {
    u64 k = 0;
    for (const auto& [id, lc] : model.cases) {
      const u64 set = lc.self_weight ? 12 * base + k : 2 * base + k;
      bool written = false;
      for (const Load& load : lc.loads) {
        if (const auto* f = std::get_if<load::NodalForce>(&load)) {
          const auto node = mesh.node_index.find(f->node);
          if (node == mesh.node_index.end()) continue;
          d.line("FORCE,{},{},,1.,{},{},{}", set, node->second + 1, d.real(f->f[0]), d.real(f->f[1]), d.real(f->f[2]));
          written = true;
        } else if (const auto* m = std::get_if<load::NodalMoment>(&load)) {
          const auto node = mesh.node_index.find(m->node);
          if (node == mesh.node_index.end()) continue;
          d.line("MOMENT,{},{},,1.,{},{},{}", set, node->second + 1, d.real(m->m[0]), d.real(m->m[1]), d.real(m->m[2]));
          written = true;
        } else if (const auto* q = std::get_if<load::Distributed>(&load)) {
          const auto segment = model.segments.find(q->segment);
          if (segment == model.segments.end()) continue;
          const double length = segment_length(model, segment->second);
          if (length == 0.0) continue;
          // Divided as the analysis divides, so that both hold the same line load.
          const Vec3 w = {q->f[0] / length, q->f[1] / length, q->f[2] / length};
          const auto chain = mesh.segment_elements.find(q->segment);
          if (chain == mesh.segment_elements.end()) continue;
          static constexpr const char* kGlobal[3] = {"FX", "FY", "FZ"};
          static constexpr const char* kLocal[3] = {"FXE", "FYE", "FZE"};
          const char* const* types = q->frame == LoadFrame::Global ? kGlobal : kLocal;
          for (u64 e : chain->second) {
            if (e >= eids.size() || !eids[e]) continue;
            for (int c = 0; c < 3; ++c) {
              if (!(std::fabs(w[c]) >= 1e-15)) continue;
              const std::string wc = d.real(w[c]);
              d.line("PLOAD1,{},{},{},FR,0.,{},1.,{}", set, *eids[e], types[c], wc, wc);
              written = true;
            }
          }
        }
      }
      if (lc.self_weight) {
        d.line("GRAV,{},,{},{},{},{}", 3 * base + k, d.real(g_norm), d.real(direction[0]), d.real(direction[1]),
               d.real(direction[2]));
        if (written) {
          d.line("LOAD,{},1.,1.,{},1.,{}", 2 * base + k, 12 * base + k, 3 * base + k);
        } else {
          d.line("LOAD,{},1.,1.,{}", 2 * base + k, 3 * base + k);
        }
        has_load_set[k] = true;
      } else if (written) {
        has_load_set[k] = true;
      } else {
        d.line("$ cas « {} » sans chargement", deck_name(lc.name));
      }
      ++k;
    }
  }
  d.line("ENDDATA");

  Deck head;
  head.line("$ {} — exporté par Corvane 0.55.1", deck_title);
  head.line("$ Unités : mm, N, MPa, t/mm3 (masse volumique), mm/s2");
  head.line("SOL 101");
  head.line("CEND");
  head.line("TITLE = {}", deck_title);
  head.line("DISPLACEMENT(PLOT) = ALL");
  head.line("SPCFORCES(PLOT) = ALL");
  head.line("STRESS(PLOT) = ALL");
  {
    u64 k = 0;
    for (const auto& [id, lc] : model.cases) {
      head.line("SUBCASE {}", k + 1);
      head.line("  LABEL = {}", deck_name(lc.name));
      if (!lc.supports.empty()) head.line("  SPC = {}", base + k);
      // A load set that no card defines would be refused.
      if (has_load_set[k]) head.line("  LOAD = {}", 2 * base + k);
      if (!lc.deactivated.empty()) {
        out.deactivation_cases.push_back(lc.name);
        head.line(
            "$   ATTENTION : {} segment(s) désactivé(s) dans ce cas ne peuvent pas être retirés d'un subcase Nastran",
            lc.deactivated.size());
      }
      ++k;
    }
  }
  out.finite = d.finite() && head.finite();
  out.text = head.take() + d.take();
  return out;
}

}  // namespace corvane
