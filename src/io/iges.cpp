/*
 * Reads IGES text into wireframe curves and points. split_iges_sections sorts the 80-column
 * records by the section letter in column 73. read_global_section takes the delimiters and unit
 * scale, and build_directory pairs D records into entries keyed by position. entity_parameters
 * then tokenizes each entry's P records, and every read draws on one character budget in
 * ParameterSource. read_iges first marks everything that surface and solid entities reach, then
 * the members that kept composite curves and subfigure definitions claim, and only then converts
 * types 100, 106, 110, 116 and 126, sharing one cache of composed transformation matrices.
 */
#include "io/iges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "io/discretize.h"

namespace corvane {

namespace {

// Added to an arc's end angle when the end does not lie past the start, so the sweep is always
// positive.
constexpr double TWO_PI = 6.283185307179586;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Saturating arithmetic keeps index sums built from file counts from wrapping: sat_add(UINT64_MAX
// - 1, 5) gives UINT64_MAX, which every later bound check then rejects.
u64 sat_add(u64 a, u64 b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
// A zero factor gives 0, because the division check is skipped.
u64 sat_mul(u64 a, u64 b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_latin1_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_latin1_space(s.back())) s.remove_suffix(1);
  return s;
}

// Columns [first, first + count) of a record (counted from 0); columns the
// line does not reach are missing (they read as blanks).
std::string_view columns(std::string_view record, std::size_t first, std::size_t count) {
  if (first >= record.size()) return {};
  return record.substr(first, count);
}

// Always appends exactly width characters. A 50-column record with width 64 adds its 50 characters
// and then 14 blanks, so concatenated records keep fixed column positions.
void append_padded(std::string& out, std::string_view record, std::size_t width) {
  const std::string_view part = columns(record, 0, width);
  out.append(part);
  out.append(width - part.size(), ' ');
}

// Splits parameter text into parameters, fed in pieces: a Hollerith count
// or string may run on into the next piece.
class ParameterTokenizer {
 public:
  // run keeps pos_ between calls, so each call must get the same text, extended at its end by the
  // next piece.
  ParameterTokenizer(char parameter_delimiter, char record_delimiter)
      : p_(parameter_delimiter), r_(record_delimiter) {}

  // Reads text[pos_..]; with `last` false it stops before a count of
  // digits that reaches the end, which the next piece may complete.
  void run(std::string_view text, bool last) {
    while (pos_ < text.size() && !stopped_) {
      // A Hollerith string is taken verbatim, delimiters included; if owed_ exceeds the text left,
      // the rest is taken on the next call.
      if (owed_ > 0) {  // inside a Hollerith string
        const u64 take = std::min<u64>(owed_, text.size() - pos_);
        current_.append(text.substr(pos_, take));
        pos_ += take;
        owed_ -= take;
        continue;
      }
      const char c = text[pos_];
      // A parameter that starts with a digit may be a count nH. scanned_ remembers how far the
      // digits were already scanned, so a run split across pieces is not rescanned and the total
      // work stays linear.
      if (current_.empty() && !taking_digits_ && is_digit(c)) {
        std::size_t j = std::max(pos_, scanned_);
        while (j < text.size() && is_digit(text[j])) ++j;
        scanned_ = j;
        // pos_ is left on the first digit, so "12" ending one 64-column piece and "Habc..."
        // starting the next still read as one 12H count.
        if (j == text.size() && !last) return;
        scanned_ = 0;
        // For "3Habc,", owed_ becomes 3 and current_ gets "3H", then "abc"; the comma then ends
        // the parameter.
        if (j < text.size() && (text[j] == 'H' || text[j] == 'h')) {
          owed_ = hollerith_count(text.substr(pos_, j - pos_));
          current_.append(text.substr(pos_, j + 1 - pos_));
          pos_ = j + 1;
          continue;
        }
        // Marks the run as plain digits so the lookahead is not repeated for this parameter; the
        // flag is cleared at the next parameter delimiter.
        taking_digits_ = true;  // plain digits: taken one by one below
      }
      // Delimited parameters are stored even when empty, as empty strings.
      if (c == p_) {
        out_.emplace_back(trim(current_));
        current_.clear();
        taking_digits_ = false;
      } else if (c == r_) {
        stopped_ = true;
      } else {
        current_.push_back(c);
      }
      ++pos_;
    }
  }

  bool stopped() const { return stopped_; }

  // Unlike delimited parameters, a trailing parameter is kept only when non-empty after trimming.
  // out_ is moved out, so the tokenizer is done after this call.
  std::vector<std::string> finish() {
    const std::string_view rest = trim(current_);
    if (!rest.empty()) out_.emplace_back(rest);
    return std::move(out_);
  }

 private:
  static u64 hollerith_count(std::string_view digits) {
    u64 n = 0;
    for (char d : digits) {
      const u64 v = static_cast<u64>(d - '0');
      // For example, a 25-digit count yields 0, so the H starts an empty string.
      if (n > (UINT64_MAX - v) / 10) return 0;  // does not fit: no characters
      n = n * 10 + v;
    }
    return n;
  }

  char p_, r_;
  std::vector<std::string> out_;
  std::string current_;
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;  // digits of a pending count already seen
  u64 owed_ = 0;             // characters of a Hollerith string still to take
  bool taking_digits_ = false;
  bool stopped_ = false;
};

}  // namespace

// ---------------------------------------------------------------- records

namespace {

bool is_section_letter(char c) { return c == 'S' || c == 'G' || c == 'D' || c == 'P' || c == 'T'; }

// A line that is a run of whole 80-column records written without line
// breaks: at least two records, each with a section letter in column 73
// and digits or blanks in its sequence columns.
bool is_record_run(std::string_view line) {
  // Fewer than 160 columns cannot hold two whole records.
  if (line.size() < 160) return false;
  // Only whole 80-column blocks are checked; a partial block at the end is not inspected here, but
  // it is still cut off and read by the caller.
  for (std::size_t at = 0; at + 80 <= line.size(); at += 80) {
    if (!is_section_letter(line[at + 72])) return false;
    for (std::size_t c = at + 73; c < at + 80; ++c)
      if (!is_digit(line[c]) && line[c] != ' ') return false;
  }
  return true;
}

// Whether the Terminate record says the file has no directory entry and no
// parameter data (the file of an empty model).
bool terminate_says_empty(std::string_view record) {
  // Reads an 8-column field that starts with the given letter; blanks are skipped, so both "D
  // 0" and "D" followed by 7 blanks read as 0.
  const auto count = [&](std::size_t at, char letter) -> std::optional<u64> {
    const std::string_view field = columns(record, at, 8);
    if (field.size() != 8 || field[0] != letter) return std::nullopt;
    u64 n = 0;
    for (char c : field.substr(1)) {
      if (c == ' ') continue;
      if (!is_digit(c)) return std::nullopt;
      n = n * 10 + static_cast<u64>(c - '0');
    }
    return n;
  };
  // True only when both the D count in columns 17-24 and the P count in columns 25-32 parse and
  // are 0.
  return count(16, 'D') == u64{0} && count(24, 'P') == u64{0};
}

}  // namespace

Result<IgesSections, ImportError> split_iges_sections(std::string_view text) {
  IgesSections s;
  bool terminated = false, empty_model = false;
  // One record: cut after column 80, missing columns read as blanks.
  const auto take = [&](std::string_view line) {
    line = line.substr(0, std::min<std::size_t>(line.size(), 80));
    // A line too short to reach column 73 has no section letter and is dropped, like S records and
    // lines with unknown letters.
    const char section = line.size() > 72 ? line[72] : ' ';
    if (section == 'G') {
      // G records are padded to 72 columns before joining, so a parameter that runs over a record
      // boundary stays contiguous.
      append_padded(s.global_text, line, 72);
    } else if (section == 'D') {
      s.directory_records.push_back(line);
    } else if (section == 'P') {
      // Only columns 1-64 are kept, which leaves out everything after column 64, including the
      // sequence number.
      s.parameter_records.push_back(line.substr(0, std::min<std::size_t>(line.size(), 64)));
    } else if (section == 'T') {
      // Reading stops at the first T record; lines after it are ignored.
      terminated = true;
      empty_model = terminate_says_empty(line);
    }
  };
  // Lines end at a line feed, a carriage return and line feed, or a lone
  // carriage return; a line holding several records without breaks
  // between them is cut every 80 columns.
  std::size_t start = 0;
  while (start < text.size() && !terminated) {
    // With no further break, find_first_of returns npos, which is clamped to the text size.
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    std::size_t next = end;
    // A carriage return followed by a line feed is consumed as one break; a lone one counts as a
    // break by itself.
    if (end < text.size()) next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    const std::string_view line = text.substr(start, end - start);
    start = next;
    if (is_record_run(line)) {
      for (std::size_t at = 0; at < line.size() && !terminated; at += 80) take(line.substr(at, 80));
    } else {
      take(line);
    }
  }
  if (s.directory_records.empty()) {
    // The file of an empty model: nothing to read, and nothing lost.
    if (empty_model && s.parameter_records.empty()) return s;
    return fail(ImportError{import_error::Invalid{"aucune section Directory (D) trouvée"}});
  }
  return s;
}

IgesGlobal read_global_section(std::string_view g) {
  IgesGlobal out;
  std::size_t noted = 0;
  // The form "1Hx" sets the parameter delimiter to x; noted = 4 skips those three characters and
  // the delimiter that follows them.
  if (g.size() > 2 && g.substr(0, 2) == "1H") {
    out.parameter_delimiter = g[2];
    noted = 4;
  } else {
    // A leading comma is an empty first parameter, so the default delimiter is kept and one
    // character is skipped.
    noted = !g.empty() && g[0] == ',' ? 1 : 0;
  }
  const std::string_view rest = noted < g.size() ? g.substr(noted) : std::string_view{};
  // For "1H,,1H;,...", rest is "1H;,..." and the record delimiter becomes ';'.
  if (rest.size() > 2 && rest.substr(0, 2) == "1H") out.record_delimiter = rest[2];
  const auto texts = tokenize_parameters(g, out.parameter_delimiter, out.record_delimiter);
  // With fewer than 14 parameters there is no unit flag, and the scale stays 1.0.
  if (texts.size() < 14) return out;
  static constexpr double SCALES[12] = {1.0,    25.4,      1.0,    1.0,   304.8, 1.0,
                                        1000.0, 1000000.0, 0.0254, 0.001, 10.0,  0.0000254};
  const std::int64_t flag = saturate_i64(iges_real(texts[13]));
  // The flag is the 14th parameter; flags 1-11 pick their table entry (flag 2 gives 25.4), and any
  // other flag gives 1.0.
  out.unit_scale = flag >= 1 && flag <= 11 ? SCALES[flag] : 1.0;
  return out;
}

DirectoryMap build_directory(const std::vector<std::string_view>& records) {
  DirectoryMap map;
  // Records are taken in pairs in file order; an odd last record is dropped.
  for (std::size_t k = 0; k + 1 < records.size(); k += 2) {
    const std::string_view r1 = records[k], r2 = records[k + 1];
    DirEntry e;
    // Fields are 8 columns wide: type, parameter pointer and transform come from fields 0, 1 and 6
    // of the first record, the line count from field 3 of the second; negative values become 0.
    e.entity_type = iges_int_field(r1, 0);
    e.parameter_pointer = static_cast<u64>(std::max<std::int64_t>(0, iges_int_field(r1, 1)));
    e.transform = static_cast<u64>(std::max<std::int64_t>(0, iges_int_field(r1, 6)));
    e.parameter_line_count = static_cast<u64>(std::max<std::int64_t>(0, iges_int_field(r2, 3)));
    const IgesStatus status = iges_status_flags(columns(r1, 64, 8));
    e.subordinate = status.subordinate;
    e.entity_use = status.entity_use;
    // The key comes from the record's position (1, 3, 5, ...), not from its sequence columns, so
    // pointers match only when the D records are numbered consecutively from 1.
    map.emplace(static_cast<u64>(k) + 1, e);
  }
  return map;
}

std::int64_t iges_int_field(std::string_view record, std::size_t index) {
  std::string_view f = trim(columns(record, 8 * index, 8));
  bool negative = false;
  if (!f.empty() && (f[0] == '+' || f[0] == '-')) {
    negative = f[0] == '-';
    f.remove_prefix(1);
  }
  // A blank field or a bare sign reads as 0.
  if (f.empty()) return 0;
  // Accumulated negatively so that the most negative value fits.
  std::int64_t v = 0;
  for (char c : f) {
    // Any other character, such as a decimal point or an inner blank, makes the whole field 0.
    if (!is_digit(c)) return 0;
    const int d = c - '0';
    if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return 0;
    v = v * 10 - d;
  }
  if (negative) return v;
  // "-9223372036854775808" fits, but its positive counterpart cannot be negated back and reads as
  // 0.
  if (v == std::numeric_limits<std::int64_t>::min()) return 0;
  return -v;
}

IgesStatus iges_status_flags(std::string_view status) {
  std::string s(status.substr(0, std::min<std::size_t>(status.size(), 8)));
  s.append(8 - s.size(), ' ');  // a short record: missing columns are blanks
  // Blanks become zeros and the field is left-padded with zeros to 8; columns 3-4 give the
  // subordinate switch and 5-6 the entity use, so "00010500" gives 1 and 5.
  std::replace(s.begin(), s.end(), ' ', '0');
  const std::string_view t = trim(s);
  std::string padded(8 - t.size(), '0');
  padded.append(t);
  const auto two = [](char a, char b) -> std::uint8_t {
    if (is_digit(a) && is_digit(b)) return static_cast<std::uint8_t>((a - '0') * 10 + (b - '0'));
    // A sign followed by a digit reads as that digit; any other pair reads as 0.
    if (a == '+' && is_digit(b)) return static_cast<std::uint8_t>(b - '0');
    return 0;
  };
  return {two(padded[2], padded[3]), two(padded[4], padded[5])};
}

std::vector<std::string> tokenize_parameters(std::string_view text, char p, char r) {
  ParameterTokenizer t(p, r);
  t.run(text, true);
  return t.finish();
}

double iges_real(std::string_view text) {
  std::string s(trim(text));
  // A D exponent marker becomes E, so "1.5D2" parses like "1.5E2".
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string lower(body);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Infinity and NaN names are matched without regard to case; the sign is applied to infinity but
  // ignored for NaN.
  if (lower == "inf" || lower == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  // Anything that parse_decimal rejects reads as 0.0.
  return parse_decimal(s).value_or(0.0);
}

std::vector<std::string> entity_parameters(ParameterSource& source, const DirEntry& entry) {
  // Only the records that exist in the entry's range are walked, and the
  // reading stops at the record delimiter that ends the entity's data.
  const u64 count = std::max<u64>(entry.parameter_line_count, 1);
  const u64 first = std::max<u64>(entry.parameter_pointer, 1);
  const u64 last = std::min<u64>(sat_add(entry.parameter_pointer, count - 1), source.records.size());
  ParameterTokenizer t(source.parameter_delimiter, source.record_delimiter);
  std::string text;
  for (u64 ordinal = first; ordinal <= last && !t.stopped(); ++ordinal) {
    // Each record costs 64 characters of the budget shared by the whole file. Once fewer than 64
    // remain, only the text already gathered is tokenized.
    if (source.budget < 64) break;
    source.budget -= 64;
    append_padded(text, source.records[ordinal - 1], 64);
    // Runs after each record with last false, so a count split at a record boundary is settled by
    // the next record while earlier text is not read again.
    t.run(text, false);
  }
  // The final run with last true flushes a digit run left pending at the end.
  t.run(text, true);
  return t.finish();
}

std::vector<double> parameter_reals(const std::vector<std::string>& texts) {
  std::vector<double> out;
  // texts[0] is the entity type and is dropped, so parameter k of an entity lands at p[k - 1].
  if (texts.size() <= 1) return out;
  out.reserve(texts.size() - 1);
  for (std::size_t i = 1; i < texts.size(); ++i) out.push_back(iges_real(texts[i]));
  return out;
}

// ---------------------------------------------------------------- entities

bool is_surface_or_solid(std::int64_t t) {
  switch (t) {
    case 108: case 114: case 118: case 120: case 122: case 128: case 140: case 141: case 142: case 143:
    case 144: case 186: case 190: case 192: case 194: case 196: case 198: case 502: case 504: case 508:
    case 510: case 514:
      return true;
    default:
      return false;
  }
}

std::vector<u64> entity_references(std::int64_t type, const std::vector<std::string>& texts) {
  std::vector<u64> refs;
  const u64 size = texts.size();
  // Only values of at least 1 count as directory pointers; missing or nonpositive parameters are
  // skipped.
  const auto ref = [&](u64 k) {
    if (k >= size) return;
    const double v = iges_real(texts[k]);
    if (v >= 1) refs.push_back(saturate_u64(v));
  };
  const auto count = [&](u64 k) -> u64 { return k < size ? saturate_u64(iges_real(texts[k])) : 0; };
  // Parameters from..to inclusive, as far as they exist.
  const auto range = [&](u64 from, u64 to) {
    for (u64 k = from; k <= to && k < size; ++k) ref(k);
  };
  // Each case names the parameter positions that hold pointers, counting texts[0] as the type. For
  // "102,3,11,13,15", count(1) is 3 and parameters 2-4 give 11, 13, 15. Any other type yields
  // nothing.
  switch (type) {
    case 102:
      range(2, sat_add(count(1), 1));
      break;
    case 108:
    case 140:
      ref(5);
      break;
    case 118:
    case 120:
      ref(1);
      ref(2);
      break;
    case 122:
      ref(1);
      break;
    case 141: {
      ref(3);
      const u64 n = count(4);
      // Each group is a pointer at i, a count k at i + 2 and k pointers from i + 3; the next group
      // starts at i + k + 3.
      u64 i = 5;
      for (u64 g = 0; g < n && i < size; ++g) {
        ref(i);
        const u64 k = count(sat_add(i, 2));
        range(sat_add(i, 3), sat_add(i, sat_add(k, 2)));
        i = sat_add(i, sat_add(k, 3));
      }
      break;
    }
    case 142:
      ref(2);
      ref(3);
      ref(4);
      break;
    case 143:
      ref(2);
      range(4, sat_add(count(3), 3));
      break;
    case 144:
      ref(1);
      ref(4);
      range(5, sat_add(count(3), 4));
      break;
    case 186: {
      ref(1);
      const u64 n = count(3);
      for (u64 j = 0; j < n; ++j) {
        // Pointers sit at parameters 4, 6, 8, ...: one in each pair after the count.
        const u64 k = sat_add(4, sat_mul(2, j));
        if (k >= size) break;
        ref(k);
      }
      break;
    }
    case 308:
      range(4, sat_add(count(3), 3));
      break;
    case 504: {
      const u64 n = count(1);
      for (u64 j = 0; j < n; ++j) {
        // One pointer at the start of each 5-parameter group, from parameter 2.
        const u64 k = sat_add(2, sat_mul(5, j));
        if (k >= size) break;
        ref(k);
      }
      break;
    }
    case 508: {
      const u64 n = count(1);
      u64 i = 2;
      for (u64 g = 0; g < n && i < size; ++g) {
        // Each group has a pointer at i + 1, a count k at i + 4 and k pointers at i + 6, i + 8,
        // ...; it spans 2k + 5 parameters.
        ref(sat_add(i, 1));
        const u64 k = count(sat_add(i, 4));
        for (u64 m = 0; m < k; ++m) {
          const u64 at = sat_add(i, sat_add(6, sat_mul(2, m)));
          if (at >= size) break;
          ref(at);
        }
        i = sat_add(i, sat_add(sat_mul(2, k), 5));
      }
      break;
    }
    case 510:
      ref(1);
      range(4, sat_add(count(2), 3));
      break;
    case 514: {
      const u64 n = count(1);
      for (u64 j = 0; j < n; ++j) {
        const u64 k = sat_add(2, sat_mul(2, j));
        if (k >= size) break;
        ref(k);
      }
      break;
    }
    default:
      break;
  }
  return refs;
}

IgesTransform composed_transform(u64 number, const DirectoryMap& directory, ParameterSource& source,
                                 std::map<u64, IgesTransform>& cache, unsigned depth) {
  // Number 0 means no matrix. Depth stops at 9, which bounds long chains and cycles of matrices.
  if (number == 0 || depth >= 9) return {};
  if (const auto it = cache.find(number); it != cache.end()) return it->second;
  const auto entry = directory.find(number);
  // A missing entry or one of another type gives the identity and is not cached.
  if (entry == directory.end() || entry->second.entity_type != 124) return {};
  const std::vector<double> p = parameter_reals(entity_parameters(source, entry->second));
  IgesTransform m;
  // With fewer than 12 numbers the entity's own matrix stays the identity, but its parent matrix
  // is still applied.
  if (p.size() >= 12) {
    // The 12 numbers are rows of a 3x4 matrix, each holding three rotation terms and then one
    // translation term.
    m.rotation = {{{p[0], p[1], p[2]}, {p[4], p[5], p[6]}, {p[8], p[9], p[10]}}};
    m.translation = {p[3], p[7], p[11]};
  }
  // The parent matrix is applied after this one: out = Q*M and out.t = Q*t_M + t_Q, so a point is
  // placed by M first, then by Q.
  const IgesTransform q = composed_transform(entry->second.transform, directory, source, cache, depth + 1);
  IgesTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      out.rotation[i][j] = q.rotation[i][0] * m.rotation[0][j] + q.rotation[i][1] * m.rotation[1][j] +
                           q.rotation[i][2] * m.rotation[2][j];
    out.translation[i] = q.rotation[i][0] * m.translation[0] + q.rotation[i][1] * m.translation[1] +
                         q.rotation[i][2] * m.translation[2] + q.translation[i];
  }
  cache[number] = out;
  return out;
}

namespace {

Vec3 rotate(const IgesTransform& t, const Vec3& p) {
  const auto& r = t.rotation;
  return {r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2], r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2],
          r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]};
}

