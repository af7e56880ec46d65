#include "io/step.h"

#include "io/discretize.h"
#include "io/step_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

namespace corvane {

namespace {

constexpr double TWO_PI = 6.283185307179586;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_keyword_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first occurrence from `from` of a section keyword `word` (ending with
// its semicolon), in any ASCII case. Semicolons are searched for, so that a
// large section is skipped at the pace of its instances.
std::size_t find_section_keyword(std::string_view text, std::string_view word, std::size_t from) {
  const std::size_t len = word.size();
  for (std::size_t q = text.find(';', from + len - 1); q != std::string_view::npos; q = text.find(';', q + 1))
    if (keyword_is(text.substr(q + 1 - len, len), word)) return q + 1 - len;
  return std::string_view::npos;
}

}  // namespace

bool keyword_is(std::string_view keyword, std::string_view other) {
  if (keyword.size() != other.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (keyword[i] != other[i] && upper(keyword[i]) != upper(other[i])) return false;
  return true;
}

// ---------------------------------------------------------------- entity map

std::string_view EntityMap::intern(std::string_view word) {
  if (word.empty()) return {};
  const auto it = words_.find(word);
  if (it != words_.end()) return *it;
  const std::string_view stored = store_text(word);
  words_.insert(stored);
  return stored;
}

void EntityMap::insert(u64 number, const StepEntity& entity) {
  if (!numbers_.empty() && number <= numbers_.back()) ascending_ = false;
  numbers_.push_back(number);
  entities_.push_back(entity);
}

void EntityMap::finish() {
  if (!ascending_) {
    // Ascending numbers; among duplicates the later definition wins.
    std::vector<std::pair<u64, std::size_t>> order(numbers_.size());
    for (std::size_t i = 0; i < numbers_.size(); ++i) order[i] = {numbers_[i], i};
    std::sort(order.begin(), order.end());
    std::vector<u64> numbers;
    std::vector<StepEntity> entities;
    numbers.reserve(order.size());
    entities.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && order[i + 1].first == order[i].first) continue;
      numbers.push_back(order[i].first);
      entities.push_back(entities_[order[i].second]);
    }
    numbers_ = std::move(numbers);
    entities_ = std::move(entities);
    ascending_ = true;
  }
  dense_.clear();
  if (numbers_.empty()) return;
  base_ = numbers_.front();
  const u64 range = numbers_.back() - base_;
  if (range < 4 * static_cast<u64>(numbers_.size()) + 1024) {
    dense_.assign(range + 1, 0);
    for (std::size_t s = 0; s < numbers_.size(); ++s) dense_[numbers_[s] - base_] = static_cast<std::uint32_t>(s + 1);
  }
}

std::optional<std::size_t> EntityMap::slot(u64 number) const {
  if (numbers_.empty()) return std::nullopt;
  if (!dense_.empty()) {
    if (number < base_ || number - base_ >= dense_.size()) return std::nullopt;
    const std::uint32_t s = dense_[number - base_];
    if (s == 0) return std::nullopt;
    return s - 1;
  }
  const auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
  if (it == numbers_.end() || *it != number) return std::nullopt;
  return static_cast<std::size_t>(it - numbers_.begin());
}

const StepEntity* EntityMap::find(u64 number) const {
  const auto s = slot(number);
  return s ? &entities_[*s] : nullptr;
}

// ---------------------------------------------------------------- tokenizer

namespace {

class StepParser {
 public:
  // `section` is a view into `file`, whose lines errors name.
  StepParser(std::string_view file, std::string_view section, EntityMap& map)
      : file_(file), offset_(static_cast<std::size_t>(section.data() - file.data())), section_(section), map_(map) {}

  Status parse() {
    std::vector<EntityPart> parts;
    for (;;) {
      skip_blanks();
      if (at_end() || peek() != '#') break;
      ++index_;
      double number = 0;
      if (!parse_number(number)) return failed();
      if (!expect_char('=')) return failed();
      skip_blanks();
      StepEntity entity;
      if (!at_end() && peek() == '(') {
        ++index_;
        parts.clear();
        for (;;) {
          skip_blanks();
          if (!at_end() && peek() == ')') {
            ++index_;
            break;
          }
          EntityPart part;
          part.keyword = map_.intern(read_keyword());
          if (!expect_char('(') || !parse_value_list(part.params, 0) || !expect_char(')')) return failed();
          parts.push_back(part);
        }
        entity.parts = map_.store_parts(parts.data(), parts.size());
      } else {
        skip_blanks();
        entity.keyword = map_.intern(read_keyword());
        if (!expect_char('(') || !parse_value_list(entity.params, 0) || !expect_char(')')) return failed();
      }
      if (!expect_char(';')) return failed();
      map_.insert(saturate_u64(number), entity);
    }
    return {};
  }

  const ImportError& error() const { return *error_; }

 private:
  Status failed() const { return fail(std::string{}); }
  bool at_end() const { return index_ >= section_.size(); }
  char peek() const { return section_[index_]; }

