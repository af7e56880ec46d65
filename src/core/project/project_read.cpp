// Reading a Model from the project file. The record rules (fields, defaults,
// the sequence form, enumerations, maps keyed by identifiers) are written once
// over two sources: TextSource reads straight from the text, TreeSource from a
// generic tree after migration. The two differ where the file format says they
// do: repeated fields, the order in which faults are met, surplus elements,
// the forms accepted for enumerations, and positions.

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <span>

#include "core/project/project.h"
#include "core/project/project_detail.h"

namespace corvane {

namespace {

using json = nlohmann::json;
using namespace json_msg;

// ---------------------------------------------------------------- messages

std::string invalid_type(std::string_view found, std::string_view expected) {
  // Builds the message for a value of the wrong JSON kind; for example invalid_type("unit
  // variant", "struct variant") gives "invalid type: unit variant, expected struct variant".
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
// Builds the message for a value of the right kind that is refused, such as a negative number
// where an unsigned one is read, or a number above the target range.
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
// Builds the message for a sequence or map of the wrong size. n is the count met so far, so [1,2]
// read as a three-element array gives "invalid length 2, expected an array of length 3".
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}

// ---------------------------------------------------------------- descriptions of records and enumerations

struct FieldInfo {
  // The key in the object form. The field's position in its array is also its place in the
  // sequence form and the index handed to the field callback.
  std::string_view name;
  bool may_be_missing = false;  // missing in the object form: none / default
  bool seq_default = false;     // may also be left off the end of the sequence form
};

// Describes one record kind for both forms. It holds the text used in error messages and the
// fields in declaration order, which fixes both the sequence positions and the indices the field
// switches expect.
struct StructInfo {
  std::string_view expecting;  // "struct Segment", "struct variant Load::NodalForce"
  std::span<const FieldInfo> fields;

  // Searches linearly for an exact key match. A result of -1 means the key is not a field of this
  // record, and visit_members then skips the member.
  int find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == key) return static_cast<int>(i);
    return -1;
  }
  // Gives the expected text for a sequence form that is too short, e.g. "struct Node with 1
  // element" or "struct Segment with 9 elements".
  std::string seq_expecting() const {
    return fmt::format("{} with {} element{}", expecting, fields.size(), fields.size() == 1 ? "" : "s");
  }
};

// Says how a variant carries data. Unit carries none (null when written as a one-member object),
// Newtype carries one value, and Struct carries a record of named fields.
enum class VariantKind { Unit, Newtype, Struct };

// names and kinds are parallel arrays indexed by the variant number that the content callbacks
// switch on, so both must list the variants in the same order.
struct EnumInfo {
  std::span<const std::string_view> names;
  std::span<const VariantKind> kinds;

  // Returns the variant number of an exact name match, or -1 for an unknown name.
  int find(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Builds the message for an unknown variant and lists every accepted name in table order. One
  // name is quoted alone, two are joined by "or", and three or more follow "one of"; for the frame
  // enumeration, "Fixed" gives "unknown variant `Fixed`, expected `Global` or `Local`".
  std::string unknown(std::string_view name) const {
    std::string expected;
    if (names.size() == 1) {
      expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
      expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
      expected = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) expected += ", ";
        expected += fmt::format("`{}`", names[i]);
      }
    }
    return fmt::format("unknown variant `{}`, expected {}", name, expected);
  }
};

// Takes an int so that a negative end-of-input value from peek can be passed in; it is simply not
// a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- the direct reading

class TextSource {
 public:
  // Reads straight from the text. Position, nesting and error state all live in r, and every
  // method below reads through it.
  explicit TextSource(std::string_view text) : r(text) {}

  TextReader r;
  // The key views handed out by Map::next_field point into this buffer. Such a view stays valid
  // only until the next key or variant name is parsed into it.
  std::string key;  // scratch for member keys and variant names

  // Both methods forward to the reader. fail records an error and fix() gives the result to return
  // after it, which is how the helpers below end once they have called fail.
  bool fail(std::string_view message) { return r.fail(message); }
  bool fix() { return r.fix(); }

