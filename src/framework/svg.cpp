/*
 * Parses a small SVG subset into shapes made of line and cubic subpaths, and rasterizes those
 * shapes into an RGBA image. XmlReader splits the text into one root element and its empty child
 * elements, with no text content allowed. read_shape turns each child into an SvgShape: path data
 * goes through parse_svg_path, and circles, ellipses, rects, lines and polylines go through
 * PathBuilder. parse_svg collects the shapes and the view box. rasterize_svg flattens every
 * subpath into pixel-space polylines, computes fill coverage by the non-zero winding rule and
 * stroke coverage from the distance to the centre line, and composites them premultiplied, fill
 * before stroke. Unsupported elements, attributes, colours, and non-round caps or joins on a
 * visible stroke are reported as French error messages rather than skipped.
 */
#include "framework/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

namespace corvane::ui {

namespace {

using Error = std::string;

constexpr Color32 WHITE{255, 255, 255, 255};

// Only these four ASCII characters count as white space. Any other character, such as a form feed,
// ends a separator run.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string quoted(std::string_view s) { return "« " + std::string(s) + " »"; }

// ------------------------------------------------------------------ numbers

// Scans one number of the SVG grammar at s[i] (sign, digits, fraction,
// exponent), so that packed forms such as "1.5.5" or "4-4" split correctly.
bool scan_number(std::string_view s, std::size_t& i, double& out) {
  // begin is kept so that a leading '+' can be dropped before the text is handed to from_chars.
  const std::size_t begin = i;
  std::size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  const std::size_t digits_begin = j;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  bool any = j > digits_begin;
  // A fraction may stand with or without integer digits, so "5." and ".5" both scan. A second '.'
  // ends the number, which is how "1.5.5" reads as 1.5 then .5.
  if (j < s.size() && s[j] == '.') {
    const std::size_t frac = ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    any = any || j > frac;
  }
  // A lone sign or a lone '.' is not a number, and i is left untouched.
  if (!any) return false;
  // The exponent is taken only when digits follow it. In "3em" the scan stops before the 'e' and
  // yields 3.
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    const std::size_t exp_digits = k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k > exp_digits) j = k;
  }
  // from_chars takes no leading '+'.
  const std::size_t from = s[begin] == '+' ? begin + 1 : begin;
  // The range passed to from_chars is exactly the text scanned above, so it must consume all of
  // it.
  const auto [end, ec] = std::from_chars(s.data() + from, s.data() + j, out);
  // Values that overflow, such as "1e999", are rejected: from_chars reports out of range, and the
  // isfinite check catches any non-finite result.
  if (ec != std::errc() || end != s.data() + j || !std::isfinite(out)) return false;
  // The cursor moves only on success. A failing caller can therefore quote the text starting at
  // the bad token in its error message.
  i = j;
  return true;
}

// Consumes white space, then at most one comma with white space after it. In "1,,2" the second
// comma stays, and the next number scan fails on it.
void skip_separators(std::string_view s, std::size_t& i) {
  while (i < s.size() && is_space(s[i])) ++i;
  if (i < s.size() && s[i] == ',') {
    ++i;
    while (i < s.size() && is_space(s[i])) ++i;
  }
}

// A whole attribute value that must be one number, optionally in "px".
std::optional<double> number_value(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && is_space(v[i])) ++i;
  double x = 0;
  if (!scan_number(v, i, x)) return std::nullopt;
  // The unit must follow the digits directly: "12px" gives 12, while "12 px" and "50%" fail at the
  // end-of-input check.
  if (v.substr(i).starts_with("px")) i += 2;
  while (i < v.size() && is_space(v[i])) ++i;
  if (i != v.size()) return std::nullopt;
  return x;
}

// A list of numbers separated by spaces and/or commas.
std::optional<std::vector<double>> number_list(std::string_view v) {
  // Empty or all-blank input gives an empty list, not a failure. A trailing comma is accepted,
  // because skip_separators eats it and the loop then ends.
  std::vector<double> out;
  std::size_t i = 0;
  while (i < v.size() && is_space(v[i])) ++i;
  while (i < v.size()) {
    double x = 0;
    if (!scan_number(v, i, x)) return std::nullopt;
    out.push_back(x);
    skip_separators(v, i);
  }
  return out;
}

// ------------------------------------------------------------------ paths

class PathBuilder {
 public:
  // Completed subpaths, each holding at least one segment.
  std::vector<SvgSubpath> subpaths;

  // Any subpath in progress is finished first. The new subpath starts with no segments, so a move
  // followed by another move leaves nothing behind.
  void move_to(SvgPoint p) {
    finish();
    current_ = {p, {}, false};
    open_ = true;
    start_ = pen_ = p;
  }
  void line_to(SvgPoint p) {
    ensure_open();
    current_.segments.push_back({false, {}, {}, p});
    pen_ = p;
  }
  void cubic_to(SvgPoint c1, SvgPoint c2, SvgPoint p) {
    ensure_open();
    current_.segments.push_back({true, c1, c2, p});
    pen_ = p;
  }
  // Does nothing when no subpath is open, so "ZZ" closes once. Afterwards the pen returns to the
  // subpath's start, which later relative commands measure from.
  void close() {
    if (!open_) return;
    current_.closed = true;
    finish();
    pen_ = start_;
  }
  // Elliptical arc from the pen to p, as the SVG arc parameters describe it.
  void arc_to(double rx, double ry, double rotation_deg, bool large, bool sweep, SvgPoint p);
  SvgPoint pen() const { return pen_; }
  // Finishes the last subpath, so a trailing open subpath is kept without being marked closed.
  std::vector<SvgSubpath> take() {
    finish();
    return std::move(subpaths);
  }