  void skip_blanks() {
    while (index_ < section_.size()) {
      const char c = section_[index_];
      if (is_latin1_space(c)) {
        ++index_;
      } else if (c == '/' && index_ + 1 < section_.size() && section_[index_ + 1] == '*') {
        const auto close = section_.find("*/", index_ + 2);
        index_ = close == std::string_view::npos ? section_.size() : close + 2;
      } else {
        break;
      }
    }
  }

  // Where a fault lies: at a token that cannot be read, or in the gap
  // before the next token, where something is missing.
  enum class Fault { Token, Gap };

  bool error(std::string_view message, Fault fault, std::size_t at) {
    error_ = step_error(message, fault, at);
    return false;
  }
  bool error(std::string_view message, Fault fault) { return error(message, fault, index_); }

  // "STEP ligne {} : {}" with the line of the file (line feeds, CR LF pairs
  // and lone carriage returns end lines; the escapes of a text literal are
  // decoded apart and never count). A faulty token names its own first
  // line; a gap names the line where the text before it ends, so that a
  // missing semicolon is found on the instance it ends, and when that text
  // is a literal, the line where the literal begins: a literal that is not
  // closed where it should be runs on and the reading stops after it.
  ImportError step_error(std::string_view message, Fault fault, std::size_t at) const {
    std::size_t pos = offset_ + std::min(at, section_.size());
    if (fault == Fault::Gap) {
      while (pos > 0 && is_latin1_space(file_[pos - 1])) --pos;
      if (pos > 0) --pos;  // the last character before the gap
      if (literal_end_ > 0 && pos >= offset_ + literal_start_ && pos < offset_ + literal_end_)
        pos = offset_ + literal_start_;
    }
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos; ++i)
      if (file_[i] == '\n' || (file_[i] == '\r' && (i + 1 >= file_.size() || file_[i + 1] != '\n'))) ++line;
    return import_error::Invalid{fmt::format("STEP ligne {} : {}", line, message)};
  }

  bool expect_char(char c) {
    skip_blanks();
    if (!at_end() && peek() == c) {
      ++index_;
      return true;
    }
    return error(fmt::format("« {} » attendu", c), Fault::Gap);
  }

  std::string_view read_keyword() {
    const std::size_t start = index_;
    while (!at_end() && is_keyword_char(peek())) ++index_;
    return section_.substr(start, index_ - start);
  }

  bool parse_number(double& out) {
    const std::size_t start = index_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++index_;
    while (!at_end()) {
      const char c = peek();
      if (is_digit(c) || c == '.' || c == 'E' || c == 'e') {
        ++index_;
      } else if ((c == '+' || c == '-') && index_ > start &&
                 (section_[index_ - 1] == 'E' || section_[index_ - 1] == 'e')) {
        ++index_;
      } else {
        break;
      }
    }
    const std::string_view run = section_.substr(start, index_ - start);
    const auto value = parse_decimal(run);
    if (!value) return error(fmt::format("nombre invalide « {} »", run), Fault::Token, start);
    out = *value;
    return true;
  }

  // The elements are gathered on a shared stack and stored together once
  // the list is complete, so that each list is contiguous.
  bool parse_value_list(StepList& out, std::size_t depth) {
    const std::size_t mark = stack_.size();
    skip_blanks();
    if (at_end() || peek() != ')') {
      for (;;) {
        skip_blanks();
        if (at_end()) return error("valeur attendue", Fault::Gap);
        StepValue value;
        if (!parse_value(value, depth)) return false;
        stack_.push_back(value);
        skip_blanks();
        if (!at_end() && peek() == ',') {
          ++index_;
          continue;
        }
        break;
      }
    }
    out = map_.store_list(stack_.data() + mark, stack_.size() - mark);
    stack_.resize(mark);
    return true;
  }

  bool parse_value(StepValue& value, std::size_t depth) {
    const char c = peek();
    if (c == '#') {
      ++index_;
      double number = 0;
      if (!parse_number(number)) return false;
      value.kind = StepKind::Ref;
      value.ref = saturate_u64(number);
    } else if (c == '$') {
      ++index_;
      value.kind = StepKind::Null;
    } else if (c == '*') {
      ++index_;
      value.kind = StepKind::Derived;
    } else if (c == '\'') {
      literal_start_ = index_;
      ++index_;
      const std::string_view text = read_text();
      literal_end_ = index_;
      value.kind = StepKind::Text;
      value.chars = text.data();
      value.size = static_cast<std::uint32_t>(text.size());
    } else if (c == '(') {
      if (depth >= STEP_MAX_NESTING) return error("imbrication trop profonde", Fault::Token);
      ++index_;
      StepList list;
      if (!parse_value_list(list, depth + 1) || !expect_char(')')) return false;
      value.kind = StepKind::List;
      value.items = list.data();
      value.size = static_cast<std::uint32_t>(list.size());
    } else if (c == '.') {
      ++index_;
      skip_blanks();
      const std::string_view name = map_.intern(read_keyword());
      // The closing full stop is optional.
      const std::size_t keep = index_;
      skip_blanks();
      if (!at_end() && peek() == '.')
        ++index_;
      else
        index_ = keep;
      value.kind = StepKind::Enum;
      value.chars = name.data();
      value.size = static_cast<std::uint32_t>(name.size());
    } else if (is_digit(c) || c == '+' || c == '-') {
      if (!parse_number(value.number)) return false;
      value.kind = StepKind::Number;
    } else if (is_letter(c) || c == '_') {
      if (depth >= STEP_MAX_NESTING) return error("imbrication trop profonde", Fault::Token);
      // Stored as the keyword (an Enum element) followed by the items.
      StepValue keyword;
      const std::string_view word = map_.intern(read_keyword());
      keyword.kind = StepKind::Enum;
      keyword.chars = word.data();
      keyword.size = static_cast<std::uint32_t>(word.size());
      const std::size_t mark = stack_.size();
      stack_.push_back(keyword);
      if (!expect_char('(')) return false;
      StepList items;
      if (!parse_value_list(items, depth + 1) || !expect_char(')')) return false;
      // The items were stored on their own; store keyword and items together.
      stack_.insert(stack_.end(), items.begin(), items.end());
      const StepList whole = map_.store_list(stack_.data() + mark, stack_.size() - mark);
      stack_.resize(mark);
      value.kind = StepKind::Typed;
      value.items = whole.data();
      value.size = static_cast<std::uint32_t>(items.size());
    } else {
      return error("valeur attendue", Fault::Token);
    }
    return true;
  }