  // Chooses by the first non-blank character. End of input is reported as such, a '-' or a digit
  // starts a number that is parsed in full, and any other character is a wrong type at that spot.
  bool number(JsonNumber& n, std::string_view expected) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c == '-' || is_digit(c)) return r.parse_number(n);
    return r.invalid_type_here(expected);
  }

  // Only the first letter picks the value; parse_ident then checks the rest of the literal, so a
  // cut-off "tru" still fails there.
  bool boolean(bool& out) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != 't' && c != 'f') return r.invalid_type_here("a boolean");
    r.eat();
    out = c == 't';
    return r.parse_ident(out ? "rue" : "alse");
  }

  // The opening quote is consumed here, and parse_string reads the contents up to the closing
  // quote into the cleared out.
  bool string(std::string& out) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '"') return r.invalid_type_here("a string");
    r.eat();
    out.clear();
    return r.parse_string(out);
  }

  // Never fails on a non-null value. Anything other than 'n' leaves the input untouched with
  // is_null false, so the caller reads the value itself; this is how optional values tell null
  // from a present value.
  bool null(bool& is_null) {
    is_null = false;
    if (r.ws_peek() != 'n') return true;
    r.eat();
    is_null = true;
    return r.parse_ident("ull");
  }

  // A unit value is written as null. It is used for the payload of a unit variant in the
  // one-member object form.
  bool unit() {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != 'n') return r.invalid_type_here("unit");
    r.eat();
    return r.parse_ident("ull");
  }

  // A cursor over array elements. first_ is passed by reference to array_next on every call, so
  // the reader can tell the first element from later ones that need a separating comma.
  class Seq {
   public:
    explicit Seq(TextSource& s) : s_(s) {}
    bool next(bool& has) { return s_.r.array_next(first_, has); }

   private:
    TextSource& s_;
    bool first_ = true;
  };

  // A cursor over object members, with the same first_ handling as Seq.
  class Map {
   public:
    explicit Map(TextSource& s) : s_(s) {}

    // Once object_next reports a member, this consumes the key's opening quote and parses the key
    // into the shared scratch buffer.
    bool next_field(bool& has, std::string_view& key) {
      if (!s_.r.object_next(first_, has)) return false;
      if (!has) return true;
      s_.r.eat();
      s_.key.clear();
      if (!s_.r.parse_string(s_.key)) return false;
      key = s_.key;
      return true;
    }

    // An identifier key: the raw characters between the quotes must be an
    // unsigned decimal number.
    bool next_id(bool& has, u64& id);

    // value consumes the colon before a member's value is read. skip also parses the value with no
    // target, so an unknown member is kept nowhere but must still be well-formed text.
    bool value() { return s_.r.parse_colon(); }
    bool skip() { return s_.r.parse_colon() && s_.r.parse_value(nullptr); }

   private:
    TextSource& s_;
    bool first_ = true;
  };

  // Accepts only a JSON array; any other first character is a type error naming expected.
  template <class F>
  bool seq(std::string_view expected, F&& visit) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '[') return r.invalid_type_here(expected);
    return in_array(visit);
  }

  // The object-only counterpart of seq, used for the maps keyed by identifiers.
  template <class F>
  bool map(std::string_view expected, F&& visit) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '{') return r.invalid_type_here(expected);
    return in_object(visit);
  }

  // A record may be written as an array of its fields in declaration order or as an object of
  // named members; the first character picks the visitor.
  template <class FS, class FM>
  bool record(std::string_view expected, FS&& on_seq, FM&& on_map) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c == '[') return in_array(on_seq);
    if (c == '{') return in_object(on_map);
    return r.invalid_type_here(expected);
  }

  // In the direct reading a struct variant accepts both record forms, unlike the tree reading.
  template <class FS, class FM>
  bool struct_variant(std::string_view expected, FS&& on_seq, FM&& on_map) {
    return record(expected, on_seq, on_map);
  }

  // An enumeration: the variant name as a string, or an object of one member
  // whose key is the variant name. `content(v)` sets the value of variant v,
  // reading its payload for newtype and struct variants.
  template <class F>
  bool enumeration(const EnumInfo& e, F&& content) {
    // The object form is handled first: enter nesting, eat '{', read the variant name, then the
    // colon.
    const int c = r.ws_peek();
    if (c == '{') {
      if (!r.enter()) return false;
      r.eat();
      int v = -1;
      if (!variant_name(e, v) || !r.parse_colon()) return false;
      // A unit variant in object form must carry null, as in {"Global":null}; its content callback
      // then reads nothing more.
      if (e.kinds[v] == VariantKind::Unit && !unit()) return false;
      if (!content(v)) return false;
      // Only one member is allowed. After the payload the next character must close the object, so
      // {"Global":null,"x":1} fails at the comma.
      r.leave();
      const int d = r.ws_peek();
      if (d == '}') {
        r.eat();
        return true;
      }
      return r.fail_here(d < 0 ? kEofObject : kExpectedValue);
    }
    // A bare string can name only a unit variant. For a newtype or struct variant the payload is
    // missing, which is reported as "invalid type: unit variant, expected newtype variant" or the
    // struct equivalent.
    if (c == '"') {
      int v = -1;
      if (!variant_name(e, v)) return false;
      switch (e.kinds[v]) {
        case VariantKind::Unit: return content(v);
        case VariantKind::Newtype: return fail(invalid_type("unit variant", "newtype variant"));
        case VariantKind::Struct: return fail(invalid_type("unit variant", "struct variant"));
      }
    }
    // Covers any other first character, such as a number or an array, and end of input.
    return r.fail_next(c < 0 ? kEofValue : kExpectedValue);
  }

 private:
  // enter and leave bracket the nested reading and are always paired. leave runs even when the
  // visitor failed, before the closing bracket is checked.
  template <class F>
  bool in_array(F& visit) {
    if (!r.enter()) return false;
    r.eat();
    Seq q(*this);
    const bool ok = visit(q);
    r.leave();
    const bool closed = r.end_array();
    // Succeeds only when the visitor and the closing bracket both succeeded; otherwise the result
    // is the reader's fix() result.
    return (ok && closed) || r.fix();
  }

  template <class F>
  bool in_object(F& visit) {
    if (!r.enter()) return false;
    r.eat();
    Map m(*this);
    const bool ok = visit(m);
    r.leave();
    const bool closed = r.end_object();
    return (ok && closed) || r.fix();
  }

  // The name is decoded as a JSON string into key. An unknown name records the unknown-variant
  // message that lists the accepted names.
  bool variant_name(const EnumInfo& e, int& v) {
    const int c = r.ws_peek();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '"') return r.invalid_type_here("variant identifier");
    r.eat();
    key.clear();
    if (!r.parse_string(key)) return false;
    v = e.find(key);
    if (v < 0) {
      fail(e.unknown(key));
      return fix();
    }
    return true;
  }
};

// ---------------------------------------------------------------- the tree reading

class TreeSource {
 public:
  // Reading starts at the root value, whose tree was parsed whole beforehand.
  explicit TreeSource(const json& root) : cur(&root) {}

  // The containers move cur to the child about to be read, and enumeration moves it to a payload.
  // The scalar readers only look at *cur and never move it.
  const json* cur;  // the value to be read next
  // Holds the first failure only, because later calls to fail leave it unchanged;
  // deserialize_model reports this stored error.
  std::optional<JsonError> error;

  bool fail(std::string_view message) {
    if (!error) error = JsonError{std::string(message)};
    return false;
  }
  // The tree reading never goes on after a fault, so every helper that returns fix() after fail
  // ends the reading here.
  bool fix() { return false; }

  // Maps the tree's three number kinds onto JsonNumber. A non-negative value stored as signed
  // becomes Unsigned, so 5 is classed the same way in both readings, and only values below zero
  // become Negative.
  bool number(JsonNumber& n, std::string_view expected) {
    switch (cur->type()) {
      case json::value_t::number_unsigned:
        n = JsonNumber{JsonNumber::Kind::Unsigned, cur->get<std::uint64_t>(), 0, 0.0};
        return true;
      case json::value_t::number_integer: {
        const std::int64_t v = cur->get<std::int64_t>();
        n = v < 0 ? JsonNumber{JsonNumber::Kind::Negative, 0, v, 0.0}
                  : JsonNumber{JsonNumber::Kind::Unsigned, static_cast<std::uint64_t>(v), 0, 0.0};
        return true;
      }
      case json::value_t::number_float:
        n = JsonNumber{JsonNumber::Kind::Float, 0, 0, cur->get<double>()};
        return true;
      default: return fail(invalid_type(describe_json(*cur), expected));
    }
  }

