// The project-file writer: the exact layout, built in one growing buffer or
// handed over piece by piece.

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/numtext.h"
#include "core/project/json_text.h"
#include "core/project/project.h"

namespace corvane {

namespace {

// Pieces handed to a sink are about this size: little memory held.
constexpr std::size_t kTextPiece = std::size_t{64} << 10;

// Where a value sits in the document, kept as a chain of stack frames and
// turned into text ("cases.3.supports[0].dof[2]") only when a fault is found.
struct Where {
  // Kind decides how append() renders a frame: Root adds nothing, Key and Id are joined with a
  // dot, and Index is put in brackets.
  enum class Kind { Root, Key, Id, Index };
  // Each frame points to its caller's frame, so a Where and every Where built from it are valid
  // only while the frames below them still live.
  const Where* parent = nullptr;
  Kind kind = Kind::Root;
  std::string_view key;
  u64 n = 0;

  Where field(std::string_view k) const { return Where{this, Kind::Key, k, 0}; }
  Where id(u64 i) const { return Where{this, Kind::Id, {}, i}; }
  Where index(std::size_t i) const { return Where{this, Kind::Index, {}, i}; }

  // Recurses to the root first, so the outermost name comes first. For example, root → "cases" →
  // Id 3 → "supports" → Index 0 → "dof" → Index 2 gives "cases.3.supports[0].dof[2]". No dot is
  // added while out is still empty, so the text never begins with one.
  void append(std::string& out) const {
    if (parent) parent->append(out);
    switch (kind) {
      case Kind::Root: break;
      case Kind::Key:
      case Kind::Id:
        if (!out.empty()) out += '.';
        if (kind == Kind::Key) {
          out += key;
        } else {
          out += std::to_string(n);
        }
        break;
      case Kind::Index: out += fmt::format("[{}]", n); break;
    }
  }
};

// Builds indented JSON text by hand. level_ counts the containers now open, and each member starts
// on a new line indented by that depth.
class Writer {
 public:
  // Without a sink the whole text is kept in `out`; with one, `out` is
  // handed over whenever it has grown past a piece, between two members.
  explicit Writer(const TextSink* sink = nullptr) : sink_(sink) {}

  std::string out;
  // Only the first path is kept; later non-finite numbers leave it as it is.
  std::optional<std::string> non_finite;  // where the first non-finite number sits

  // Hands what is left over to the sink.
  void finish() {
    // Called once after write_model. Without a sink it does nothing, and the text stays in out.
    if (sink_ && !out.empty()) hand_over();
  }

  // Containers: open, then key()/item() before each member, then close.
  void open(char c) {
    out += c;
    ++level_;
  }
  // level_ drops first, so the closing bracket lines up with its parent. An empty container writes
  // no newline and stays as "[]" or "{}".
  void close(char c, bool empty) {
    --level_;
    if (!empty) newline();
    out += c;
  }
  void key(std::string_view k, bool first) {
    item(first);
    out += '"';
    out += k;  // record keys and identifiers need no escaping
    out += "\": ";
  }
  void item(bool first) {
    // The check comes before the comma, so text is handed over only at a member boundary, at any
    // depth. A piece can exceed kTextPiece by one leaf value at most.
    if (sink_ && out.size() >= kTextPiece) hand_over();
    if (!first) out += ',';
    newline();
  }