  // After the opening apostrophe; a literal never closed runs to the end of
  // the section. Directives and doubled apostrophes are decoded (UTF-8).
  std::string_view read_text() {
    const auto quote = section_.find('\'', index_);
    // The usual literal: plain ASCII without a directive or a doubled apostrophe.
    if (quote != std::string_view::npos && (quote + 1 >= section_.size() || section_[quote + 1] != '\'')) {
      const std::string_view raw = section_.substr(index_, quote - index_);
      if (std::all_of(raw.begin(), raw.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) < 0x80 && ch != '\\'; })) {
        index_ = quote + 1;
        return map_.store_text(raw);
      }
    }
    return map_.store_text(read_step_string(section_, index_));
  }

  std::string_view file_;
  std::size_t offset_ = 0;  // of the section in the file
  std::string_view section_;
  EntityMap& map_;
  std::size_t index_ = 0;
  // The last text literal read: its opening apostrophe, and the position
  // after it (0 before any).
  std::size_t literal_start_ = 0, literal_end_ = 0;
  std::vector<StepValue> stack_;
  std::optional<ImportError> error_;
};

}  // namespace

Result<EntityMap, ImportError> parse_step_data(std::string_view text) {
  // The section keywords are found in any case (Data;, EndSec;).
  const auto data = find_section_keyword(text, "DATA;", 0);
  if (data == std::string_view::npos) return fail(ImportError{import_error::Invalid{"section DATA introuvable"}});
  const std::size_t begin = data + 5;
  const auto end = find_section_keyword(text, "ENDSEC;", begin);
  const std::string_view section =
      text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  EntityMap map;
  // An instance takes some tens of characters; untouched reserve costs nothing.
  map.reserve(section.size() / 16 + 16);
  StepParser parser(text, section, map);
  if (!parser.parse()) return fail(parser.error());
  map.finish();
  return map;
}

std::optional<double> as_number(const StepValue& value) {
  if (value.kind == StepKind::Number) return value.number;
  if (value.kind == StepKind::Typed && value.size == 1) return as_number(value.items[1]);
  return std::nullopt;
}

std::vector<double> number_list(StepList list) {
  std::vector<double> out;
  out.reserve(list.size());
  for (const auto& v : list)
    if (const auto d = as_number(v)) out.push_back(*d);
  return out;
}

// ---------------------------------------------------------------- curve conversion

bool has_keyword(const StepEntity& e, std::string_view keyword) {
  if (keyword_is(e.keyword, keyword)) return true;
  for (const auto& p : e.parts)
    if (keyword_is(p.keyword, keyword)) return true;
  return false;
}

std::optional<StepList> keyword_params(const StepEntity& e, std::string_view keyword) {
  if (keyword_is(e.keyword, keyword)) return e.params;
  for (const auto& p : e.parts)
    if (keyword_is(p.keyword, keyword)) return p.params;
  return std::nullopt;
}

bool is_bspline(const StepEntity& e) {
  return has_keyword(e, "B_SPLINE_CURVE_WITH_KNOTS") || has_keyword(e, "B_SPLINE_CURVE") ||
         has_keyword(e, "UNIFORM_CURVE") || has_keyword(e, "QUASI_UNIFORM_CURVE");
}