  bool boolean(bool& out) {
    if (!cur->is_boolean()) return fail(invalid_type(describe_json(*cur), "a boolean"));
    out = cur->get<bool>();
    return true;
  }

  bool string(std::string& out) {
    if (!cur->is_string()) return fail(invalid_type(describe_json(*cur), "a string"));
    out = cur->get_ref<const std::string&>();
    return true;
  }

  // Never fails; a non-null value stays in cur for the caller to read.
  bool null(bool& is_null) {
    is_null = cur->is_null();
    return true;
  }

  bool unit() { return cur->is_null() || fail(invalid_type(describe_json(*cur), "unit")); }

  // Walks a stored array. next points cur at the next element and sets has to false once every
  // element is taken, without moving past the end.
  class Seq {
   public:
    Seq(TreeSource& s, const json::array_t& a) : s_(s), a_(a) {}
    bool next(bool& has) {
      has = i_ < a_.size();
      if (has) s_.cur = &a_[i_++];
      return true;
    }
    // Counts the elements not yet taken; in_array refuses any that are left over.
    std::size_t remaining() const { return a_.size() - i_; }

   private:
    TreeSource& s_;
    const json::array_t& a_;
    std::size_t i_ = 0;
  };

  // Walks a stored object in the tree's key order, which is ascending byte order with one entry
  // per key. Members are therefore met in that order, not in the order of the file.
  class Map {
   public:
    Map(TreeSource& s, const json::object_t& o) : s_(s), o_(o), it_(o.begin()) {}

    bool next_field(bool& has, std::string_view& key) {
      has = it_ != o_.end();
      if (!has) return true;
      key = it_->first;
      s_.cur = &it_->second;
      ++it_;
      ++taken_;
      return true;
    }
    // Decodes the key as an identifier before the value is visited, so a key that is not a decimal
    // number fails before its value is looked at.
    bool next_id(bool& has, u64& id) {
      has = it_ != o_.end();
      if (!has) return true;
      if (!s_.map_key(it_->first, id)) return false;
      s_.cur = &it_->second;
      ++it_;
      ++taken_;
      return true;
    }
    // Neither method has anything to consume. next_field has already pointed cur at the value, and
    // a skipped value needs no check because the tree holds only well-formed values.
    bool value() { return true; }
    bool skip() { return true; }
    // taken_ counts every member handed out, skipped ones included.
    std::size_t remaining() const { return o_.size() - taken_; }

   private:
    TreeSource& s_;
    const json::object_t& o_;
    json::object_t::const_iterator it_;
    std::size_t taken_ = 0;
  };

  template <class F>
  bool seq(std::string_view expected, F&& visit) {
    if (!cur->is_array()) return fail(invalid_type(describe_json(*cur), expected));
    return in_array(visit);
  }

  template <class F>
  bool map(std::string_view expected, F&& visit) {
    if (!cur->is_object()) return fail(invalid_type(describe_json(*cur), expected));
    return in_object(visit);
  }

  // Makes the same choice as the direct reading, taken from the stored kind instead of a
  // character.
  template <class FS, class FM>
  bool record(std::string_view expected, FS&& on_seq, FM&& on_map) {
    if (cur->is_array()) return in_array(on_seq);
    if (cur->is_object()) return in_object(on_map);
    return fail(invalid_type(describe_json(*cur), expected));
  }

  // The fields of a struct variant must be an object in the tree reading.
  template <class FS, class FM>
  bool struct_variant(std::string_view, FS&&, FM&& on_map) {
    // A sequence here is refused even where the direct reading would accept it.
    if (cur->is_object()) return in_object(on_map);
    return fail(invalid_type(describe_json(*cur), "struct variant"));
  }

  template <class F>
  bool enumeration(const EnumInfo& e, F&& content) {
    // Accepts a string, read as a unit variant, or an object of exactly one member whose key is
    // the name. {} or an object with two keys gives "invalid value: map, expected map with a
    // single key".
    const json& v = *cur;
    std::string_view name;
    const json* payload = nullptr;
    if (v.is_object()) {
      const auto& o = v.get_ref<const json::object_t&>();
      if (o.size() != 1) return fail(invalid_value("map", "map with a single key"));
      name = o.begin()->first;
      payload = &o.begin()->second;
    } else if (v.is_string()) {
      name = v.get_ref<const std::string&>();
    } else {
      return fail(invalid_type(describe_json(v), "string or map"));
    }
    const int k = e.find(name);
    if (k < 0) return fail(e.unknown(name));
    switch (e.kinds[k]) {
      case VariantKind::Unit:
        // A unit variant may be a plain string or a one-member object whose payload is null.
        if (payload && !payload->is_null()) return fail(invalid_type(describe_json(*payload), "unit"));
        return content(k);
      case VariantKind::Newtype:
        if (!payload) return fail(invalid_type("unit variant", "newtype variant"));
        // For newtype and struct variants, cur moves to the payload before content reads it.
        cur = payload;
        return content(k);
      case VariantKind::Struct:
        if (!payload) return fail(invalid_type("unit variant", "struct variant"));
        cur = payload;
        return content(k);
    }
    return false;
  }

  // An identifier key, decoded: it must begin with a digit or a minus sign
  // and be a whole unsigned number with nothing after it.
  bool map_key(std::string_view text, u64& id);

 private:
  template <class F>
  bool in_array(F& visit) {
    // Unlike the direct reading, elements left over after a successful visitor are refused. A
    // three-element array read as a pair gives "invalid length 3, expected fewer elements in
    // array".
    const auto& a = cur->get_ref<const json::array_t&>();
    Seq q(*this, a);
    if (!visit(q)) return false;
    if (q.remaining() != 0) return fail(invalid_length(a.size(), "fewer elements in array"));
    return true;
  }