  void uint(u64 v) {
    // 24 bytes hold the 20 digits of the largest u64.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void boolean(bool v) { out += v ? "true" : "false"; }
  void null() { out += "null"; }

  // A number whose null would change the file's meaning: refused when not finite.
  void number(double v, const Where& at) {
    // A non-finite value is written as null so the text stays well-formed JSON. The recorded path
    // lets the caller refuse the result once writing ends.
    if (!std::isfinite(v)) {
      if (!non_finite) {
        std::string path;
        at.append(path);
        non_finite = std::move(path);
      }
      null();
      return;
    }
    append_file_number(out, v);
  }

  void string(std::string_view s) { append_json_string(out, s); }

 private:
  void newline() {
    out += '\n';
    // Two spaces per open container.
    out.append(static_cast<std::size_t>(2 * level_), ' ');
  }
  // After the sink said stop, the rest is dropped.
  void hand_over() {
    // Once the sink returns false, stopped_ stays true and later pieces are never offered. out is
    // cleared either way, so memory stays near one piece.
    if (!stopped_) stopped_ = !(*sink_)(out);
    out.clear();
  }
  const TextSink* sink_;
  bool stopped_ = false;
  int level_ = 0;
};

// Each element gets its own index frame, so a non-finite third component is reported as "...[2]".
template <std::size_t N>
void write_numbers(Writer& w, const std::array<double, N>& v, const Where& at) {
  w.open('[');
  for (std::size_t i = 0; i < N; ++i) {
    w.item(i == 0);
    w.number(v[i], at.index(i));
  }
  w.close(']', N == 0);
}

// The ids come out in the set's ascending order, as bare integers.
void write_ids(Writer& w, const std::set<u64>& ids) {
  w.open('[');
  bool first = true;
  for (u64 id : ids) {
    w.item(first);
    first = false;
    w.uint(id);
  }
  w.close(']', ids.empty());
}

// An empty optional becomes null.
template <class T>
void write_optional_id(Writer& w, const std::optional<T>& v) {
  if (v) {
    w.uint(*v);
  } else {
    w.null();
  }
}

// Records: each writes an object with its keys in declaration order, closed
// by close() once the last member is written. Nothing is written when the
// object goes: a writer that ran out of memory half-way is left as it is
// while the fault unwinds, instead of growing its buffer then.
class Fields {
 public:
  // The brace opens here, but close() must be called explicitly: the destructor writes nothing.
  Fields(Writer& w, Where at) : w_(w), at_(at) { w_.open('{'); }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;
  void close() { w_.close('}', first_); }
  // Starts the member `key` and returns where its value sits.
  Where operator()(std::string_view key) {
    w_.key(key, first_);
    first_ = false;
    return at_.field(key);
  }

 private:
  Writer& w_;
  Where at_;  // by value: callers may hand in a temporary
  bool first_ = true;
};

void write_node(Writer& w, const Node& n, const Where& at) {
  Fields f(w, at);
  write_numbers(w, n.pos, f("pos"));
  f.close();
}

void write_orientation(Writer& w, const BeamOrientation& o, const Where& at) {
  // Auto is written as the bare string "Auto". The other alternatives become an object with one
  // key that names them.
  if (std::holds_alternative<orientation::Auto>(o)) {
    w.string("Auto");
    return;
  }
  Fields f(w, at);
  if (const auto* roll = std::get_if<orientation::Roll>(&o)) {
    w.number(roll->angle, f("Roll"));
  } else {
    write_numbers(w, std::get<orientation::RefVector>(o).v, f("RefVector"));
  }
  f.close();
}

void write_segment(Writer& w, const Segment& s, const Where& at) {
  Fields f(w, at);
  // The returned path is discarded: integer ids cannot be non-finite.
  f("a");
  w.uint(s.a);
  f("b");
  w.uint(s.b);
  f("section");
  write_optional_id(w, s.section);
  f("material");
  write_optional_id(w, s.material);
  write_orientation(w, s.orientation, f("orientation"));
  f("subdivisions");
  w.uint(s.subdivisions);
  f("source");
  if (s.source) {
    w.string(*s.source);
  } else {
    w.null();
  }
  f("disabled");
  w.boolean(s.disabled);
  f("rigid");
  w.boolean(s.rigid);
  f.close();
}

void write_properties(Writer& w, const SectionProperties& p, const Where& at) {
  Fields f(w, at);
  w.number(p.a, f("a"));
  w.number(p.iy, f("iy"));
  w.number(p.iz, f("iz"));
  w.number(p.j, f("j"));
  w.number(p.asy, f("asy"));
  w.number(p.asz, f("asz"));
  w.number(p.wy, f("wy"));
  w.number(p.wz, f("wz"));
  w.number(p.wt, f("wt"));
  // The path is kept so each pair reports as "stress_points[i][j]".
  const Where points = f("stress_points");
  w.open('[');
  for (std::size_t i = 0; i < p.stress_points.size(); ++i) {
    w.item(i == 0);
    // Each pair is copied into a 2-element array so it goes through the same per-index non-finite
    // check.
    write_numbers(w, std::array<double, 2>{p.stress_points[i].first, p.stress_points[i].second}, points.index(i));
  }
  w.close(']', p.stress_points.empty());
  f("circular");
  w.boolean(p.circular);
  f.close();
}

void write_shape(Writer& w, const SectionShape& shape, const Where& at) {
  // The result is an object with one key naming the alternative, holding an object of its fields.
  // For example, {"RoundTube": {"d": …, "t": …}}.
  Fields outer(w, at);
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, shape::RoundTube>) {
          Fields f(w, outer("RoundTube"));
          w.number(s.d, f("d"));
          w.number(s.t, f("t"));
          f.close();
        } else if constexpr (std::is_same_v<S, shape::RoundBar>) {
          Fields f(w, outer("RoundBar"));
          w.number(s.d, f("d"));
          f.close();
        } else if constexpr (std::is_same_v<S, shape::RectTube>) {
          Fields f(w, outer("RectTube"));
          w.number(s.h, f("h"));
          w.number(s.b, f("b"));
          w.number(s.t, f("t"));
          f.close();
        } else if constexpr (std::is_same_v<S, shape::RectBar>) {
          Fields f(w, outer("RectBar"));
          w.number(s.h, f("h"));
          w.number(s.b, f("b"));
          f.close();
        } else if constexpr (std::is_same_v<S, shape::IBeam>) {
          Fields f(w, outer("IBeam"));
          w.number(s.h, f("h"));
          w.number(s.b, f("b"));
          w.number(s.tw, f("tw"));
          w.number(s.tf, f("tf"));
          f.close();
        } else {
          // Every alternative not matched above is written under "Custom" through its props
          // member.
          Fields f(w, outer("Custom"));
          write_properties(w, s.props, f("props"));
          f.close();
        }
      },
      shape);
  outer.close();
}