namespace {

// The coordinate list at parameter 1: x required, y and z default to 0.
std::optional<Vec3> read_coordinates(StepList params) {
  if (params.size() < 2) return std::nullopt;
  const auto list = as_list(params[1]);
  if (!list || list->empty()) return std::nullopt;
  const auto x = as_number((*list)[0]);
  if (!x) return std::nullopt;
  const double y = list->size() > 1 ? as_number((*list)[1]).value_or(0.0) : 0.0;
  const double z = list->size() > 2 ? as_number((*list)[2]).value_or(0.0) : 0.0;
  return Vec3{*x, y, z};
}

std::optional<StepList> params_of(const StepContext& ctx, u64 number, std::string_view keyword) {
  const StepEntity* e = ctx.entities.find(number);
  return e ? keyword_params(*e, keyword) : std::nullopt;
}

const u64* ref_at(StepList params, std::size_t i) { return i < params.size() ? as_ref(params[i]) : nullptr; }

// The reference direction of a placement that gives none: +X, or +Y when
// the axis is exactly ±X (the first projection axis of ISO 10303-42).
Vec3 default_reference(const Vec3& axis) {
  const bool along_x = axis[0] != 0 && axis[1] == 0 && axis[2] == 0;
  return along_x ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
}

// True when parameter `i` is the enumeration .F. (a sense flag set to false).
bool is_false_flag(StepList params, std::size_t i) {
  if (i >= params.size()) return false;
  const auto e = as_enum(params[i]);
  return e && *e == "F";
}

std::string_view keyword_or_complex(const StepEntity& e) { return e.keyword.empty() ? "complexe" : e.keyword; }

}  // namespace

std::optional<Vec3> resolve_point(const StepContext& ctx, u64 number) {
  const auto params = params_of(ctx, number, "CARTESIAN_POINT");
  if (!params) return std::nullopt;
  auto p = read_coordinates(*params);
  if (!p) return std::nullopt;
  return ctx.length_factor * *p;
}

std::optional<Vec3> resolve_vertex(const StepContext& ctx, u64 number) {
  const auto params = params_of(ctx, number, "VERTEX_POINT");
  if (!params || params->size() < 2) return std::nullopt;
  const u64* r = ref_at(*params, 1);
  return r ? resolve_point(ctx, *r) : std::nullopt;
}

std::optional<Vec3> resolve_direction(const StepContext& ctx, u64 number) {
  const auto params = params_of(ctx, number, "DIRECTION");
  if (!params) return std::nullopt;
  const auto d = read_coordinates(*params);
  if (!d) return std::nullopt;
  const double len = norm(*d);
  if (!(len > 1e-12)) return std::nullopt;
  return Vec3{(*d)[0] / len, (*d)[1] / len, (*d)[2] / len};
}

namespace {

std::optional<Vec3> direction_at(const StepContext& ctx, StepList params, std::size_t i) {
  const u64* r = ref_at(params, i);
  return r ? resolve_direction(ctx, *r) : std::nullopt;
}

// The first axis of a frame whose third is the unit vector z (the first
// projected axis of ISO 10303-42): `arg` made perpendicular to z; when it
// is missing or along z, the default reference direction made so (and +Y
// for a z a hair off ±X).
Vec3 first_projection(const Vec3& z, const std::optional<Vec3>& arg) {
  std::array<Vec3, 3> tries = {default_reference(z), default_reference(z), Vec3{0, 1, 0}};
  if (arg) tries[0] = *arg;
  for (const Vec3& v : tries) {
    const Vec3 x = v - dot(v, z) * z;
    const double len = norm(x);
    if (len > 1e-12) return (1 / len) * x;
  }
  return {1, 0, 0};  // not reached for a unit z
}

// The second axis (the second projected axis of ISO 10303-42): `arg`, or +Y
// when it is missing, made perpendicular to z and x. It may point either
// way, so a frame can be a mirror image; when nothing of it is left, the
// right-handed z × x.
Vec3 second_projection(const Vec3& z, const Vec3& x, const std::optional<Vec3>& arg) {
  const Vec3 v = arg.value_or(Vec3{0, 1, 0});
  const Vec3 y = v - dot(v, z) * z - dot(v, x) * x;
  const double len = norm(y);
  if (len > 1e-12) return (1 / len) * y;
  return cross(z, x);
}

}  // namespace

std::optional<StepFrame> axis2_frame(const StepContext& ctx, u64 number) {
  const auto placement = params_of(ctx, number, "AXIS2_PLACEMENT_3D");
  if (!placement || placement->size() < 2) return std::nullopt;
  const u64* location = ref_at(*placement, 1);
  if (!location) return std::nullopt;
  const auto origin = resolve_point(ctx, *location);
  if (!origin) return std::nullopt;

  const Vec3 axis = direction_at(ctx, *placement, 2).value_or(Vec3{0, 0, 1});
  // A reference direction along the axis leaves no in-plane direction:
  // the default one is taken instead.
  const Vec3 x = first_projection(axis, direction_at(ctx, *placement, 3));
  return StepFrame{*origin, x, cross(axis, x), axis};
}