Vec3 place(const IgesTransform& t, const Vec3& p, double unit_scale) {
  // Rotates, translates and then scales to millimetres, so the translation is scaled too.
  return unit_scale * (rotate(t, p) + t.translation);
}

}  // namespace

std::vector<Vec3> transform_points(const std::vector<Vec3>& points, const DirEntry& entry, const DirectoryMap& directory,
                                   ParameterSource& source, std::map<u64, IgesTransform>& cache, double unit_scale) {
  // Starts at depth 0 from the entry's own transform pointer.
  const IgesTransform t = composed_transform(entry.transform, directory, source, cache, 0);
  std::vector<Vec3> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(place(t, p, unit_scale));
  return out;
}

namespace {

Vec3 unit(const Vec3& v) {
  const double len = norm(v);
  return {v[0] / len, v[1] / len, v[2] / len};
}

// A negative determinant marks a mirroring matrix, which convert_arc uses to flip the arc axis.
double determinant(const IgesTransform& t) {
  const auto& r = t.rotation;
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// Every conversion shares the directory, the source and its budget, and the matrix cache;
// warnings, curves and points gather in result.
struct IgesReader {
  const DirectoryMap& directory;
  ParameterSource& source;
  double unit_scale;
  std::map<u64, IgesTransform> transform_cache;
  std::map<std::string, u64> unsupported_counts;
  ImportResult result;

  IgesTransform placement(const DirEntry& e) {
    return composed_transform(e.transform, directory, source, transform_cache, 0);
  }

  Vec3 place(const IgesTransform& t, const Vec3& p) const { return corvane::place(t, p, unit_scale); }

  void convert(u64 number, const DirEntry& e) {
    const std::vector<double> p = parameter_reals(entity_parameters(source, e));
    // pk of the entity definitions is p[k - 1].
    switch (e.entity_type) {
      case 110: {
        if (p.size() < 6) {
          result.warnings.push_back(fmt::format("Entité 110 (DE {}) incomplète", number));
          return;
        }
        const IgesTransform t = placement(e);
        // p[0..2] is the start point and p[3..5] the end point, both placed by the same matrix.
        result.curves.push_back(curve::Line{place(t, {p[0], p[1], p[2]}), place(t, {p[3], p[4], p[5]})});
        return;
      }
      case 116: {
        if (p.size() < 3) {
          result.warnings.push_back(fmt::format("Entité 116 (DE {}) incomplète", number));
          return;
        }
        result.points.push_back(place(placement(e), {p[0], p[1], p[2]}));
        return;
      }
      case 100:
        // Arcs, rational B-splines and copious data are converted below; other types are not
        // converted here.
        convert_arc(number, e, p);
        return;
      case 126:
        convert_bspline(number, e, p);
        return;
      case 106:
        convert_copious(e, p);
        return;
      default:
        return;
    }
  }

  void convert_arc(u64 number, const DirEntry& e, const std::vector<double>& p) {
    if (p.size() < 7) {
      result.warnings.push_back(fmt::format("Entité 100 (DE {}) incomplète", number));
      return;
    }
    // zt is the plane height, (x1, y1) the centre, (x2, y2) the start and (x3, y3) the end.
    const double zt = p[0], x1 = p[1], y1 = p[2], x2 = p[3], y2 = p[4], x3 = p[5], y3 = p[6];
    const double s = std::atan2(y2 - y1, x2 - x1);
    const double end = std::atan2(y3 - y1, x3 - x1);
    // The sweep runs counterclockwise from start to end. Start 0 and end 0 give 2π, a full circle;
    // start π/2 and end 0 give 3π/2.
    const double sweep = end > s + 1e-12 ? end - s : end + TWO_PI - s;
    const IgesTransform t = placement(e);
    Vec3 axis = unit(rotate(t, {0, 0, 1}));
    // A mirroring matrix reverses the turning sense in the image, so the axis is flipped to keep
    // the arc running from ref_dir through the mirrored end point.
    if (determinant(t) < 0) axis = -1.0 * axis;
    curve::Arc arc;
    arc.center = place(t, {x1, y1, zt});
    arc.axis = axis;
    arc.ref_dir = unit(rotate(t, {std::cos(s), std::sin(s), 0}));
    // The radius is the centre-to-start distance; the distance to the end point is not used.
    arc.radius = unit_scale * std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // The start direction is carried by ref_dir, so angles count from 0 up to the sweep.
    arc.start_angle = 0;
    arc.end_angle = sweep;
    result.curves.push_back(arc);
  }

  void convert_bspline(u64 number, const DirEntry& e, const std::vector<double>& p) {
    if (p.size() < 7) {
      result.warnings.push_back(fmt::format("Entité 126 (DE {}) incomplète", number));
      return;
    }
    const u64 k = saturate_u64(p[0]);
    const u64 m = saturate_u64(p[1]);
    // Numbers needed: 5K + M + 14, computed without wrapping.
    if (p.size() < sat_add(sat_add(sat_mul(5, k), m), 14)) {
      result.warnings.push_back(fmt::format("Entité 126 (DE {}) tronquée", number));
      return;
    }
    // From here K and M are below the number of parameters: no overflow.
    const auto at = [&](u64 index) { return p[index - 1]; };  // pk
    curve::Nurbs c;
    c.degree = saturate_u32(static_cast<double>(m));
    // K + M + 2 knots, followed by K + 1 weights.
    for (u64 i = 7; i <= k + m + 8; ++i) c.knots.push_back(at(i));
    for (u64 i = k + m + 9; i <= 2 * k + m + 9; ++i) c.weights.push_back(at(i));
    for (u64 j = 0; j <= k; ++j) {
      const u64 b = 2 * k + m + 10 + 3 * j;
      c.control_points.push_back({at(b), at(b + 1), at(b + 2)});
    }
    // Only the control points are placed and scaled; knots and weights are kept as read.
    c.control_points = transform_points(c.control_points, e, directory, source, transform_cache, unit_scale);
    c.t0 = at(5 * k + m + 13);
    c.t1 = at(5 * k + m + 14);
    // Shapes that evaluation cannot take (degree not below the number of
    // control points, knots out of order at the ends) are refused here.
    if (!nurbs_is_well_formed(c)) {
      result.warnings.push_back(fmt::format("Entité 126 (DE {}) incomplète", number));
      return;
    }
    result.curves.push_back(std::move(c));
  }

  void convert_copious(const DirEntry& e, const std::vector<double>& p) {
    if (p.size() < 2) return;
    // p[0] is the form flag and p[1] the point count N.
    const std::int64_t ip = saturate_i64(p[0]);
    const u64 n = saturate_u64(p[1]);
    std::vector<Vec3> pts;
    if (ip == 1) {
      // With one shared z at p[2] followed by (x, y) pairs, N = 2 needs 7 numbers; a short list is
      // dropped without a warning.
      if (p.size() < sat_add(sat_mul(2, n), 3)) return;
      for (u64 j = 0; j < n; ++j) pts.push_back({p[3 + 2 * j], p[4 + 2 * j], p[2]});
    } else if (ip == 2) {
      // Here each point is an (x, y, z) triple starting at p[2], so 3N + 2 numbers are needed.
      if (p.size() < sat_add(sat_mul(3, n), 2)) return;
      for (u64 j = 0; j < n; ++j) pts.push_back({p[2 + 3 * j], p[3 + 3 * j], p[4 + 3 * j]});
    } else {
      ++unsupported_counts["106 (forme non gérée)"];
      return;
    }
    // Fewer than two points cannot make a polyline and are dropped without a warning.
    if (pts.size() < 2) return;
    result.curves.push_back(
        curve::Polyline{transform_points(pts, e, directory, source, transform_cache, unit_scale)});
  }
};

// These types are neither converted nor counted as unsupported.
bool is_ignored_type(std::int64_t t) {
  switch (t) {
    case 0: case 102: case 108: case 114: case 118: case 120: case 122: case 124: case 128: case 140: case 141:
    case 142: case 143: case 144: case 186: case 190: case 192: case 194: case 196: case 198: case 212: case 308:
    case 314: case 402: case 404: case 406: case 408: case 410: case 502: case 504: case 508: case 510: case 514:
      return true;
    default:
      return false;
  }
}

}  // namespace

ImportOutcome read_iges(std::string_view text) {
  auto sections = split_iges_sections(text);
  // The only failure is the missing directory.
  if (!sections) return fail(std::get<import_error::Invalid>(sections.error()));
  const IgesGlobal global = read_global_section(sections->global_text);
  const DirectoryMap directory = build_directory(sections->directory_records);

  // Parameter text read for the whole file is bounded by a few times the
  // parameter section (each entity is normally read once or twice).
  const u64 section_chars = 64 * static_cast<u64>(sections->parameter_records.size());
  // The budget is 8 times the section's characters plus 2^20: with 1000 P records, 8 * 64000 +
  // 1048576 characters.
  ParameterSource source{sections->parameter_records, global.parameter_delimiter, global.record_delimiter,
                         sat_add(sat_mul(8, section_chars), u64{1} << 20)};

  // Everything that surfaces and solids reach.
  std::set<u64> surface_entities;
  // A depth-first walk from every surface and solid. The insert check visits each entity once, so
  // cycles end, and each reached entity's parameters are read once.
  std::vector<u64> stack;
  for (const auto& [number, e] : directory)  // increasing: the last root on top
    if (is_surface_or_solid(e.entity_type)) stack.push_back(number);
  while (!stack.empty()) {
    const u64 d = stack.back();
    stack.pop_back();
    if (!surface_entities.insert(d).second) continue;
    const DirEntry& e = directory.at(d);
    for (u64 r : entity_references(e.entity_type, entity_parameters(source, e)))
      if (directory.count(r) && !surface_entities.count(r)) stack.push_back(r);
  }

  // Members claimed by composite curves and subfigure definitions that are
  // kept themselves. A physically dependent one counts once it is claimed,
  // so claims pass down chains; worked as a queue, each is read once.
  const auto contributes = [&](u64 number, const DirEntry& e) {
    // A kept contributor is a type 102 or 308 entity that surfaces do not reach and that does not
    // have entity use 5.
    return (e.entity_type == 102 || e.entity_type == 308) && !surface_entities.count(number) && e.entity_use != 5;
  };
  // Physically dependent means subordinate switch 1 or 3.
  const auto dependent = [](const DirEntry& e) { return e.subordinate == 1 || e.subordinate == 3; };
  std::set<u64> claimed_members;
  std::vector<u64> queue;
  for (const auto& [number, e] : directory)
    if (contributes(number, e) && !dependent(e)) queue.push_back(number);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const DirEntry& e = directory.at(queue[q]);
    for (u64 r : entity_references(e.entity_type, entity_parameters(source, e))) {
      if (!claimed_members.insert(r).second) continue;
      const auto it = directory.find(r);
      // A newly claimed member that is itself a dependent contributor joins the queue, so its own
      // members are claimed too.
      if (it != directory.end() && contributes(r, it->second) && dependent(it->second)) queue.push_back(r);
    }
  }

