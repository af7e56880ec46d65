#include "io/nastran_export.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/sections.h"
#include "core/solver/beam.h"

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

 private:
  std::string text_;
};

std::string r(double x) { return format_nastran_real(x); }

}  // namespace

std::string format_nastran_real(double x) {
  if (x == 0.0) return "0.";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  const double magnitude = std::fabs(x);
  if (magnitude >= 1e-4 && magnitude < 1e8) {
    std::string s = fmt::format("{:.6f}", x);
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
  }
  // "d.ddddddE±XX" with the exponent rewritten in plain decimal.
  const std::string s = fmt::format("{:.6E}", x);
  const std::size_t e = s.find('E');
  const char* p = s.data() + e + 1;
  const char* end = s.data() + s.size();
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);
  return fmt::format("{}E{}", s.substr(0, e), negative ? -exponent : exponent);
}

NastranExport write_nastran(const Model& model, const Mesh& mesh, const std::string& title) {
  NastranExport out;
  Deck d;
  const std::string deck_title = deck_name(title);
  const u64 base = set_base(model.cases.size());

  d.line("$ {} — exporté par Corvane 0.55.1", deck_title);
  d.line("$ Unités : mm, N, MPa, t/mm3 (masse volumique), mm/s2");
  d.line("SOL 101");
  d.line("CEND");
  d.line("TITLE = {}", deck_title);
  d.line("DISPLACEMENT(PLOT) = ALL");
  d.line("SPCFORCES(PLOT) = ALL");
  d.line("STRESS(PLOT) = ALL");
  {
    u64 k = 0;
    for (const auto& [id, lc] : model.cases) {
      d.line("SUBCASE {}", k + 1);
      d.line("  LABEL = {}", deck_name(lc.name));
      if (!lc.supports.empty()) d.line("  SPC = {}", base + k);
      d.line("  LOAD = {}", 2 * base + k);
      if (!lc.deactivated.empty()) {
        out.deactivation_cases.push_back(lc.name);
        d.line("$   ATTENTION : {} segment(s) désactivé(s) dans ce cas ne peuvent pas être retirés d'un subcase Nastran",
               lc.deactivated.size());
      }
      ++k;
    }
  }

  d.line("BEGIN BULK");
  d.line("PARAM,POST,-1");
  d.line("PARAM,AUTOSPC,YES");

  d.line("$ ---- noeuds ----");
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const Vec3& p = mesh.nodes[i];
    d.line("GRID,{},,{},{},{}", i + 1, r(p[0]), r(p[1]), r(p[2]));
  }

  d.line("$ ---- materiaux ----");
  std::map<u64, u64> mids;
  for (const auto& [id, material] : model.materials) {
    const u64 mid = mids.size() + 1;
    mids[id] = mid;
    d.line("$ {}", deck_name(material.name));
    d.line("MAT1,{},{},,{},{}", mid, r(material.e), r(material.nu), r(material.density));
  }

  d.line("$ ---- sections ----");
  std::map<std::pair<u64, u64>, u64> pids;
  for (const MeshElement& element : mesh.elements) {
    const auto segment = model.segments.find(element.segment);
    if (segment == model.segments.end() || !segment->second.section || !segment->second.material) continue;
    const std::pair<u64, u64> pair{*segment->second.section, *segment->second.material};
    if (pids.count(pair)) continue;
    const u64 pid = pids.size() + 1;
    pids[pair] = pid;
    const auto section = model.sections.find(pair.first);
    if (section == model.sections.end()) continue;
    const auto mid = mids.find(pair.second);
    const SectionProperties p = section_properties(section->second.shape);
    d.line("$ {}", deck_name(section->second.name));
    d.line("PBAR,{},{},{},{},{},{}", pid, mid == mids.end() ? u64{1} : mid->second, r(p.a), r(p.iz), r(p.iy), r(p.j));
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
      if (s.disabled || !s.section || !s.material) continue;
      const auto pid = pids.find({*s.section, *s.material});
      if (pid == pids.end()) continue;
      const Mat3 axes = beam_local_axes(mesh.nodes[element.a], mesh.nodes[element.b], s.orientation);
      const u64 eid = ++count;
      eids[i] = eid;
      d.line("CBAR,{},{},{},{},{},{},{}", eid, pid->second, element.a + 1, element.b + 1, r(axes(1, 0)),
             r(axes(1, 1)), r(axes(1, 2)));
    }
  }

  d.line("$ ---- appuis ----");
  {
    u64 k = 0;
    for (const auto& [id, lc] : model.cases) {
      for (const Support& support : lc.supports) {
        const auto node = mesh.node_index.find(support.node);
        if (node == mesh.node_index.end()) continue;
        for (std::size_t c = 0; c < 6; ++c) {
          if (support.dof[c]) d.line("SPC,{},{},{},{}", base + k, node->second + 1, c + 1, r(*support.dof[c]));
        }
      }
      ++k;
    }
  }

  d.line("$ ---- chargements ----");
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
          d.line("FORCE,{},{},,1.,{},{},{}", set, node->second + 1, r(f->f[0]), r(f->f[1]), r(f->f[2]));
          written = true;
        } else if (const auto* m = std::get_if<load::NodalMoment>(&load)) {
          const auto node = mesh.node_index.find(m->node);
          if (node == mesh.node_index.end()) continue;
          d.line("MOMENT,{},{},,1.,{},{},{}", set, node->second + 1, r(m->m[0]), r(m->m[1]), r(m->m[2]));
          written = true;
        } else if (const auto* q = std::get_if<load::Distributed>(&load)) {
          const auto segment = model.segments.find(q->segment);
          if (segment == model.segments.end()) continue;
          const double length = segment_length(model, segment->second);
          if (length == 0.0) continue;
          const Vec3 w = (1.0 / length) * q->f;
          const auto chain = mesh.segment_elements.find(q->segment);
          if (chain == mesh.segment_elements.end()) continue;
          static constexpr const char* kGlobal[3] = {"FX", "FY", "FZ"};
          static constexpr const char* kLocal[3] = {"FXE", "FYE", "FZE"};
          const char* const* types = q->frame == LoadFrame::Global ? kGlobal : kLocal;
          for (u64 e : chain->second) {
            if (e >= eids.size() || !eids[e]) continue;
            for (int c = 0; c < 3; ++c) {
              if (!(std::fabs(w[c]) >= 1e-15)) continue;
              const std::string wc = r(w[c]);
              d.line("PLOAD1,{},{},{},FR,0.,{},1.,{}", set, *eids[e], types[c], wc, wc);
              written = true;
            }
          }
        }
      }
      if (lc.self_weight) {
        d.line("GRAV,{},,{},{},{},{}", 3 * base + k, r(g_norm), r(direction[0]), r(direction[1]), r(direction[2]));
        if (written) {
          d.line("LOAD,{},1.,1.,{},1.,{}", 2 * base + k, 12 * base + k, 3 * base + k);
        } else {
          d.line("LOAD,{},1.,1.,{}", 2 * base + k, 3 * base + k);
        }
      } else if (!written) {
        d.line("$ cas « {} » sans chargement", deck_name(lc.name));
      }
      ++k;
    }
  }

  d.line("ENDDATA");
  out.text = d.take();
  return out;
}

}  // namespace corvane