std::optional<StepOperator> transformation_operator(const StepContext& ctx, u64 number) {
  const StepEntity* e = ctx.entities.find(number);
  if (!e) return std::nullopt;
  // (axis1, axis2, local_origin, scale) and axis3. A simple instance ends
  // with them, after the names and description of its supertypes.
  StepList base, third;
  if (!e->keyword.empty()) {
    if (!keyword_is(e->keyword, "CARTESIAN_TRANSFORMATION_OPERATOR_3D") || e->params.size() < 5) return std::nullopt;
    base = e->params.subspan(e->params.size() - 5, 4);
    third = e->params.subspan(e->params.size() - 1);
  } else {
    const auto b = keyword_params(*e, "CARTESIAN_TRANSFORMATION_OPERATOR");
    if (!b || b->size() < 4 || has_keyword(*e, "CARTESIAN_TRANSFORMATION_OPERATOR_2D")) return std::nullopt;
    base = b->subspan(b->size() - 4);
    third = keyword_params(*e, "CARTESIAN_TRANSFORMATION_OPERATOR_3D").value_or(StepList{});
  }
  const u64* origin_ref = ref_at(base, 2);
  const auto origin = origin_ref ? resolve_point(ctx, *origin_ref) : std::nullopt;
  if (!origin) return std::nullopt;
  double scale = 1.0;
  if (base[3].kind != StepKind::Null && base[3].kind != StepKind::Derived) {
    const auto s = as_number(base[3]);
    if (!s || !std::isfinite(*s) || !(*s > 0)) return std::nullopt;
    scale = *s;
  }
  // The axes as ISO 10303-42 completes them (its base axes): the third from
  // axis3 (+Z without it), the first projected from axis1, the second from
  // axis2.
  StepOperator op;
  op.origin = *origin;
  op.scale = scale;
  op.z = third.empty() ? Vec3{0, 0, 1} : direction_at(ctx, third, third.size() - 1).value_or(Vec3{0, 0, 1});
  op.x = first_projection(op.z, direction_at(ctx, base, 0));
  op.y = second_projection(op.z, op.x, direction_at(ctx, base, 1));
  return op;
}

std::vector<Vec3> reference_points(const StepContext& ctx, StepList list) {
  std::vector<Vec3> points;
  points.reserve(list.size());
  for (const auto& v : list)
    if (const u64* r = as_ref(v))
      if (const auto p = resolve_point(ctx, *r)) points.push_back(*p);
  return points;
}

std::optional<curve::Arc> circle_arc(const StepContext& ctx, StepList circle, const TrimBound& bound1,
                                     const TrimBound& bound2, std::vector<std::string>& warnings) {
  const u64* placement_ref = ref_at(circle, 1);
  if (!placement_ref) return std::nullopt;
  const auto frame = axis2_frame(ctx, *placement_ref);
  if (!frame) return std::nullopt;
  const Vec3& center = frame->origin;
  const Vec3& axis = frame->z;
  const Vec3& x = frame->x;
  const Vec3& y = frame->y;

  if (circle.size() < 3) return std::nullopt;
  const auto radius = as_number(circle[2]);
  if (!radius) return std::nullopt;

  const bool open1 = std::holds_alternative<trim::Unbounded>(bound1);
  const bool open2 = std::holds_alternative<trim::Unbounded>(bound2);
  double start = 0, end = TWO_PI;
  if (open1 != open2) {
    warnings.emplace_back("arc avec un seul trimming — cercle complet supposé");
  } else if (!open1) {
    const auto angle = [&](const TrimBound& b) {
      if (const auto* p = std::get_if<trim::AtParameter>(&b)) return p->t * ctx.angle_factor;
      const Vec3 d = std::get<trim::AtPoint>(b).point - center;
      return std::atan2(dot(d, y), dot(d, x));
    };
    start = angle(bound1);
    end = angle(bound2);
    if (!(end > start + 1e-12)) end += TWO_PI;
  }
  return curve::Arc{center, axis, x, *radius * ctx.length_factor, start, end};
}