  IgesReader reader{directory, source, global.unit_scale, {}, {}, {}};
  for (const auto& [number, e] : directory) {
    // An entity is set aside when surfaces reach it, when its use is 5, or when it is physically
    // dependent and unclaimed.
    const bool set_aside = surface_entities.count(number) || e.entity_use == 5 ||
                           (dependent(e) && !claimed_members.count(number));
    const std::int64_t t = e.entity_type;
    // These are the five converted types; set-aside ones only increase the skipped count.
    if (t == 100 || t == 106 || t == 110 || t == 116 || t == 126) {
      if (set_aside)
        ++reader.result.surface_curves_skipped;
      else
        reader.convert(number, e);
    } else if (!is_ignored_type(t) && !set_aside) {
      ++reader.unsupported_counts[std::to_string(t)];
    }
  }

  ImportResult& result = reader.result;
  // The warning is added only when surfaces or solids exist and nothing was converted.
  if (result.curves.empty() && result.points.empty() && !surface_entities.empty()) {
    result.no_wire = WireLack::SurfacesSolids;
    result.warnings.emplace_back(no_wire_warning(result.no_wire, false));
  }
  // Counts come out in std::map key order, sorted as strings.
  result.unsupported.assign(reader.unsupported_counts.begin(), reader.unsupported_counts.end());
  return std::move(result);
}

}  // namespace corvane