 private:
  void ensure_open() {
    // A drawing command after a close starts a new subpath at the pen.
    if (!open_) {
      current_ = {pen_, {}, false};
      start_ = pen_;
      open_ = true;
    }
  }
  void finish() {
    // A subpath holding nothing but its move draws nothing.
    if (open_ && !current_.segments.empty()) subpaths.push_back(std::move(current_));
    current_ = {};
    open_ = false;
  }
  // The subpath being built; it is valid only while open_ is set.
  SvgSubpath current_;
  bool open_ = false;
  // start_ is where the current subpath began and where close() puts the pen back. pen_ is the end
  // of the last command.
  SvgPoint start_, pen_;
};

// Converts the end-point form into a centre and angles. Half the chord is rotated into the
// ellipse's own frame, the radii are corrected, the centre is solved for, and the sweep is split
// into cubic pieces.
void PathBuilder::arc_to(double rx, double ry, double rotation_deg, bool large, bool sweep, SvgPoint p) {
  const SvgPoint p0 = pen_;
  if (p0 == p) return;  // identical end points: the arc is omitted
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // A zero radius after taking absolute values degenerates to a straight line to p.
  if (rx == 0 || ry == 0) {
    line_to(p);
    return;
  }
  const double phi = rotation_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  // (x1, y1) is the midpoint of p0 relative to the chord's middle, rotated by −phi. The ellipse
  // axes then line up with the coordinate axes.
  const double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  // Radii too small to reach the end point are scaled up just enough.
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  // Example: rx = ry = 1 from (0,0) to (4,0) gives x1 = −2 and lambda = 4. Both radii are scaled
  // by k = 2, so the arc becomes a half circle of radius 2.
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After the radii are scaled up, num can come out slightly negative through rounding, so the
  // ratio is clamped to 0. A zero den puts the centre at the chord's middle.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Of the two possible centres, this sign picks the one that gives the requested large-arc and
  // sweep combination.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (p0.x + p.x) / 2;
  const double cy = sp * cx1 + cp * cy1 + (p0.y + p.y) / 2;
  // The start and end angles are measured on the unit circle, after the radii are divided out.
  const double theta1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double dtheta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - theta1;
  // A set sweep flag means increasing angle. dtheta is forced into (0, 2π) for a set flag and into
  // (−2π, 0) for a clear one.
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;

  // Pieces of at most a quarter turn, each one cubic.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = dtheta / n;
  // Handle length for a cubic approximating a unit-circle arc of angle step. The controls sit this
  // far along the tangents at each end.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  // Maps a point of the unit circle onto the ellipse: scaled by the radii, rotated by phi, moved
  // to the centre.
  auto map = [&](double ux, double uy) {
    return SvgPoint{cx + rx * ux * cp - ry * uy * sp, cy + rx * ux * sp + ry * uy * cp};
  };
  double a = theta1;
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const SvgPoint c1 = map(ca - k * sa, sa + k * ca);
    const SvgPoint c2 = map(cb + k * sb, sb - k * cb);
    // The last piece ends on p itself, not on the computed point, so rounding leaves no gap before
    // the next command.
    cubic_to(c1, c2, i == n - 1 ? p : map(cb, sb));
    a = b;
  }
}

// Parameters each command takes.
int parameter_count(char c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'T': case 't': return 2;
    case 'H': case 'h': case 'V': case 'v': return 1;
    case 'C': case 'c': return 6;
    case 'S': case 's': case 'Q': case 'q': return 4;
    case 'A': case 'a': return 7;
    case 'Z': case 'z': return 0;
    default: return -1;
  }
}

// An arc flag: a single '0' or '1', which needs no separator after it.
bool scan_flag(std::string_view s, std::size_t& i, double& out) {
  // The flag consumes exactly one character, so "11" reads as two flags.
  if (i < s.size() && (s[i] == '0' || s[i] == '1')) {
    out = s[i] == '1';
    ++i;
    return true;
  }
  return false;
}

}  // namespace