  template <class F>
  bool in_object(F& visit) {
    // Applies the same leftover check to objects. The record and map visitors read until has is
    // false, so the check fires only for a visitor that returns success early.
    const auto& o = cur->get_ref<const json::object_t&>();
    Map m(*this, o);
    if (!visit(m)) return false;
    if (m.remaining() != 0) return fail(invalid_length(o.size(), "fewer elements in map"));
    return true;
  }
};

// ---------------------------------------------------------------- values

template <class Src>
bool to_unsigned(Src& s, const JsonNumber& n, u64 max, std::string_view expected, u64& out) {
  // Narrows a parsed number to the range 0 to max. A negative number is an invalid value and any
  // number classed as Float is an invalid type. After a failure the result is the source's fix()
  // result, which is always false in the tree reading.
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u <= max) {
        out = n.u;
        return true;
      }
      s.fail(invalid_value(describe_number(n), expected));
      return s.fix();
    case JsonNumber::Kind::Negative:
      s.fail(invalid_value(describe_number(n), expected));
      return s.fix();
    case JsonNumber::Kind::Float:
      s.fail(invalid_type(describe_number(n), expected));
      return s.fix();
  }
  return false;
}

// Reads an identifier key in the direct reading. After the opening quote, the number is read
// straight from the key's raw characters and the closing quote must follow at once, so "12" gives
// 12, "12a" fails at the 'a', and a key starting with a backslash escape fails the first-character
// check.
bool TextSource::Map::next_id(bool& has, u64& id) {
  if (!s_.r.object_next(first_, has)) return false;
  if (!has) return true;
  s_.r.eat();
  const int c = s_.r.peek();
  // The first raw character is checked before number runs. Because number skips whitespace, this
  // check is what refuses a key such as " 1" or the empty key "".
  if (c != '-' && !is_digit(c)) return s_.r.fail_here(kNumericKey);
  JsonNumber n;
  // The key must fit in u64, so "-1" is an invalid value and "1.5" an invalid type.
  if (!s_.number(n, "u64") || !to_unsigned(s_, n, std::numeric_limits<u64>::max(), "u64", id)) return false;
  if (s_.r.peek() != '"') return s_.r.fail_next(kExpectedDoubleQuote);
  s_.r.eat();
  return true;
}

// Reads an identifier key in the tree reading. The already decoded key string gets its own
// TextReader and must start with '-' or a digit; a parse error from that reader is copied as the
// message, and any character after the number fails.
bool TreeSource::map_key(std::string_view text, u64& id) {
  TextReader key(text);
  const int c = key.peek();
  if (c != '-' && !is_digit(c)) return fail(kNumericKey);
  JsonNumber n;
  if (!key.parse_number(n)) return fail(key.error().message);
  if (!to_unsigned(*this, n, std::numeric_limits<u64>::max(), "u64", id)) return false;
  // peek gives a negative value only at the end of the key, so anything else means trailing
  // characters.
  if (key.peek() >= 0) return fail(kNumericKey);
  return true;
}

// Each read_value overload reads one value from either source into its argument and returns false
// once an error stands.
template <class Src>
bool read_value(Src& s, u64& v) {
  JsonNumber n;
  return s.number(n, "u64") && to_unsigned(s, n, std::numeric_limits<u64>::max(), "u64", v);
}

template <class Src>
bool read_value(Src& s, u32& v) {
  JsonNumber n;
  u64 w = 0;
  // The value is read into a u64 capped at the u32 maximum, so 4294967296 is refused before the
  // narrowing cast.
  if (!s.number(n, "u32") || !to_unsigned(s, n, std::numeric_limits<u32>::max(), "u32", w)) return false;
  v = static_cast<u32>(w);
  return true;
}

template <class Src>
bool read_value(Src& s, std::uint8_t& v) {
  JsonNumber n;
  u64 w = 0;
  // 255 is the largest u8, so 256 is an invalid value.
  if (!s.number(n, "u8") || !to_unsigned(s, n, 255, "u8", w)) return false;
  v = static_cast<std::uint8_t>(w);
  return true;
}

template <class Src>
bool read_value(Src& s, double& v) {
  JsonNumber n;
  if (!s.number(n, "f64")) return false;
  // Every number kind is accepted and converted, so an integer such as 2 reads as 2.0.
  v = n.as_double();
  return true;
}

template <class Src>
bool read_value(Src& s, bool& v) {
  return s.boolean(v);
}

template <class Src>
bool read_value(Src& s, std::string& v) {
  return s.string(v);
}

template <class Src, class T>
bool read_value(Src& s, std::optional<T>& v) {
  // Null resets v. Otherwise the inner value is read into a fresh T and moved in only on success,
  // so a failed read leaves v as it was.
  bool is_null = false;
  if (!s.null(is_null)) return false;
  if (is_null) {
    v.reset();
    return true;
  }
  T x{};
  if (!read_value(s, x)) return false;
  v = std::move(x);
  return true;
}

template <std::size_t N>
const std::string& array_expecting() {
  // Builds one static string per length, once, and reuses it for the type and length messages.
  static const std::string text = fmt::format("an array of length {}", N);
  return text;
}

template <class Src, class T, std::size_t N>
bool read_value(Src& s, std::array<T, N>& v) {
  // Reads exactly N elements in order, and a short array fails at the first missing index.
  // Elements past N are not read here; the tree reading refuses them in in_array.
  return s.seq(array_expecting<N>(), [&](auto& q) {
    for (std::size_t i = 0; i < N; ++i) {
      bool has = false;
      if (!q.next(has)) return false;
      if (!has) return s.fail(invalid_length(i, array_expecting<N>()));
      if (!read_value(s, v[i])) return false;
    }
    return true;
  });
}

template <class Src>
bool read_value(Src& s, std::pair<double, double>& v) {
  static constexpr std::string_view kExpected = "a tuple of size 2";
  // A pair is written as a two-element array. A missing element is reported with length 0 or 1.
  return s.seq(kExpected, [&](auto& q) {
    bool has = false;
    if (!q.next(has)) return false;
    if (!has) return s.fail(invalid_length(0, kExpected));
    if (!read_value(s, v.first)) return false;
    if (!q.next(has)) return false;
    if (!has) return s.fail(invalid_length(1, kExpected));
    return read_value(s, v.second);
  });
}