namespace {

// Where a B-spline's data lies. Its knots are listed with their
// multiplicities (B_SPLINE_CURVE_WITH_KNOTS), or implied by its form
// (UNIFORM_CURVE, QUASI_UNIFORM_CURVE).
enum class KnotForm { Listed, Uniform, QuasiUniform };

struct BsplineLayout {
  StepList curve;  // degree, control_points_list, curve_form, closed_curve, self_intersect
  StepList knots;  // knot_multiplicities, knots, knot_spec (listed knots only)
  KnotForm form = KnotForm::Listed;
};

// A simple instance holds its name and then the parameters of every level;
// a complex instance has a B_SPLINE_CURVE part and one for its knots.
std::optional<BsplineLayout> bspline_layout(const StepEntity& e) {
  BsplineLayout layout;
  if (!e.keyword.empty()) {
    if (keyword_is(e.keyword, "B_SPLINE_CURVE_WITH_KNOTS"))
      layout.form = KnotForm::Listed;
    else if (keyword_is(e.keyword, "UNIFORM_CURVE"))
      layout.form = KnotForm::Uniform;
    else if (keyword_is(e.keyword, "QUASI_UNIFORM_CURVE"))
      layout.form = KnotForm::QuasiUniform;
    else
      return std::nullopt;
    if (e.params.empty()) return std::nullopt;
    const StepList all = e.params.subspan(1);
    layout.curve = all.first(std::min<std::size_t>(5, all.size()));
    if (all.size() > 5) layout.knots = all.subspan(5);
    return layout;
  }
  const auto curve = keyword_params(e, "B_SPLINE_CURVE");
  if (!curve) return std::nullopt;
  layout.curve = *curve;
  if (const auto knots = keyword_params(e, "B_SPLINE_CURVE_WITH_KNOTS")) {
    layout.form = KnotForm::Listed;
    layout.knots = *knots;
  } else if (has_keyword(e, "UNIFORM_CURVE")) {
    layout.form = KnotForm::Uniform;
  } else if (has_keyword(e, "QUASI_UNIFORM_CURVE")) {
    layout.form = KnotForm::QuasiUniform;
  } else {
    return std::nullopt;
  }
  return layout;
}

// The knots of n control points and degree p implied by a form, spaced 1
// (ISO 10303-42): uniform knots start at -p and are all simple, so the
// curve's domain runs from 0 to n - p; quasi-uniform knots start at 0,
// with the two ends repeated p + 1 times, over the same domain.
std::vector<double> implied_knots(KnotForm form, std::size_t n, u32 p) {
  std::vector<double> knots(n + p + 1);
  const double last = static_cast<double>(n - p);
  for (std::size_t i = 0; i < knots.size(); ++i) {
    const double k = static_cast<double>(i) - static_cast<double>(p);
    knots[i] = form == KnotForm::Uniform ? k : std::clamp(k, 0.0, last);
  }
  return knots;
}

// The B-spline of instance `e`, and whether the file flags it closed.
std::optional<curve::Nurbs> read_bspline(const StepContext& ctx, const StepEntity& e, bool& closed_flag) {
  closed_flag = false;
  const auto layout = bspline_layout(e);
  if (!layout) return std::nullopt;
  const StepList b = layout->curve;
  std::optional<double> degree_value;
  std::optional<StepList> points_list;
  if (b.empty() || !(degree_value = as_number(b[0]))) return std::nullopt;
  if (b.size() < 2 || !(points_list = as_list(b[1]))) return std::nullopt;
  closed_flag = b.size() > 3 && as_enum(b[3]) == "T";

  curve::Nurbs c;
  c.degree = saturate_u32(*degree_value);
  c.control_points = reference_points(ctx, *points_list);
  const std::size_t n = c.control_points.size();
  if (n < 2) return std::nullopt;

  const auto rational = keyword_params(e, "RATIONAL_B_SPLINE_CURVE");
  const auto weight_list = rational && !rational->empty() ? as_list((*rational)[0]) : std::nullopt;
  c.weights = weight_list ? number_list(*weight_list) : std::vector<double>(n, 1.0);

  if (layout->form != KnotForm::Listed) {
    // Implied knots are written out only for a degree that evaluation takes.
    if (c.degree >= n || c.degree > MAX_NURBS_DEGREE) return std::nullopt;
    c.knots = implied_knots(layout->form, n, c.degree);
  } else {
    const StepList k = layout->knots;
    std::optional<StepList> mults, knot_values;
    if (k.empty() || !(mults = as_list(k[0]))) return std::nullopt;
    if (k.size() < 2 || !(knot_values = as_list(k[1]))) return std::nullopt;
    // Multiplicities and knots side by side. Only the first n + degree + 1
    // knots are ever evaluated, so no more are written out.
    const std::size_t pairs = std::min(mults->size(), knot_values->size());
    std::vector<std::pair<u64, double>> runs;
    runs.reserve(pairs);
    u64 total = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
      const auto m = as_number((*mults)[i]);
      const auto kv = as_number((*knot_values)[i]);
      if (!m || !kv) return std::nullopt;
      const u64 count = saturate_u64(*m);
      total = count > STEP_MAX_KNOTS ? STEP_MAX_KNOTS + 1 : total + count;
      if (total > STEP_MAX_KNOTS) return std::nullopt;
      runs.emplace_back(count, *kv);
    }
    const u64 needed = static_cast<u64>(n) + c.degree + 1;
    if (total < needed) return std::nullopt;
    c.knots.reserve(needed);
    for (const auto& [count, value] : runs)
      for (u64 j = 0; j < count && c.knots.size() < needed; ++j) c.knots.push_back(value);
  }

  c.t0 = c.knots[c.degree];
  c.t1 = c.knots[n];
  if (!nurbs_is_well_formed(c)) return std::nullopt;
  return c;
}

}  // namespace

std::optional<curve::Nurbs> bspline_curve(const StepContext& ctx, u64 number) {
  const StepEntity* e = ctx.entities.find(number);
  if (!e) return std::nullopt;
  bool closed_flag = false;
  return read_bspline(ctx, *e, closed_flag);
}