// Each pass reads either a command letter and its parameters, or one more parameter set for the
// current command. Relative commands are resolved against the builder's pen before each call.
Result<std::vector<SvgSubpath>, std::string> parse_svg_path(std::string_view d) {
  PathBuilder path;
  std::size_t i = 0;
  // The current command, 0 until the first letter is read.
  char command = 0;
  char previous = 0;     // the command of the previous segment
  SvgPoint last_control;  // second control point of the previous C/S or control of Q/T
  bool first = true;
  while (true) {
    while (i < d.size() && is_space(d[i])) ++i;
    if (i >= d.size()) break;
    const char c = d[i];
    if (parameter_count(c) >= 0) {
      command = c;
      ++i;
    } else if (command == 0 || command == 'Z' || command == 'z') {
      return fail("SVG : données de tracé invalides près de " + quoted(d.substr(i, 12)));
    }
    // (otherwise: the previous command repeats with new parameters)
    if (first && command != 'M' && command != 'm') return fail(std::string("SVG : un tracé doit commencer par M"));
    first = false;

    const int count = parameter_count(command);
    // Sized for the arc, the command with the most parameters.
    double v[7] = {};
    for (int k = 0; k < count; ++k) {
      skip_separators(d, i);
      // Parameters 3 and 4 of an arc are its large-arc and sweep flags, which use the
      // one-character flag grammar.
      const bool is_flag = (command == 'A' || command == 'a') && (k == 3 || k == 4);
      const bool ok = is_flag ? scan_flag(d, i, v[k]) : scan_number(d, i, v[k]);
      if (!ok) return fail("SVG : nombre attendu dans le tracé près de " + quoted(d.substr(i, 12)));
    }
    // A separator after the last parameter is allowed, so "L1 2,3 4" draws two lines.
    skip_separators(d, i);

    const SvgPoint pen = path.pen();
    // Lowercase letters are relative: their coordinates are offsets from the pen at the start of
    // this command.
    const bool rel = command >= 'a' && command <= 'z';
    const double ox = rel ? pen.x : 0, oy = rel ? pen.y : 0;
    const char upper = static_cast<char>(rel ? command - ('a' - 'A') : command);
    switch (upper) {
      case 'M':
        path.move_to({ox + v[0], oy + v[1]});
        // Further pairs after a move are lines.
        command = rel ? 'l' : 'L';
        break;
      case 'L': path.line_to({ox + v[0], oy + v[1]}); break;
      // H and V keep the other coordinate of the pen, whether absolute or relative.
      case 'H': path.line_to({ox + v[0], pen.y}); break;
      case 'V': path.line_to({pen.x, oy + v[0]}); break;
      case 'C': {
        const SvgPoint c2{ox + v[2], oy + v[3]};
        path.cubic_to({ox + v[0], oy + v[1]}, c2, {ox + v[4], oy + v[5]});
        // Remembers the second control point so that a following S can mirror it.
        last_control = c2;
        break;
      }
      case 'S': {
        // Smoothing applies only right after a C or an S; otherwise the first control point is the
        // pen. Example: pen (10,0) with last control (8,2) gives a first control point of (12,−2).
        const bool smooth = previous == 'C' || previous == 'S';
        const SvgPoint c1 = smooth ? SvgPoint{2 * pen.x - last_control.x, 2 * pen.y - last_control.y} : pen;
        const SvgPoint c2{ox + v[0], oy + v[1]};
        path.cubic_to(c1, c2, {ox + v[2], oy + v[3]});
        last_control = c2;
        break;
      }
      case 'Q':
      case 'T': {
        SvgPoint q;
        SvgPoint end;
        if (upper == 'Q') {
          q = {ox + v[0], oy + v[1]};
          end = {ox + v[2], oy + v[3]};
        } else {
          // T reflects the previous Q or T control point the same way. After any other command,
          // the control point collapses onto the pen and the curve is straight.
          const bool smooth = previous == 'Q' || previous == 'T';
          q = smooth ? SvgPoint{2 * pen.x - last_control.x, 2 * pen.y - last_control.y} : pen;
          end = {ox + v[0], oy + v[1]};
        }
        // The same curve as a cubic.
        path.cubic_to({pen.x + 2.0 / 3.0 * (q.x - pen.x), pen.y + 2.0 / 3.0 * (q.y - pen.y)},
                      {end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y)}, end);
        // last_control is shared by cubics and quadratics. The check on previous keeps a T from
        // mirroring a C control, and an S from mirroring a Q control.
        last_control = q;
        break;
      }
      case 'A':
        path.arc_to(v[0], v[1], v[2], v[3] != 0, v[4] != 0, {ox + v[5], oy + v[6]});
        break;
      case 'Z': path.close(); break;
    }
    // previous holds the uppercase command. After a move it is 'M', so an S or T that follows
    // starts from the pen, even though later pairs are read as lines.
    previous = upper;
  }
  return path.take();
}

namespace {

// ------------------------------------------------------------------ shapes

void ellipse_path(PathBuilder& path, double cx, double cy, double rx, double ry) {
  path.move_to({cx + rx, cy});
  path.arc_to(rx, ry, 0, false, true, {cx, cy + ry});
  path.arc_to(rx, ry, 0, false, true, {cx - rx, cy});
  path.arc_to(rx, ry, 0, false, true, {cx, cy - ry});
  path.arc_to(rx, ry, 0, false, true, {cx + rx, cy});
  path.close();
}

// Either radius at or below zero gives a sharp rectangle. Otherwise the outline runs from just
// after the top-left corner, alternating straight sides with quarter-arc corners. A radius of half
// the side leaves zero-length lines, which are still added as segments.
void rect_path(PathBuilder& path, double x, double y, double w, double h, double rx, double ry) {
  if (rx <= 0 || ry <= 0) {
    path.move_to({x, y});
    path.line_to({x + w, y});
    path.line_to({x + w, y + h});
    path.line_to({x, y + h});
    path.close();
    return;
  }
  path.move_to({x + rx, y});
  path.line_to({x + w - rx, y});
  path.arc_to(rx, ry, 0, false, true, {x + w, y + ry});
  path.line_to({x + w, y + h - ry});
  path.arc_to(rx, ry, 0, false, true, {x + w - rx, y + h});
  path.line_to({x + rx, y + h});
  path.arc_to(rx, ry, 0, false, true, {x, y + h - ry});
  path.line_to({x, y + ry});
  path.arc_to(rx, ry, 0, false, true, {x + rx, y});
  path.close();
}

// ------------------------------------------------------------------ XML

struct Attribute {
  // Both views point into the text given to XmlReader, so attributes must not outlive that text.
  // parse_svg uses them only within its own call.
  std::string_view name, value;
};

struct Element {
  std::string_view name;
  std::vector<Attribute> attributes;
};

// Presentation attributes an element sets; unset ones inherit the root's.
struct Presentation {
  std::optional<std::string_view> fill, stroke, stroke_width, linecap, linejoin;
};

// A nullopt result means either "none" or an error. Callers must check error to tell them apart,
// since only an unsupported value sets it.
std::optional<Color32> parse_paint(std::string_view v, Result<bool, Error>& error) {
  while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
  if (v == "none") return std::nullopt;
  // The icons are drawn white and tinted when painted.
  if (v == "currentColor" || v == "white") return WHITE;
  if (v == "black") return Color32{0, 0, 0, 255};
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (v.size() == 7 && v[0] == '#') {
    int d[6];
    for (int k = 0; k < 6; ++k) d[k] = hex(v[1 + k]);
    if (std::all_of(d, d + 6, [](int x) { return x >= 0; })) {
      // Two hex digits per channel: "#1a2b3c" gives 26, 43, 60, fully opaque.
      return Color32{static_cast<std::uint8_t>(d[0] * 16 + d[1]), static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                     static_cast<std::uint8_t>(d[4] * 16 + d[5]), 255};
    }
  }
  if (v.size() == 4 && v[0] == '#') {
    int d[3];
    for (int k = 0; k < 3; ++k) d[k] = hex(v[1 + k]);
    if (std::all_of(d, d + 3, [](int x) { return x >= 0; })) {
      // Multiplying by 17 repeats the digit: "#f80" gives 255, 136, 0.
      return Color32{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                     static_cast<std::uint8_t>(d[2] * 17), 255};
    }
  }
  error = fail("SVG : couleur non prise en charge " + quoted(v));
  return std::nullopt;
}

// Returns false for any other name, letting the caller test it against the geometry attributes. A
// matching name overwrites what p held, which is how an element's value replaces the root's.
bool is_presentation(std::string_view name, Presentation& p, std::string_view value) {
  if (name == "fill") p.fill = value;
  else if (name == "stroke") p.stroke = value;
  else if (name == "stroke-width") p.stroke_width = value;
  else if (name == "stroke-linecap") p.linecap = value;
  else if (name == "stroke-linejoin") p.linejoin = value;
  else return false;
  return true;
}

// A single forward pass over the text, with i_ as the cursor.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : s_(text) {}