void write_section(Writer& w, const Section& s, const Where& at) {
  Fields f(w, at);
  f("name");
  w.string(s.name);
  write_shape(w, s.shape, f("shape"));
  f("color");
  if (s.color) {
    // Exactly three components are written as integers, so the array is never empty and close gets
    // false.
    w.open('[');
    for (std::size_t i = 0; i < 3; ++i) {
      w.item(i == 0);
      w.uint((*s.color)[i]);
    }
    w.close(']', false);
  } else {
    w.null();
  }
  f("material");
  write_optional_id(w, s.material);
  f.close();
}

void write_material(Writer& w, const Material& m, const Where& at) {
  Fields f(w, at);
  f("name");
  w.string(m.name);
  w.number(m.e, f("e"));
  w.number(m.nu, f("nu"));
  w.number(m.density, f("density"));
  w.number(m.fy, f("fy"));
  f.close();
}

void write_support(Writer& w, const Support& s, const Where& at) {
  Fields f(w, at);
  f("node");
  w.uint(s.node);
  const Where dof = f("dof");
  w.open('[');
  for (std::size_t i = 0; i < s.dof.size(); ++i) {
    w.item(i == 0);
    // null means "free": a prescribed value that is not finite must not turn into it.
    if (s.dof[i]) {
      w.number(*s.dof[i], dof.index(i));
    } else {
      w.null();
    }
  }
  w.close(']', false);
  f.close();
}

void write_load(Writer& w, const Load& load, const Where& at) {
  Fields outer(w, at);
  std::visit(
      [&](const auto& l) {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, load::NodalForce>) {
          Fields f(w, outer("NodalForce"));
          f("node");
          w.uint(l.node);
          write_numbers(w, l.f, f("f"));
          f.close();
        } else if constexpr (std::is_same_v<L, load::NodalMoment>) {
          Fields f(w, outer("NodalMoment"));
          f("node");
          w.uint(l.node);
          write_numbers(w, l.m, f("m"));
          f.close();
        } else {
          Fields f(w, outer("Distributed"));
          f("segment");
          w.uint(l.segment);
          write_numbers(w, l.f, f("f"));
          f("frame");
          // Any frame value other than Global is written as "Local".
          w.string(l.frame == LoadFrame::Global ? "Global" : "Local");
          f.close();
        }
      },
      load);
  outer.close();
}

template <class T, class F>
void write_list(Writer& w, const std::vector<T>& list, const Where& at, F&& write_one) {
  w.open('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    w.item(i == 0);
    write_one(w, list[i], at.index(i));
  }
  w.close(']', list.empty());
}