namespace {

struct Trim {
  std::optional<Vec3> point;
  std::optional<double> parameter;
};

Trim read_trim(const StepContext& ctx, const StepValue& value) {
  Trim t;
  const auto list = as_list(value);
  if (!list) return t;
  for (const auto& item : *list) {
    if (const u64* r = as_ref(item)) {
      t.point = resolve_point(ctx, *r);
    } else if (const auto typed = as_typed(item); typed && keyword_is(typed->keyword, "PARAMETER_VALUE")) {
      t.parameter = typed->items.empty() ? std::nullopt : as_number(typed->items[0]);
    }
  }
  return t;
}

// A closed B-spline: one whose ends meet at its seam, whether its knots and
// repeated control points make it periodic or it is clamped at a repeated
// point, or one the file flags closed.
bool bspline_is_closed(const curve::Nurbs& c, bool closed_flag) {
  return closed_flag || nurbs_is_closed(c, STEP_SEAM_TOLERANCE);
}

// A parameter of a closed curve beyond its domain, taken modulo the period
// (the length of the domain); others are kept.
double wrap_parameter(const curve::Nurbs& c, double t) {
  const double lo = c.t0, hi = c.t1, period = hi - lo;
  if (!(period > 0) || !std::isfinite(t) || (t >= lo && t <= hi)) return t;
  double u = lo + std::fmod(t - lo, period);
  if (u < lo) u += period;
  return std::min(u, hi);
}

// Appends the piece of the B-spline `c` (over its own range) that runs
// forward from parameter a to parameter b. On a closed curve an end within
// STEP_SEAM_TOLERANCE of the seam is taken at the seam, a start beyond the
// end crosses the seam (two pieces, one on each side of it, which make the
// whole piece) and equal ends keep the whole loop. On an open curve a start
// beyond the end gives the piece between the two when
// `between_when_reversed`, otherwise the whole curve, as do equal ends.
void append_bspline_piece(curve::Nurbs c, double a, double b, bool closed, bool between_when_reversed,
                          std::vector<Curve>& curves) {
  const double lo = c.t0, hi = c.t1;
  if (closed) {
    const Curve whole = c;
    const Vec3 seam = eval_nurbs(whole, lo);
    if (norm(eval_nurbs(whole, a) - seam) <= STEP_SEAM_TOLERANCE) a = lo;
    if (norm(eval_nurbs(whole, b) - seam) <= STEP_SEAM_TOLERANCE) b = hi;
    if (a < b) {
      c.t0 = a;
      c.t1 = b;
    } else if (a > b) {
      curve::Nurbs before = c;
      before.t0 = a;
      before.t1 = hi;
      c.t0 = lo;
      c.t1 = b;
      curves.push_back(std::move(before));
    }
    curves.push_back(std::move(c));
    return;
  }
  if (a < b || (a > b && between_when_reversed)) {
    c.t0 = std::min(a, b);
    c.t1 = std::max(a, b);
  }
  curves.push_back(std::move(c));
}

TrimBound bound_of(const Trim& t) {
  if (t.point) return trim::AtPoint{*t.point};
  if (t.parameter) return trim::AtParameter{*t.parameter};
  return trim::Unbounded{};
}

void convert_trimmed(StepContext& ctx, u64 number, StepList params, std::vector<Curve>& curves,
                     std::vector<std::string>& warnings) {
  const u64* basis_ref = ref_at(params, 1);
  if (!basis_ref) return;
  const StepEntity* basis = ctx.entities.find(*basis_ref);
  if (!basis) return;
  Trim trim1, trim2;
  if (params.size() > 2) {
    trim1 = read_trim(ctx, params[2]);
    if (params.size() >= 4) trim2 = read_trim(ctx, params[3]);
  }
  // sense_agreement .F.: the curve runs against its basis, from trim 1 back
  // to trim 2, which is the basis's own way from trim 2 to trim 1.
  if (is_false_flag(params, 4)) std::swap(trim1, trim2);

  if (const auto line = keyword_params(*basis, "LINE")) {
    std::optional<Vec3> p0;
    if (const u64* r = ref_at(*line, 1)) p0 = resolve_point(ctx, *r);
    std::optional<Vec3> v;
    if (const u64* r = ref_at(*line, 2)) {
      if (const auto vec = params_of(ctx, *r, "VECTOR")) {
        const u64* dir_ref = ref_at(*vec, 1);
        const auto d = dir_ref ? resolve_direction(ctx, *dir_ref) : std::nullopt;
        const auto m = vec->size() >= 3 ? as_number((*vec)[2]) : std::nullopt;
        if (d && m)
          v = Vec3{(*d)[0] * *m * ctx.length_factor, (*d)[1] * *m * ctx.length_factor, (*d)[2] * *m * ctx.length_factor};
      }
    }
    const auto end_of = [&](const Trim& t) -> std::optional<Vec3> {
      if (t.point) return t.point;
      if (p0 && v && t.parameter) return *p0 + *t.parameter * *v;
      return std::nullopt;
    };
    const auto a = end_of(trim1), b = end_of(trim2);
    if (a && b)
      curves.push_back(curve::Line{*a, *b});
    else
      warnings.push_back(fmt::format("#{} TRIMMED_CURVE(LINE) : bornes indéterminées", number));
  } else if (const auto circle = keyword_params(*basis, "CIRCLE")) {
    if (auto arc = circle_arc(ctx, *circle, bound_of(trim1), bound_of(trim2), warnings)) curves.push_back(*arc);
  } else if (is_bspline(*basis)) {
    bool closed_flag = false;
    auto c = read_bspline(ctx, *basis, closed_flag);
    if (!c) return;
    const bool closed = bspline_is_closed(*c, closed_flag);
    // A parameter trim is taken as it is (modulo the period on a closed
    // curve); a point trim at the parameter of the nearest curve point.
    const auto parameter_of = [&](const Trim& t) -> std::optional<double> {
      if (t.parameter) return closed ? wrap_parameter(*c, *t.parameter) : *t.parameter;
      if (t.point) return nurbs_nearest_parameter(*c, *t.point);
      return std::nullopt;
    };
    const auto a = parameter_of(trim1), b = parameter_of(trim2);
    if (a && b)
      append_bspline_piece(std::move(*c), *a, *b, closed, false, curves);
    else
      curves.push_back(std::move(*c));
  } else {
    warnings.push_back(fmt::format("#{} TRIMMED_CURVE sur base non gérée ({})", number, keyword_or_complex(*basis)));
  }
}

}  // namespace