  // Reads the whole text: the root element and its children, which must be
  // empty elements. Comments and a prolog are skipped.
  Result<bool, Error> read(Element& root, std::vector<Element>& children) {
    // depth is 0 outside the root, 1 inside the root, and 2 inside a child that has a separate
    // closing tag.
    int depth = 0;
    bool root_seen = false, root_closed = false;
    while (true) {
      // This step reports stray text through error_ instead of a return value, so the error is
      // checked right after.
      skip_text_or_fail();
      if (!error_.empty()) return fail(error_);
      if (i_ >= s_.size()) break;
      if (s_.substr(i_).starts_with("<!--")) {
        const auto end = s_.find("-->", i_ + 4);
        if (end == std::string_view::npos) return fail(std::string("SVG : commentaire non terminé"));
        i_ = end + 3;
        continue;
      }
      if (s_.substr(i_).starts_with("<?")) {
        const auto end = s_.find("?>", i_ + 2);
        if (end == std::string_view::npos) return fail(std::string("SVG : déclaration non terminée"));
        i_ = end + 2;
        continue;
      }
      // Any other declaration, such as a document type or a CDATA section, is rejected.
      if (s_.substr(i_).starts_with("<!")) return fail(std::string("SVG : déclaration de type non prise en charge"));
      if (s_.substr(i_).starts_with("</")) {
        i_ += 2;
        const std::string_view name = read_name();
        skip_spaces();
        if (i_ >= s_.size() || s_[i_] != '>') return fail("SVG : balise fermante invalide " + quoted(name));
        ++i_;
        // The closing name must match the innermost open element recorded in open_name_, so
        // "<svg><path></svg>" fails.
        if (depth == 0 || name != open_name_[depth - 1]) return fail("SVG : balise fermante inattendue " + quoted(name));
        --depth;
        if (depth == 0) root_closed = true;
        continue;
      }
      // An opening tag.
      ++i_;
      Element e;
      e.name = read_name();
      if (e.name.empty()) return fail(std::string("SVG : nom d'élément attendu"));
      bool self_closing = false;
      while (true) {
        skip_spaces();
        if (i_ >= s_.size()) return fail("SVG : balise non terminée " + quoted(e.name));
        if (s_[i_] == '/') {
          if (i_ + 1 >= s_.size() || s_[i_ + 1] != '>') return fail("SVG : balise invalide " + quoted(e.name));
          i_ += 2;
          self_closing = true;
          break;
        }
        if (s_[i_] == '>') {
          ++i_;
          break;
        }
        Attribute a;
        a.name = read_name();
        if (a.name.empty()) return fail("SVG : attribut invalide dans " + quoted(e.name));
        skip_spaces();
        if (i_ >= s_.size() || s_[i_] != '=') return fail("SVG : valeur attendue pour " + quoted(a.name));
        ++i_;
        skip_spaces();
        if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) {
          return fail("SVG : valeur entre guillemets attendue pour " + quoted(a.name));
        }
        // The value runs to the next quote of the same kind. There is no escaping, so a value
        // cannot contain its own quote character.
        const char q = s_[i_++];
        const auto end = s_.find(q, i_);
        if (end == std::string_view::npos) return fail("SVG : valeur non terminée pour " + quoted(a.name));
        a.value = s_.substr(i_, end - i_);
        // Entities are not decoded, so '&' and '<' are refused instead of being taken literally.
        if (a.value.find_first_of("<&") != std::string_view::npos) {
          return fail("SVG : entité ou « < » non pris en charge dans " + quoted(a.name));
        }
        i_ = end + 1;
        // A repeated attribute name is an error, so each name appears at most once per element.
        for (const Attribute& other : e.attributes) {
          if (other.name == a.name) return fail("SVG : attribut répété " + quoted(a.name));
        }
        e.attributes.push_back(a);
      }
      if (depth == 0) {
        // A second top-level element fails, even one that comes after the root has closed.
        if (root_seen) return fail(std::string("SVG : plusieurs éléments racines"));
        root_seen = true;
        root = std::move(e);
        if (self_closing) root_closed = true;
      } else if (depth == 1) {
        children.push_back(std::move(e));
      } else {
        // Elements below the root's children are refused.
        return fail("SVG : élément imbriqué non pris en charge " + quoted(e.name));
      }
      if (!self_closing) {
        if (depth + 1 >= 3) return fail(std::string("SVG : imbrication trop profonde"));
        // The name views the source text and is compared against the closing tag later.
        open_name_[depth] = depth == 0 ? root.name : children.back().name;
        ++depth;
      }
    }
    // Input that holds only white space, comments or a prolog has no root and fails here.
    if (!root_seen) return fail(std::string("SVG : aucun élément"));
    if (!root_closed || depth != 0) return fail(std::string("SVG : élément non fermé"));
    return true;
  }

 private:
  void skip_spaces() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  // Text between tags: only white space is allowed.
  void skip_text_or_fail() {
    skip_spaces();
    // Any non-space character outside a tag is an error, including text after the closing root
    // tag.
    if (i_ < s_.size() && s_[i_] != '<') error_ = "SVG : texte non pris en charge près de " + quoted(s_.substr(i_, 12));
  }
  // Accepts ASCII letters, digits and "-_:.", so "xmlns:xlink" reads as one name. It returns an
  // empty view when the first character does not fit.
  std::string_view read_name() {
    const std::size_t b = i_;
    auto ok = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
             c == ':' || c == '.';
    };
    while (i_ < s_.size() && ok(s_[i_])) ++i_;
    return s_.substr(b, i_ - b);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  // Names of the open elements, innermost last, indexed by depth.
  std::string_view open_name_[3];
  std::string error_;
};