void write_case(Writer& w, const LoadCase& c, const Where& at) {
  Fields f(w, at);
  f("name");
  w.string(c.name);
  // A function is passed as write_one; its path comes from the "supports" key.
  write_list(w, c.supports, f("supports"), write_support);
  write_list(w, c.loads, f("loads"), write_load);
  f("self_weight");
  w.boolean(c.self_weight);
  f("deactivated");
  write_ids(w, c.deactivated);
  f("enabled");
  w.boolean(c.enabled);
  f.close();
}

void write_sensor(Writer& w, const Sensor& s, const Where& at) {
  Fields f(w, at);
  f("name");
  w.string(s.name);
  f("node");
  w.uint(s.node);
  f.close();
}

void write_configuration(Writer& w, const Configuration& c, const Where& at) {
  Fields f(w, at);
  f("name");
  w.string(c.name);
  f("deactivated");
  write_ids(w, c.deactivated);
  f.close();
}

void write_settings(Writer& w, const ModelSettings& s, const Where& at) {
  Fields f(w, at);
  w.number(s.weld_tolerance, f("weld_tolerance"));
  w.number(s.arc_sagitta, f("arc_sagitta"));
  f("default_subdivisions");
  w.uint(s.default_subdivisions);
  f("mesh_size");
  // Optional: none and a value that is not finite are both written null.
  if (s.mesh_size && std::isfinite(*s.mesh_size)) {
    // The value goes straight into w.out, past number(), so a missing or non-finite mesh size
    // never sets non_finite.
    append_file_number(w.out, *s.mesh_size);
  } else {
    w.null();
  }
  f("shear_deformation");
  w.boolean(s.shear_deformation);
  write_numbers(w, s.gravity, f("gravity"));
  f("default_material");
  write_optional_id(w, s.default_material);
  f.close();
}

// Ids become object keys as decimal text, in the map's ascending order. Each value's path uses an
// Id frame, so a node reports as "nodes.7.pos[1]".
template <class T, class F>
void write_map(Writer& w, const std::map<u64, T>& map, const Where& at, F&& write_one) {
  w.open('{');
  bool first = true;
  char buf[24];
  for (const auto& [id, value] : map) {
    const auto r = std::to_chars(buf, buf + sizeof buf, id);
    // buf is reused on every pass. key() copies the text into out before the next to_chars
    // overwrites it.
    w.key(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), first);
    first = false;
    write_one(w, value, at.id(id));
  }
  w.close('}', map.empty());
}

void write_model(Writer& w, const Model& m) {
  // A Root frame adds nothing, so every path starts with a top-level key such as "nodes".
  const Where root;
  {
    Fields f(w, root);
    f("format_version");
    w.uint(m.format_version);
    f("next_id");
    w.uint(m.next_id);
    write_map(w, m.nodes, f("nodes"), write_node);
    write_map(w, m.segments, f("segments"), write_segment);
    write_map(w, m.sections, f("sections"), write_section);
    write_map(w, m.materials, f("materials"), write_material);
    write_map(w, m.cases, f("cases"), write_case);
    write_list(w, m.sensors, f("sensors"), write_sensor);
    write_list(w, m.configurations, f("configurations"), write_configuration);
    write_settings(w, m.settings, f("settings"));
    f("revision");
    w.uint(m.revision);
    f.close();
  }
}

// The message is user-facing text (in French) that carries the path of the first non-finite value.
JsonError non_finite_error(const std::string& where) {
  return JsonError{fmt::format("Valeur non finie dans le modèle ({}) — projet non enregistré", where)};
}

}  // namespace

Result<std::string, JsonError> serialize_model(const Model& m) {
  Writer w;
  // This is only a capacity hint. For example, 100 nodes and 50 segments reserve 1024 + 9600 +
  // 12800 = 23424 bytes.
  w.out.reserve(1024 + 96 * m.nodes.size() + 256 * m.segments.size());
  write_model(w, m);
  // The whole text is dropped, so the caller never receives a file with null in a number's place.
  if (w.non_finite) return fail(non_finite_error(*w.non_finite));
  return std::move(w.out);
}

Result<void, JsonError> serialize_model(const Model& m, const TextSink& sink) {
  Writer w(&sink);
  // One piece plus slack, because out is handed over only after it has passed kTextPiece.
  w.out.reserve(kTextPiece + 4096);
  write_model(w, m);
  // Any text still left is handed over here. The non-finite check below runs only after the sink
  // has been offered every piece, nulls included.
  w.finish();
  if (w.non_finite) return fail(non_finite_error(*w.non_finite));
  return {};
}

}  // namespace corvane