template <class Src, class T>
bool read_value(Src& s, std::vector<T>& v) {
  // v is cleared first so it holds only the file's elements. Each element is read into a
  // value-initialised T and appended in file order.
  v.clear();
  return s.seq("a sequence", [&](auto& q) {
    for (;;) {
      bool has = false;
      if (!q.next(has)) return false;
      if (!has) return true;
      T x{};
      if (!read_value(s, x)) return false;
      v.push_back(std::move(x));
    }
  });
}

template <class Src>
bool read_value(Src& s, std::set<u64>& v) {
  // Repeated identifiers collapse silently because insert ignores a value already held.
  v.clear();
  return s.seq("a sequence", [&](auto& q) {
    for (;;) {
      bool has = false;
      if (!q.next(has)) return false;
      if (!has) return true;
      u64 x = 0;
      if (!read_value(s, x)) return false;
      v.insert(x);
    }
  });
}

template <class Src, class T>
bool read_value(Src& s, std::map<u64, T>& v) {
  v.clear();
  // Reads an object whose keys are decimal identifiers. For each member the key is decoded first,
  // then value consumes the colon in the direct reading, then the entry is read into a fresh T.
  return s.map("a map", [&](auto& m) {
    for (;;) {
      bool has = false;
      u64 id = 0;
      if (!m.next_id(has, id)) return false;
      if (!has) return true;
      if (!m.value()) return false;
      T x{};
      if (!read_value(s, x)) return false;
      v.insert_or_assign(id, std::move(x));  // a repeated key keeps its last entry
    }
  });
}

// ---------------------------------------------------------------- records

template <class Src, class Rec, class Field>
bool visit_fields_in_order(Src& s, typename Src::Seq& q, Rec& rec, const StructInfo& info, Field& field) {
  // Reads the sequence form, where field i is element i. A missing element is allowed only for a
  // seq_default field, which then keeps the record's prior value. For Segment, 7 elements leave
  // disabled and rigid at their defaults, while 6 fail with "invalid length 6, expected struct
  // Segment with 9 elements" because source is not seq_default.
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    bool has = false;
    if (!q.next(has)) return false;
    if (!has) {
      if (info.fields[i].seq_default) continue;
      return s.fail(invalid_length(i, info.seq_expecting()));
    }
    // The field index is passed so that one switch serves both the sequence and the object form.
    if (!field(s, rec, static_cast<int>(i))) return false;
  }
  return true;
}

template <class Src, class Rec, class Field>
bool visit_members(Src& s, typename Src::Map& m, Rec& rec, const StructInfo& info, Field& field) {
  // Bit i marks field i as read. The 32-bit mask limits a record to 32 fields; the largest record
  // here has 11.
  std::uint32_t seen = 0;
  for (;;) {
    bool has = false;
    std::string_view key;
    if (!m.next_field(has, key)) return false;
    if (!has) break;
    const int idx = info.find(key);
    // An unknown key is passed over; in the direct reading skip still checks that its value is
    // well-formed.
    if (idx < 0) {
      if (!m.skip()) return false;
      continue;
    }
    const std::uint32_t bit = std::uint32_t{1} << idx;
    // Only the direct reading can meet a repeated field, since the tree keeps one entry per key.
    // The error is raised when the second occurrence is met, e.g. "duplicate field `a`".
    if (seen & bit) return s.fail(fmt::format("duplicate field `{}`", info.fields[idx].name));
    if (!m.value() || !field(s, rec, idx)) return false;
    seen |= bit;
  }
  // Absent fields are checked after the whole object, in declaration order, so a Segment holding
  // only a fails with "missing field `b`". A may_be_missing field that is absent keeps the
  // record's existing value.
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (!(seen & (std::uint32_t{1} << i)) && !info.fields[i].may_be_missing)
      return s.fail(fmt::format("missing field `{}`", info.fields[i].name));
  }
  return true;
}

template <class Src, class Rec, class Field>
bool read_record(Src& s, Rec& rec, const StructInfo& info, Field field) {
  // The same field callback serves both forms; the source decides which form it met.
  return s.record(
      info.expecting, [&](typename Src::Seq& q) { return visit_fields_in_order(s, q, rec, info, field); },
      [&](typename Src::Map& m) { return visit_members(s, m, rec, info, field); });
}

template <class Src, class Rec, class Field>
bool read_struct_variant(Src& s, Rec& rec, const StructInfo& info, Field field) {
  // Like read_record, but the source decides which forms a struct variant may take: both in the
  // direct reading, only the object form in the tree reading.
  return s.struct_variant(
      info.expecting, [&](typename Src::Seq& q) { return visit_fields_in_order(s, q, rec, info, field); },
      [&](typename Src::Map& m) { return visit_members(s, m, rec, info, field); });
}

// kRequired fields are needed in both forms. kOptional fields may be absent from the object form
// but must be present, possibly as null, in the sequence form. kDefaulted fields may also be left
// off the end of the sequence form.
constexpr FieldInfo kRequired(std::string_view name) { return FieldInfo{name, false, false}; }
constexpr FieldInfo kOptional(std::string_view name) { return FieldInfo{name, true, false}; }
constexpr FieldInfo kDefaulted(std::string_view name) { return FieldInfo{name, true, true}; }

// -- Node
constexpr FieldInfo kNodeFields[] = {kRequired("pos")};
// A node has a single required field, pos, so its sequence form is a one-element array.
constexpr StructInfo kNodeInfo{"struct Node", kNodeFields};

template <class Src>
bool read_value(Src& s, Node& n) {
  return read_record(s, n, kNodeInfo, [](Src& s, Node& n, int) { return read_value(s, n.pos); });
}

// -- BeamOrientation
constexpr std::string_view kOrientationNames[] = {"Auto", "Roll", "RefVector"};
// Auto carries nothing, while Roll and RefVector each carry one value that the content callback
// below reads.
constexpr VariantKind kOrientationKinds[] = {VariantKind::Unit, VariantKind::Newtype, VariantKind::Newtype};
constexpr EnumInfo kOrientationInfo{kOrientationNames, kOrientationKinds};