// Geometry attribute: a number (0 when absent).
Result<double, Error> geometry(const Element& e, std::string_view name, const Attribute* a) {
  // A value that is present but unparsable, such as "50%", is an error rather than 0.
  if (!a) return 0.0;
  const auto v = number_value(a->value);
  if (!v) return fail("SVG : nombre invalide pour " + quoted(std::string(e.name) + " " + std::string(name)));
  return *v;
}

// Presentation values start from the root's and are overridden by the element's own. drawn is
// cleared only for a path with no d, which the caller then skips.
Result<SvgShape, Error> read_shape(const Element& e, const Presentation& root, bool& drawn) {
  Presentation p = root;
  std::vector<const Attribute*> geo;
  // Attributes each element knows besides the presentation ones.
  std::vector<std::string_view> known;
  if (e.name == "path") known = {"d"};
  else if (e.name == "circle") known = {"cx", "cy", "r"};
  else if (e.name == "ellipse") known = {"cx", "cy", "rx", "ry"};
  else if (e.name == "line") known = {"x1", "y1", "x2", "y2"};
  else if (e.name == "rect") known = {"x", "y", "width", "height", "rx", "ry"};
  else if (e.name == "polyline" || e.name == "polygon") known = {"points"};
  else return fail("SVG : élément non pris en charge " + quoted(e.name));
  // geo runs parallel to known and stays null for each attribute the element does not give.
  geo.assign(known.size(), nullptr);
  for (const Attribute& a : e.attributes) {
    // class is accepted and ignored.
    if (is_presentation(a.name, p, a.value) || a.name == "class") continue;
    const auto it = std::find(known.begin(), known.end(), a.name);
    if (it == known.end()) {
      return fail("SVG : attribut non pris en charge " + quoted(std::string(e.name) + " " + std::string(a.name)));
    }
    // The pointer refers into e.attributes, so geo is valid only while e lives.
    geo[static_cast<std::size_t>(it - known.begin())] = &a;
  }

  SvgShape shape;
  Result<bool, Error> paint_error = true;
  // With neither the element nor the root setting fill, the shape is filled black.
  shape.fill = parse_paint(p.fill.value_or("black"), paint_error);
  if (!paint_error) return fail(paint_error.error());
  // A stroke is painted only when one is set.
  if (p.stroke) shape.stroke = parse_paint(*p.stroke, paint_error);
  if (!paint_error) return fail(paint_error.error());
  if (p.stroke_width) {
    const auto w = number_value(*p.stroke_width);
    if (!w || *w < 0) return fail("SVG : épaisseur de trait invalide " + quoted(*p.stroke_width));
    shape.stroke_width = *w;
  }
  // A stroke counts only with a positive width; otherwise it is dropped, so caps and joins are
  // checked only for visible strokes. stroke_coverage draws round ends, hence the defaults "butt"
  // and "miter" fail when nothing is set.
  if (shape.stroke && shape.stroke_width > 0) {
    if (p.linecap.value_or("butt") != "round") {
      return fail("SVG : seules les extrémités rondes sont prises en charge (" + std::string(e.name) + ")");
    }
    if (p.linejoin.value_or("miter") != "round") {
      return fail("SVG : seules les jonctions rondes sont prises en charge (" + std::string(e.name) + ")");
    }
  } else {
    shape.stroke.reset();
  }

  std::vector<double> g(known.size(), 0.0);
  // Path data and point lists are not single numbers. Every other element parses each known
  // attribute, with absent ones read as 0.
  if (e.name != "path" && e.name != "polyline" && e.name != "polygon") {
    for (std::size_t k = 0; k < known.size(); ++k) {
      auto v = geometry(e, known[k], geo[k]);
      if (!v) return fail(v.error());
      g[k] = *v;
    }
  }

  PathBuilder path;
  drawn = true;
  if (e.name == "path") {
    // A path without d is not drawn and not an error.
    if (!geo[0]) {
      drawn = false;
      return shape;
    }
    auto subpaths = parse_svg_path(geo[0]->value);
    if (!subpaths) return fail(subpaths.error());
    shape.subpaths = std::move(*subpaths);
    return shape;
  }
  if (e.name == "circle") {
    // A radius of zero or less draws nothing. The shape then has no subpaths, and parse_svg drops
    // it.
    if (g[2] > 0) ellipse_path(path, g[0], g[1], g[2], g[2]);
  } else if (e.name == "ellipse") {
    if (g[2] > 0 && g[3] > 0) ellipse_path(path, g[0], g[1], g[2], g[3]);
  } else if (e.name == "line") {
    path.move_to({g[0], g[1]});
    path.line_to({g[2], g[3]});
    shape.fill.reset();  // a line is never filled
  } else if (e.name == "rect") {
    const double w = g[2], h = g[3];
    if (w > 0 && h > 0) {
      // One radius given stands for both; each at most half the side.
      double rx = geo[4] ? g[4] : (geo[5] ? g[5] : 0);
      double ry = geo[5] ? g[5] : (geo[4] ? g[4] : 0);
      rx = std::clamp(rx, 0.0, w / 2);
      ry = std::clamp(ry, 0.0, h / 2);
      rect_path(path, g[0], g[1], w, h, rx, ry);
    }
  } else {  // polyline, polygon
    std::vector<double> pts;
    if (geo[0]) {
      auto list = number_list(geo[0]->value);
      if (!list) return fail("SVG : liste de points invalide dans " + quoted(e.name));
      pts = std::move(*list);
    }
    // An odd number drops the last coordinate, as the format says.
    for (std::size_t k = 0; k + 1 < pts.size(); k += 2) {
      if (k == 0) path.move_to({pts[0], pts[1]});
      else path.line_to({pts[k], pts[k + 1]});
    }
    if (e.name == "polygon") path.close();
  }
  shape.subpaths = path.take();
  return shape;
}