void convert_curve(StepContext& ctx, u64 number, std::vector<Curve>& curves, std::vector<std::string>& warnings) {
  // Composite curves are expanded with an explicit stack of segment lists,
  // so that neither a long chain nor a cycle of composites deepens the
  // call stack.
  struct Pending {
    StepList segments;
    std::size_t next;
  };
  std::vector<Pending> stack;

  const auto convert_one = [&](u64 n) {
    const StepEntity* e = ctx.entities.find(n);
    if (!e) return;
    if (const auto p = keyword_params(*e, "TRIMMED_CURVE")) {
      convert_trimmed(ctx, n, *p, curves, warnings);
    } else if (const auto p = keyword_params(*e, "POLYLINE")) {
      if (p->size() < 2) return;
      const auto list = as_list((*p)[1]);
      if (!list) return;
      auto points = reference_points(ctx, *list);
      if (points.size() >= 2) curves.push_back(curve::Polyline{std::move(points)});
    } else if (is_bspline(*e)) {
      if (auto c = bspline_curve(ctx, n)) curves.push_back(std::move(*c));
    } else if (const auto p = keyword_params(*e, "CIRCLE")) {
      if (auto arc = circle_arc(ctx, *p, trim::Unbounded{}, trim::Unbounded{}, warnings)) curves.push_back(*arc);
    } else if (const auto p = keyword_params(*e, "COMPOSITE_CURVE")) {
      if (p->size() < 2) return;
      const auto segments = as_list((*p)[1]);
      if (!segments) return;
      if (!ctx.expanded_composites.insert(n).second) return;
      stack.push_back({*segments, 0});
    } else if (has_keyword(*e, "LINE")) {
      warnings.push_back(
          fmt::format("#{} LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées", n));
    }
  };

  convert_one(number);
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next >= top.segments.size()) {
      stack.pop_back();
      continue;
    }
    const StepValue& item = top.segments[top.next++];
    const u64* r = as_ref(item);
    if (!r) continue;
    const auto segment = params_of(ctx, *r, "COMPOSITE_CURVE_SEGMENT");
    if (!segment || segment->size() < 3) continue;
    if (const u64* parent = ref_at(*segment, 2)) convert_one(*parent);
  }
}

void convert_edge(StepContext& ctx, u64 number, StepList params, std::vector<Curve>& curves,
                  std::vector<std::string>& warnings) {
  std::optional<Vec3> start, end;
  if (const u64* r = ref_at(params, 1)) start = resolve_vertex(ctx, *r);
  if (const u64* r = ref_at(params, 2)) end = resolve_vertex(ctx, *r);
  const u64* geometry_ref = ref_at(params, 3);
  if (!geometry_ref) return;
  const StepEntity* geometry = ctx.entities.find(*geometry_ref);
  if (!geometry) return;
  // same_sense .F.: the curve's own direction runs from the edge's end
  // vertex to its start vertex.
  if (is_false_flag(params, 4)) std::swap(start, end);

  if (has_keyword(*geometry, "LINE")) {
    if (start && end)
      curves.push_back(curve::Line{*start, *end});
    else
      warnings.push_back(fmt::format("#{} EDGE_CURVE(LINE) sans sommets", number));
  } else if (const auto circle = keyword_params(*geometry, "CIRCLE")) {
    TrimBound b1 = trim::Unbounded{}, b2 = trim::Unbounded{};
    if (start && end && norm(*end - *start) >= 1e-9) {
      b1 = trim::AtPoint{*start};
      b2 = trim::AtPoint{*end};
    }
    if (auto arc = circle_arc(ctx, *circle, b1, b2, warnings)) curves.push_back(*arc);
  } else if (is_bspline(*geometry)) {
    bool closed_flag = false;
    auto c = read_bspline(ctx, *geometry, closed_flag);
    if (!c) return;
    // The piece between the vertices, at the parameters of the nearest
    // curve points; without both vertices, the whole curve.
    if (start && end) {
      const double a = nurbs_nearest_parameter(*c, *start), b = nurbs_nearest_parameter(*c, *end);
      const bool closed = bspline_is_closed(*c, closed_flag);
      append_bspline_piece(std::move(*c), a, b, closed, true, curves);
    } else {
      curves.push_back(std::move(*c));
    }
  } else {
    warnings.push_back(fmt::format("#{} EDGE_CURVE sur base non gérée ({})", number, keyword_or_complex(*geometry)));
  }
}

}  // namespace corvane