template <class Src>
bool read_value(Src& s, BeamOrientation& o) {
  // Variant numbers follow kOrientationNames: 0 is Auto, 1 is Roll, and the default branch is
  // RefVector. Each value is built locally and stored in o only after its payload reads.
  return s.enumeration(kOrientationInfo, [&](int v) {
    switch (v) {
      case 0: o = orientation::Auto{}; return true;
      case 1: {
        orientation::Roll roll;
        if (!read_value(s, roll.angle)) return false;
        o = roll;
        return true;
      }
      default: {
        orientation::RefVector ref;
        if (!read_value(s, ref.v)) return false;
        o = ref;
        return true;
      }
    }
  });
}

// -- Segment
constexpr FieldInfo kSegmentFields[] = {kRequired("a"),           kRequired("b"),           kOptional("section"),
                                        kOptional("material"),    kRequired("orientation"), kRequired("subdivisions"),
                                        kOptional("source"),      kDefaulted("disabled"),   kDefaulted("rigid")};
// The field order here is the sequence-form order, and it must match the indices of the switch
// below.
constexpr StructInfo kSegmentInfo{"struct Segment", kSegmentFields};

template <class Src>
bool read_value(Src& s, Segment& seg) {
  return read_record(s, seg, kSegmentInfo, [](Src& s, Segment& g, int i) {
    switch (i) {
      case 0: return read_value(s, g.a);
      case 1: return read_value(s, g.b);
      case 2: return read_value(s, g.section);
      case 3: return read_value(s, g.material);
      case 4: return read_value(s, g.orientation);
      case 5: return read_value(s, g.subdivisions);
      case 6: return read_value(s, g.source);
      case 7: return read_value(s, g.disabled);
      default: return read_value(s, g.rigid);
    }
  });
}

// -- SectionProperties
constexpr FieldInfo kPropertiesFields[] = {kRequired("a"),   kRequired("iy"),  kRequired("iz"),
                                           kRequired("j"),   kRequired("asy"), kRequired("asz"),
                                           kRequired("wy"),  kRequired("wz"),  kRequired("wt"),
                                           kRequired("stress_points"), kRequired("circular")};
// All eleven properties are required, so the sequence form of a SectionProperties must have
// exactly these eleven positions.
constexpr StructInfo kPropertiesInfo{"struct SectionProperties", kPropertiesFields};

template <class Src>
bool read_value(Src& s, SectionProperties& p) {
  return read_record(s, p, kPropertiesInfo, [](Src& s, SectionProperties& p, int i) {
    switch (i) {
      case 0: return read_value(s, p.a);
      case 1: return read_value(s, p.iy);
      case 2: return read_value(s, p.iz);
      case 3: return read_value(s, p.j);
      case 4: return read_value(s, p.asy);
      case 5: return read_value(s, p.asz);
      case 6: return read_value(s, p.wy);
      case 7: return read_value(s, p.wz);
      case 8: return read_value(s, p.wt);
      case 9: return read_value(s, p.stress_points);
      default: return read_value(s, p.circular);
    }
  });
}

// -- SectionShape
constexpr std::string_view kShapeNames[] = {"RoundTube", "RoundBar", "RectTube", "RectBar", "IBeam", "Custom"};
// Every shape is a struct variant, so a bare string such as "IBeam" is refused and the dimensions
// must follow as a record.
constexpr VariantKind kShapeKinds[] = {VariantKind::Struct, VariantKind::Struct, VariantKind::Struct,
                                       VariantKind::Struct, VariantKind::Struct, VariantKind::Struct};
constexpr EnumInfo kShapeInfo{kShapeNames, kShapeKinds};

constexpr FieldInfo kDtFields[] = {kRequired("d"), kRequired("t")};
constexpr FieldInfo kDFields[] = {kRequired("d")};
constexpr FieldInfo kHbtFields[] = {kRequired("h"), kRequired("b"), kRequired("t")};
constexpr FieldInfo kHbFields[] = {kRequired("h"), kRequired("b")};
constexpr FieldInfo kIBeamFields[] = {kRequired("h"), kRequired("b"), kRequired("tw"), kRequired("tf")};
constexpr FieldInfo kCustomFields[] = {kRequired("props")};
constexpr StructInfo kRoundTubeInfo{"struct variant SectionShape::RoundTube", kDtFields};
constexpr StructInfo kRoundBarInfo{"struct variant SectionShape::RoundBar", kDFields};
constexpr StructInfo kRectTubeInfo{"struct variant SectionShape::RectTube", kHbtFields};
constexpr StructInfo kRectBarInfo{"struct variant SectionShape::RectBar", kHbFields};
constexpr StructInfo kIBeamInfo{"struct variant SectionShape::IBeam", kIBeamFields};
constexpr StructInfo kCustomInfo{"struct variant SectionShape::Custom", kCustomFields};

// Reads the fields of a shape whose members are all numbers, in field order.
template <class Src, class S, std::size_t N>
bool read_dimensions(Src& s, SectionShape& out, const StructInfo& info, double S::*const (&members)[N]) {
  // shape is value-initialised, filled through the member-pointer table indexed by field number,
  // and copied to out only on success. The table order must match the variant's FieldInfo order;
  // for IBeam, index 2 is tw.
  S shape{};
  if (!read_struct_variant(s, shape, info, [&](Src& s, S& sh, int i) { return read_value(s, sh.*members[i]); }))
    return false;
  out = shape;
  return true;
}

template <class Src>
bool read_value(Src& s, SectionShape& out) {
  // Variant numbers follow kShapeNames, and the default branch is Custom. Custom's single field
  // props is a whole SectionProperties record and is moved into out only after it reads.
  return s.enumeration(kShapeInfo, [&](int v) {
    switch (v) {
      case 0: {
        static constexpr double shape::RoundTube::*m[] = {&shape::RoundTube::d, &shape::RoundTube::t};
        return read_dimensions(s, out, kRoundTubeInfo, m);
      }
      case 1: {
        static constexpr double shape::RoundBar::*m[] = {&shape::RoundBar::d};
        return read_dimensions(s, out, kRoundBarInfo, m);
      }
      case 2: {
        static constexpr double shape::RectTube::*m[] = {&shape::RectTube::h, &shape::RectTube::b,
                                                         &shape::RectTube::t};
        return read_dimensions(s, out, kRectTubeInfo, m);
      }
      case 3: {
        static constexpr double shape::RectBar::*m[] = {&shape::RectBar::h, &shape::RectBar::b};
        return read_dimensions(s, out, kRectBarInfo, m);
      }
      case 4: {
        static constexpr double shape::IBeam::*m[] = {&shape::IBeam::h, &shape::IBeam::b, &shape::IBeam::tw,
                                                      &shape::IBeam::tf};
        return read_dimensions(s, out, kIBeamInfo, m);
      }
      default: {
        shape::Custom custom;
        if (!read_struct_variant(s, custom, kCustomInfo,
                                 [](Src& s, shape::Custom& c, int) { return read_value(s, c.props); }))
          return false;
        out = std::move(custom);
        return true;
      }
    }
  });
}