// ------------------------------------------------------------------ raster

struct Pt {
  double x, y;
};
struct Edge {
  Pt a, b;
};

// Flattens a subpath into points in pixel space, curves to within `tolerance`.
std::vector<Pt> flatten(const SvgSubpath& sp, double scale, double ox, double oy, double tolerance) {
  // Maps drawing units to pixels with the uniform scale and offset chosen by rasterize_svg.
  auto tx = [&](SvgPoint p) { return Pt{ox + p.x * scale, oy + p.y * scale}; };
  std::vector<Pt> pts{tx(sp.start)};
  for (const SvgSegment& seg : sp.segments) {
    const Pt p3 = tx(seg.p3);
    if (!seg.cubic) {
      pts.push_back(p3);
      continue;
    }
    // p0 is the last point emitted, which is this segment's start in pixel space.
    const Pt p0 = pts.back(), p1 = tx(seg.p1), p2 = tx(seg.p2);
    // Uniform steps: the chord error is at most max|B''| / (8 n²).
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double m = 6 * std::max(std::hypot(ax, ay), std::hypot(bx, by));
    // Example: m = 48 with tolerance 0.02 gives sqrt(48 / 0.16) ≈ 17.3, so 18 steps.
    const double steps = std::ceil(std::sqrt(m / (8 * tolerance)));
    // A straight cubic gives 0 steps, and a non-number fails the comparison; both fall back to 1.
    // Steps are capped at 1000.
    const int n = steps >= 1 ? static_cast<int>(std::min(steps, 1000.0)) : 1;
    for (int k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, u = 1 - t;
      const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      pts.push_back({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
  }
  return pts;
}

double distance_to_segment(Pt p, const Edge& e) {
  const double dx = e.b.x - e.a.x, dy = e.b.y - e.a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  // Projects p onto the segment and clamps to its ends. A zero-length segment measures the
  // distance to its single point.
  if (len2 > 0) t = std::clamp(((p.x - e.a.x) * dx + (p.y - e.a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (e.a.x + t * dx), p.y - (e.a.y + t * dy));
}

struct Box {
  // Starts inverted, so the first add sets every bound.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(Pt p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
};

// Coverage of one paint operation over the pixels, in [0, 1].
using Coverage = std::vector<float>;

// Pixels within the box grown by `margin`, clipped to the image.
template <class F>
void for_pixels(const Box& box, double margin, std::uint32_t w, std::uint32_t h, F&& f) {
  // Clamped as doubles first: coordinates far outside (or not numbers) never
  // reach an integer conversion.
  auto index = [](double v, std::uint32_t size) {
    // Clamps to [−1, size] before converting, so the max and min below can still bring
    // out-of-range values back into the image.
    return static_cast<int>(std::clamp(std::isnan(v) ? 0.0 : v, -1.0, static_cast<double>(size)));
  };
  const int x0 = std::max(0, index(std::floor(box.x0 - margin), w));
  const int y0 = std::max(0, index(std::floor(box.y0 - margin), h));
  const int x1 = std::min(static_cast<int>(w) - 1, index(std::ceil(box.x1 + margin), w));
  const int y1 = std::min(static_cast<int>(h) - 1, index(std::ceil(box.y1 + margin), h));
  for (int y = y0; y <= y1; ++y) {
    // Each pixel is sampled at its centre.
    for (int x = x0; x <= x1; ++x) f(x, y, Pt{x + 0.5, y + 0.5});
  }
}

// Cuts the segment a–b to the rectangle [x0, x1] × [y0, y1] (Liang–Barsky);
// false when nothing of it is inside. A cut end lies exactly on the side it
// was cut at, however far away the other end was.
bool clip_segment(Pt& a, Pt& b, double x0, double y0, double x1, double y1) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  int side0 = -1, side1 = -1;  // 0 left, 1 right, 2 top, 3 bottom
  // For each side, p is the direction of travel across it and q is how far a lies inside it.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
  for (int k = 0; k < 4; ++k) {
    // A segment parallel to a side is rejected only when it lies outside that side.
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    // Crossing a side inward raises the entry parameter t0; crossing outward lowers the exit
    // parameter t1. Each remembers which side it came from.
    if (p[k] < 0) {
      if (r > t0) t0 = r, side0 = k;
    } else if (r < t1) {
      t1 = r, side1 = k;
    }
  }
  // The negated test also rejects NaN parameters.
  if (!(t0 <= t1)) return false;
  const double bounds[4] = {x0, x1, y0, y1};
  auto on_side = [&](int k) {
    const double v = bounds[k];
    // The cut point is computed from the side's own coordinate instead of a + t·d, which puts it
    // exactly on the boundary. Only sides the segment actually crosses get here, so the division
    // is by a non-zero difference.
    return k < 2 ? Pt{v, a.y + (v - a.x) * (dy / dx)} : Pt{a.x + (v - a.y) * (dx / dy), v};
  };
  const Pt start = side0 >= 0 ? on_side(side0) : a;
  const Pt end = side1 >= 0 ? on_side(side1) : b;
  a = start;
  b = end;
  return true;
}

// Pixels whose centre lies this far from an edge are wholly on one side of it
// (half the diagonal of a pixel).
constexpr double FAR_FROM_EDGE = 0.7072;
// Edge pixels are sampled on a SUB × SUB grid, each sample antialiased over its
// own width, which converges to the covered area even for dots a pixel wide.
constexpr int SUB = 4;

// The stroke with round caps and joins is the set of points within half the
// width of the centre line: the union of one capsule per segment.
Coverage stroke_coverage(const std::vector<std::vector<Pt>>& lines, const std::vector<bool>& closed, double half,
                         std::uint32_t w, std::uint32_t h) {
  // Row-major, one value per pixel.
  Coverage cov(static_cast<std::size_t>(w) * h, 0.0f);
  std::vector<Edge> edges;
  Box box;
  // Only what lies near the image can cover a pixel: each segment is cut to
  // the image grown by more than half the width, which also keeps segments of
  // far-away points from losing all precision.
  const double m = half + 2;
  auto add = [&](Pt a, Pt b) {
    if (clip_segment(a, b, -m, -m, w + m, h + m)) {
      edges.push_back({a, b});
      box.add(a);
      box.add(b);
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    // A lone point becomes a zero-length edge and draws a round dot of radius half.
    if (l.size() == 1) add(l[0], l[0]);
    for (std::size_t k = 1; k < l.size(); ++k) add(l[k - 1], l[k]);
    // A closed subpath also joins its last point back to its first.
    if (closed[i] && l.size() > 1) add(l.back(), l.front());
  }
  if (edges.empty()) return cov;
  // Returns the nearest edge distance, capped at limit. An edge whose bounding box lies farther
  // than the best distance so far cannot be nearer, so it is skipped.
  auto distance = [&](Pt p, double limit) {
    double d = limit;
    for (const Edge& e : edges) {
      // Cheap rejection before the exact distance.
      if (std::min(e.a.x, e.b.x) - p.x > d || p.x - std::max(e.a.x, e.b.x) > d ||
          std::min(e.a.y, e.b.y) - p.y > d || p.y - std::max(e.a.y, e.b.y) > d) {
        continue;
      }
      d = std::min(d, distance_to_segment(p, e));
    }
    return d;
  };
  for_pixels(box, half + 1, w, h, [&](int x, int y, Pt p) {
    // Limits above half + FAR_FROM_EDGE make no difference to the result, so half + 2 is enough.
    const double d = distance(p, half + 2);
    float c = 0;
    if (d <= half - FAR_FROM_EDGE) {
      c = 1;
    } else if (d < half + FAR_FROM_EDGE) {
      double sum = 0;
      for (int j = 0; j < SUB; ++j) {
        for (int i = 0; i < SUB; ++i) {
          const Pt q{x + (i + 0.5) / SUB, y + (j + 0.5) / SUB};
          // Each sample ramps over a width of 1/SUB around the stroke border, with a sample
          // exactly on the border counting half. Example: half = 1 at distance 1.1 gives (−0.1)·4
          // + 0.5 = 0.1.
          sum += std::clamp((half - distance(q, half + 1)) * SUB + 0.5, 0.0, 1.0);
        }
      }
      c = static_cast<float>(sum / (SUB * SUB));
    }
    cov[static_cast<std::size_t>(y) * w + x] = c;
  });
  return cov;
}

// Fill by the non-zero rule; every subpath is closed for filling.
Coverage fill_coverage(const std::vector<std::vector<Pt>>& lines, std::uint32_t w, std::uint32_t h) {
  Coverage cov(static_cast<std::size_t>(w) * h, 0.0f);
  std::vector<Edge> edges;
  Box box;
  for (const auto& l : lines) {
    // Subpaths with fewer than two points enclose nothing.
    if (l.size() < 2) continue;
    for (const Pt& p : l) box.add(p);
    for (std::size_t k = 1; k < l.size(); ++k) edges.push_back({l[k - 1], l[k]});
    // Every subpath is joined back to its first point, whether or not it was closed.
    edges.push_back({l.back(), l.front()});
  }
  if (edges.empty()) return cov;
  // Signed distance to the outline: positive inside.
  auto signed_distance = [&](Pt p) {
    int winding = 0;
    double d = 1e300;
    for (const Edge& e : edges) {
      // An upward edge with the point to its left adds one, and a downward edge with the point to
      // its right subtracts one.
      const double cross = (e.b.x - e.a.x) * (p.y - e.a.y) - (p.x - e.a.x) * (e.b.y - e.a.y);
      if (e.a.y <= p.y) {
        if (e.b.y > p.y && cross > 0) ++winding;
      } else if (e.b.y <= p.y && cross < 0) {
        --winding;
      }
      d = std::min(d, distance_to_segment(p, e));
    }
    return winding != 0 ? d : -d;
  };
  for_pixels(box, 1, w, h, [&](int x, int y, Pt p) {
    const double d = signed_distance(p);
    float c = d > 0 ? 1.0f : 0.0f;
    // Outside the band near the outline, the sign alone decides; inside it, the pixel is
    // supersampled like the stroke.
    if (std::fabs(d) < FAR_FROM_EDGE) {
      double sum = 0;
      for (int j = 0; j < SUB; ++j) {
        for (int i = 0; i < SUB; ++i) {
          const Pt q{x + (i + 0.5) / SUB, y + (j + 0.5) / SUB};
          sum += std::clamp(signed_distance(q) * SUB + 0.5, 0.0, 1.0);
        }
      }
      c = static_cast<float>(sum / (SUB * SUB));
    }
    cov[static_cast<std::size_t>(y) * w + x] = c;
  });
  return cov;
}

}  // namespace

Result<SvgDrawing, std::string> parse_svg(std::string_view text) {
  Element root;
  std::vector<Element> children;
  XmlReader reader(text);
  if (auto r = reader.read(root, children); !r) return fail(r.error());
  // The name must be exactly "svg"; a prefixed name is refused.
  if (root.name != "svg") return fail("SVG : l'élément racine doit être svg, pas " + quoted(root.name));

  SvgDrawing drawing;
  // The root's presentation attributes, passed to every child as defaults.
  Presentation inherited;
  std::optional<double> width, height;
  std::optional<std::vector<double>> view_box;
  for (const Attribute& a : root.attributes) {
    if (is_presentation(a.name, inherited, a.value)) continue;
    if (a.name == "xmlns" || a.name == "xmlns:xlink" || a.name == "class" || a.name == "version") continue;
    if (a.name == "width" || a.name == "height") {
      const auto v = number_value(a.value);
      // Width and height must be positive numbers; "px" is allowed.
      if (!v || *v <= 0) return fail("SVG : dimension invalide " + quoted(a.value));
      (a.name == "width" ? width : height) = v;
    } else if (a.name == "viewBox") {
      view_box = number_list(a.value);
      if (!view_box || view_box->size() != 4 || (*view_box)[2] <= 0 || (*view_box)[3] <= 0) {
        return fail("SVG : viewBox invalide " + quoted(a.value));
      }
    } else {
      return fail("SVG : attribut non pris en charge " + quoted("svg " + std::string(a.name)));
    }
  }
  // viewBox takes precedence. Without it, both width and height are needed, and the view origin
  // stays as SvgDrawing sets it.
  if (view_box) {
    drawing.view_x = (*view_box)[0];
    drawing.view_y = (*view_box)[1];
    drawing.view_width = (*view_box)[2];
    drawing.view_height = (*view_box)[3];
  } else if (width && height) {
    drawing.view_width = *width;
    drawing.view_height = *height;
  } else {
    return fail(std::string("SVG : ni viewBox ni dimensions"));
  }

  for (const Element& e : children) {
    bool drawn = false;
    auto shape = read_shape(e, inherited, drawn);
    if (!shape) return fail(shape.error());
    // An error in any child fails the whole drawing. Shapes that draw nothing, or have neither
    // fill nor stroke, are left out.
    if (drawn && !shape->subpaths.empty() && (shape->fill || shape->stroke)) drawing.shapes.push_back(std::move(*shape));
  }
  return drawing;
}

RgbaImage rasterize_svg(const SvgDrawing& drawing, std::uint32_t width, std::uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  // Every pixel starts fully transparent.
  image.rgba.assign(n * 4, 0);
  if (n == 0 || drawing.view_width <= 0 || drawing.view_height <= 0) return image;

  // The view box is fitted with one scale and centred. Example: a 24×24 view in 48×32 pixels gives
  // scale 4/3, ox = 8, oy = 0.
  const double scale = std::min(width / drawing.view_width, height / drawing.view_height);
  const double ox = (width - drawing.view_width * scale) / 2 - drawing.view_x * scale;
  const double oy = (height - drawing.view_height * scale) / 2 - drawing.view_y * scale;
  constexpr double TOLERANCE = 0.02;  // pixels

  // Premultiplied colour, composited paint after paint.
  std::vector<float> acc(n * 4, 0.0f);
  // Source-over compositing in premultiplied form, with the paint's alpha weighted by coverage. A
  // pixel with no coverage is left untouched.
  auto paint = [&](const Coverage& cov, Color32 c) {
    const float a = c.a / 255.0f;
    const float r = c.r / 255.0f * a, g = c.g / 255.0f * a, b = c.b / 255.0f * a;
    for (std::size_t i = 0; i < n; ++i) {
      const float k = cov[i];
      if (k <= 0) continue;
      const float keep = 1 - k * a;
      float* px = &acc[i * 4];
      px[0] = r * k + px[0] * keep;
      px[1] = g * k + px[1] * keep;
      px[2] = b * k + px[2] * keep;
      px[3] = a * k + px[3] * keep;
    }
  };

  for (const SvgShape& shape : drawing.shapes) {
    std::vector<std::vector<Pt>> lines;
    std::vector<bool> closed;
    for (const SvgSubpath& sp : shape.subpaths) {
      lines.push_back(flatten(sp, scale, ox, oy, TOLERANCE));
      closed.push_back(sp.closed);
    }
    // Fill first, then the stroke over it.
    if (shape.fill) paint(fill_coverage(lines, width, height), *shape.fill);
    // Half the stroke width in pixels: width 2 at scale 2 gives half = 2.
    if (shape.stroke) paint(stroke_coverage(lines, closed, shape.stroke_width * scale / 2, width, height), *shape.stroke);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const float* px = &acc[i * 4];
    std::uint8_t* out = &image.rgba[i * 4];
    // The accumulated alpha is clamped before it is divided out, which undoes the
    // premultiplication.
    const float a = std::clamp(px[3], 0.0f, 1.0f);
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    out[3] = byte(a);
    if (out[3] == 0) {
      // Fully transparent pixels get white colour channels.
      out[0] = out[1] = out[2] = 255;
    } else {
      out[0] = byte(px[0] / a);
      out[1] = byte(px[1] / a);
      out[2] = byte(px[2] / a);
    }
  }
  return image;
}

std::optional<RgbaImage> load_svg_image(std::span<const std::uint8_t> bytes, std::uint32_t size) {
  // Only square images from 1 to MAX_SVG_IMAGE_SIZE pixels on a side are produced. Parse errors
  // become nullopt and their messages are dropped.
  if (size == 0 || size > MAX_SVG_IMAGE_SIZE) return std::nullopt;
  // The bytes are viewed as text in place, with no check of their encoding.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto drawing = parse_svg(text);
  if (!drawing) return std::nullopt;
  return rasterize_svg(*drawing, size, size);
}

}  // namespace corvane::ui