// -- Section, Material
constexpr FieldInfo kSectionFields[] = {kRequired("name"), kRequired("shape"), kDefaulted("color"),
                                        kDefaulted("material")};
// color and material may be left out of either form; the first two fields are always required.
constexpr StructInfo kSectionInfo{"struct Section", kSectionFields};

template <class Src>
bool read_value(Src& s, Section& sec) {
  return read_record(s, sec, kSectionInfo, [](Src& s, Section& c, int i) {
    switch (i) {
      case 0: return read_value(s, c.name);
      case 1: return read_value(s, c.shape);
      case 2: return read_value(s, c.color);
      default: return read_value(s, c.material);
    }
  });
}

constexpr FieldInfo kMaterialFields[] = {kRequired("name"), kRequired("e"), kRequired("nu"), kRequired("density"),
                                         kRequired("fy")};
constexpr StructInfo kMaterialInfo{"struct Material", kMaterialFields};

template <class Src>
bool read_value(Src& s, Material& mat) {
  return read_record(s, mat, kMaterialInfo, [](Src& s, Material& m, int i) {
    switch (i) {
      case 0: return read_value(s, m.name);
      case 1: return read_value(s, m.e);
      case 2: return read_value(s, m.nu);
      case 3: return read_value(s, m.density);
      default: return read_value(s, m.fy);
    }
  });
}

// -- Support, LoadFrame, Load, LoadCase
constexpr FieldInfo kSupportFields[] = {kRequired("node"), kRequired("dof")};
constexpr StructInfo kSupportInfo{"struct Support", kSupportFields};

template <class Src>
bool read_value(Src& s, Support& sup) {
  return read_record(s, sup, kSupportInfo, [](Src& s, Support& p, int i) {
    // Index 0 is node; index 1, the only other field, is dof.
    return i == 0 ? read_value(s, p.node) : read_value(s, p.dof);
  });
}

constexpr std::string_view kFrameNames[] = {"Global", "Local"};
constexpr VariantKind kFrameKinds[] = {VariantKind::Unit, VariantKind::Unit};
// Both frames are unit variants, so "Local" and {"Local":null} are each accepted.
constexpr EnumInfo kFrameInfo{kFrameNames, kFrameKinds};

template <class Src>
bool read_value(Src& s, LoadFrame& f) {
  return s.enumeration(kFrameInfo, [&](int v) {
    // v is 0 or 1 here, since the frame enumeration has two names.
    f = v == 0 ? LoadFrame::Global : LoadFrame::Local;
    return true;
  });
}

constexpr std::string_view kLoadNames[] = {"NodalForce", "NodalMoment", "Distributed"};
constexpr VariantKind kLoadKinds[] = {VariantKind::Struct, VariantKind::Struct, VariantKind::Struct};
// Every load kind is a struct variant and needs its fields, e.g.
// {"NodalForce":{"node":..,"f":..}}.
constexpr EnumInfo kLoadInfo{kLoadNames, kLoadKinds};

constexpr FieldInfo kNodalForceFields[] = {kRequired("node"), kRequired("f")};
constexpr FieldInfo kNodalMomentFields[] = {kRequired("node"), kRequired("m")};
constexpr FieldInfo kDistributedFields[] = {kRequired("segment"), kRequired("f"), kRequired("frame")};
constexpr StructInfo kNodalForceInfo{"struct variant Load::NodalForce", kNodalForceFields};
constexpr StructInfo kNodalMomentInfo{"struct variant Load::NodalMoment", kNodalMomentFields};
constexpr StructInfo kDistributedInfo{"struct variant Load::Distributed", kDistributedFields};

template <class Src>
bool read_value(Src& s, Load& out) {
  // Variant numbers follow kLoadNames: 0 is NodalForce, 1 is NodalMoment, and the default branch
  // is Distributed. Each load is read into a local value and stored in out only when all its
  // fields read.
  return s.enumeration(kLoadInfo, [&](int v) {
    switch (v) {
      case 0: {
        load::NodalForce l;
        if (!read_struct_variant(s, l, kNodalForceInfo, [](Src& s, load::NodalForce& l, int i) {
              return i == 0 ? read_value(s, l.node) : read_value(s, l.f);
            }))
          return false;
        out = l;
        return true;
      }
      case 1: {
        load::NodalMoment l;
        if (!read_struct_variant(s, l, kNodalMomentInfo, [](Src& s, load::NodalMoment& l, int i) {
              return i == 0 ? read_value(s, l.node) : read_value(s, l.m);
            }))
          return false;
        out = l;
        return true;
      }
      default: {
        load::Distributed l;
        if (!read_struct_variant(s, l, kDistributedInfo, [](Src& s, load::Distributed& l, int i) {
              switch (i) {
                case 0: return read_value(s, l.segment);
                case 1: return read_value(s, l.f);
                default: return read_value(s, l.frame);
              }
            }))
          return false;
        out = l;
        return true;
      }
    }
  });
}

constexpr FieldInfo kCaseFields[] = {kRequired("name"),        kRequired("supports"),    kRequired("loads"),
                                     kRequired("self_weight"), kRequired("deactivated"), kRequired("enabled")};
// Every LoadCase field is required in both forms, enabled included.
constexpr StructInfo kCaseInfo{"struct LoadCase", kCaseFields};

template <class Src>
bool read_value(Src& s, LoadCase& lc) {
  return read_record(s, lc, kCaseInfo, [](Src& s, LoadCase& c, int i) {
    switch (i) {
      case 0: return read_value(s, c.name);
      case 1: return read_value(s, c.supports);
      case 2: return read_value(s, c.loads);
      case 3: return read_value(s, c.self_weight);
      case 4: return read_value(s, c.deactivated);
      default: return read_value(s, c.enabled);
    }
  });
}

// -- Sensor, Configuration
constexpr FieldInfo kSensorFields[] = {kRequired("name"), kRequired("node")};
constexpr StructInfo kSensorInfo{"struct Sensor", kSensorFields};

template <class Src>
bool read_value(Src& s, Sensor& sen) {
  return read_record(s, sen, kSensorInfo, [](Src& s, Sensor& x, int i) {
    return i == 0 ? read_value(s, x.name) : read_value(s, x.node);
  });
}

constexpr FieldInfo kConfigurationFields[] = {kRequired("name"), kRequired("deactivated")};
constexpr StructInfo kConfigurationInfo{"struct Configuration", kConfigurationFields};

template <class Src>
bool read_value(Src& s, Configuration& conf) {
  return read_record(s, conf, kConfigurationInfo, [](Src& s, Configuration& c, int i) {
    return i == 0 ? read_value(s, c.name) : read_value(s, c.deactivated);
  });
}

// -- ModelSettings, Model
constexpr FieldInfo kSettingsFields[] = {kRequired("weld_tolerance"),    kRequired("arc_sagitta"),
                                         kRequired("default_subdivisions"), kOptional("mesh_size"),
                                         kRequired("shear_deformation"), kRequired("gravity"),
                                         kOptional("default_material")};
// mesh_size and default_material may be absent from the object form, which leaves their defaults.
// In the sequence form they must be written, and null means none.
constexpr StructInfo kSettingsInfo{"struct ModelSettings", kSettingsFields};

template <class Src>
bool read_value(Src& s, ModelSettings& st) {
  return read_record(s, st, kSettingsInfo, [](Src& s, ModelSettings& t, int i) {
    switch (i) {
      case 0: return read_value(s, t.weld_tolerance);
      case 1: return read_value(s, t.arc_sagitta);
      case 2: return read_value(s, t.default_subdivisions);
      case 3: return read_value(s, t.mesh_size);
      case 4: return read_value(s, t.shear_deformation);
      case 5: return read_value(s, t.gravity);
      default: return read_value(s, t.default_material);
    }
  });
}

constexpr FieldInfo kModelFields[] = {kRequired("format_version"), kRequired("next_id"),  kRequired("nodes"),
                                      kRequired("segments"),       kRequired("sections"), kRequired("materials"),
                                      kRequired("cases"),          kDefaulted("sensors"), kDefaulted("configurations"),
                                      kRequired("settings"),       kDefaulted("revision")};
// sensors, configurations and revision may be left out. format_version is required and read like
// any other field; the version rule belongs to load_project.
constexpr StructInfo kModelInfo{"struct Model", kModelFields};

template <class Src>
bool read_value(Src& s, Model& model) {
  return read_record(s, model, kModelInfo, [](Src& s, Model& m, int i) {
    switch (i) {
      case 0: return read_value(s, m.format_version);
      case 1: return read_value(s, m.next_id);
      case 2: return read_value(s, m.nodes);
      case 3: return read_value(s, m.segments);
      case 4: return read_value(s, m.sections);
      case 5: return read_value(s, m.materials);
      case 6: return read_value(s, m.cases);
      case 7: return read_value(s, m.sensors);
      case 8: return read_value(s, m.configurations);
      case 9: return read_value(s, m.settings);
      default: return read_value(s, m.revision);
    }
  });
}

// -- the version probe: the document seen as a record of one field
struct VersionProbe {
  // Starts at 0 and is only ever set from the file.
  u32 format_version = 0;
};
constexpr FieldInfo kProbeFields[] = {kRequired("format_version")};
constexpr StructInfo kProbeInfo{"struct VersionProbe", kProbeFields};

template <class Src>
bool read_value(Src& s, VersionProbe& p) {
  // The document is read as a record of this one field, so in the object form every other member
  // of the model is skipped yet checked.
  return read_record(s, p, kProbeInfo, [](Src& s, VersionProbe& v, int) { return read_value(s, v.format_version); });
}

}  // namespace

namespace project_detail {

void raise_next_id(Model& m) {
  // When all five maps are empty, next_id keeps the value read from the file.
  if (m.nodes.empty() && m.segments.empty() && m.sections.empty() && m.materials.empty() && m.cases.empty()) return;
  const u64 top = largest_id(m);
  if (top == std::numeric_limits<u64>::max()) {
    // With the largest possible identifier held, top + 1 would overflow, so next_id is set to the
    // largest value instead.
    m.next_id = top;  // exhausted: take_id hands out nothing more
  } else {
    // For example, next_id 5 with a largest held identifier of 9 becomes 10, while next_id 20
    // stays 20.
    m.next_id = std::max(m.next_id, top + 1);
  }
}

Result<u32, JsonError> read_format_version(std::string_view text) {
  TextSource s(text);
  VersionProbe probe;
  // The probe must be followed by nothing but whitespace. Either failure returns the reader's
  // stored error, which carries the position.
  if (!read_value(s, probe) || !s.r.end_document()) return fail(s.r.error());
  return probe.format_version;
}

Result<nlohmann::json, JsonError> parse_tree(std::string_view text) {
  TextReader r(text);
  json tree;
  // parse_value fills tree, and end_document refuses anything after the top-level value.
  if (!r.parse_value(&tree) || !r.end_document()) return fail(r.error());
  return tree;
}

}  // namespace project_detail

Result<Model, JsonError> deserialize_model(std::string_view text) {
  TextSource s(text);
  Model model;
  // The whole document, end check included, must pass before next_id is raised.
  if (!read_value(s, model) || !s.r.end_document()) return fail(s.r.error());
  project_detail::raise_next_id(model);
  return model;
}

Result<Model, JsonError> deserialize_model(const nlohmann::json& tree) {
  TreeSource s(tree);
  Model model;
  // The error is the first fault the tree reading met. There is no end check because the tree was
  // parsed whole before this call.
  if (!read_value(s, model)) return fail(*s.error);
  project_detail::raise_next_id(model);
  return model;
}

}  // namespace corvane
