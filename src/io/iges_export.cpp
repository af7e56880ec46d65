/*
 * Turns a model into an IGES wireframe file held in one string of 80-column records. Segment
 * endpoints become line entities (110) and nodes not in `used_node_ids` become point entities
 * (116). Their parameter text is cut by `split_parameter_records` into 64-column pieces. The file
 * is written in section order: one Start record, the Global parameters cut at 72 columns, two
 * Directory records per entity, every entity's Parameter records, then the Terminate counts.
 * Directory parameter pointers are computed from the piece counts before any Parameter record is
 * written, so both loops must walk entities and pieces in the same order.
 */
#include "io/iges_export.h"

#include <cmath>

#include <fmt/format.h>

#include "io/step_export.h"

namespace corvane {

namespace {

// Printable ASCII is kept; a control character becomes "_", and so does
// each other character (a whole UTF-8 sequence, or a stray byte).
std::string iges_ascii(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('_');
    ++i;
    // A byte of 0xC0 or above leads a multi-byte UTF-8 sequence, so its continuation bytes
    // (10xxxxxx) are skipped and the whole character yields one "_"; "é" as C3 A9 becomes a single
    // "_", while a stray A9 alone also gives one.
    if (c >= 0xC0)  // the continuation bytes of the sequence
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

// The count is the byte length, so "abc" becomes "3Habc"; callers pass text already made ASCII by
// `iges_ascii`, so bytes and characters agree.
std::string hollerith(std::string_view text) { return fmt::format("{}H{}", text.size(), text); }

void record(std::string& out, std::string_view text, char section, u64 sequence) {
  // The width only pads and never cuts, so callers keep the text within 72 characters; the section
  // letter then lands in column 73 and the zero-padded sequence in columns 74 to 80.
  fmt::format_to(std::back_inserter(out), "{:<72}{}{:07}\n", text, section, sequence);
}

}  // namespace

double iges_max_coordinate(const std::vector<std::array<double, 6>>& lines) {
  // Starting at 1.0 keeps the result at least 1.0, and NaN is passed over because every comparison
  // with it is false.
  double m = 1.0;
  for (const auto& l : lines)
    for (double v : l)
      if (std::abs(v) > m) m = std::abs(v);
  return m;
}

std::vector<std::string> split_ascii_chunks(std::string_view text, std::size_t width) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += width) out.emplace_back(text.substr(i, width));
  return out;
}

std::vector<std::string> split_parameter_records(std::string_view text, std::size_t width, bool strings_may_continue) {
  std::vector<std::string> out;
  std::string record;
  const auto flush = [&] {
    if (!record.empty()) out.push_back(std::move(record));
    record.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    // One parameter with the delimiter that ends it: a Hollerith string
    // (count, H, characters) or anything up to the next delimiter.
    std::size_t end = i, prefix = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Digits directly followed by H start a Hollerith string; a number such as "308," stops at the
    // comma instead. For "7HCorvane," the count is 7, the prefix is 2, and end moves past the
    // seven characters before the scan reaches the comma.
    if (end > i && end < text.size() && text[end] == 'H') {
      std::size_t count = 0;
      // Clamping at each digit keeps a long digit run from overflowing, and a count beyond the
      // text simply ends the string at the end of the text.
      for (std::size_t k = i; k < end; ++k) count = std::min<std::size_t>(count * 10 + (text[k] - '0'), text.size());
      prefix = end + 1 - i;
      end = std::min(end + 1 + count, text.size());
    }
    while (end < text.size() && text[end] != ',' && text[end] != ';') ++end;
    // The token includes its delimiter, or it ends at the end of the text when no delimiter
    // remains.
    end = std::min(end + 1, text.size());
    std::string_view token = text.substr(i, end - i);
    i = end;
    if (record.size() + token.size() <= width) {
      record += token;
      continue;
    }
    // The string is split only if its count, its H and at least one character fit in the current
    // record. With width 72, a 66-character record and "7HCorvane," (10): 66+2 < 72, so "7HCorv"
    // ends this record and "ane," starts the next.
    if (prefix > 0 && strings_may_continue && record.size() + prefix < width) {
      // The string runs on into the next records; its count stays whole.
      while (!token.empty()) {
        const std::size_t room = width - record.size();
        record += token.substr(0, room);
        token.remove_prefix(std::min(room, token.size()));
        if (!token.empty()) flush();
      }
      continue;
    }
    // Otherwise the partial record is closed and the token starts a fresh one.
    flush();
    // A parameter longer than a whole record has to be cut.
    while (token.size() > width) {
      out.emplace_back(token.substr(0, width));
      token.remove_prefix(width);
    }
    record = token;
  }
  flush();
  return out;
}

std::string write_iges(const Model& model, std::string_view name, std::string_view date) {
  std::vector<std::array<double, 6>> lines;
  for (const auto& [id, seg] : model.segments) {
    const auto a = model.nodes.find(seg.a);
    const auto b = model.nodes.find(seg.b);
    // Segments that name a node id absent from `model.nodes` are dropped.
    if (a == model.nodes.end() || b == model.nodes.end()) continue;
    // Written negated so that a NaN length is dropped along with lengths at or below 1e-12.
    if (!(norm(b->second.pos - a->second.pos) > 1e-12)) continue;
    const Vec3& p = a->second.pos;
    const Vec3& q = b->second.pos;
    lines.push_back({p[0], p[1], p[2], q[0], q[1], q[2]});
  }

  const std::string file_name = iges_ascii(name);
  const std::string when = iges_ascii(date);
  std::string out;
  out.reserve(1024 + 200 * lines.size() + 250 * model.nodes.size());
  record(out, "Corvane wireframe export", 'S', 1);

  // The two leading Hollerith parameters declare "," and ";" as the delimiters the splitter relies
  // on; the date text fills two parameters, and the largest coordinate comes from the kept lines.
  const std::string global = fmt::format(
      "1H,,1H;,7HCorvane,{},14HCorvane 0.55.1,7HCorvane,32,38,6,308,15,7HCorvane,1.0,2,2HMM,1,0.5,{},1.0E-6,{},"
      "7HCorvane,7HCorvane,11,0,{};",
      hollerith(file_name), hollerith(when), format_fixed6(iges_max_coordinate(lines)), hollerith(when));
  // Global records use all 72 text columns, and long strings may continue across records.
  const auto global_records = split_parameter_records(global, 72, true);
  for (std::size_t i = 0; i < global_records.size(); ++i) record(out, global_records[i], 'G', i + 1);

  std::vector<IgesEntity> entities;
  entities.reserve(lines.size() + model.nodes.size());
  for (const auto& l : lines) {
    std::string text = "110";
    for (double v : l) {
      text.push_back(',');
      text += format_fixed6(v);
    }
    text.push_back(';');
    // Only 64 columns are used, because columns 65 to 72 of each Parameter record hold the back
    // pointer written below.
    entities.push_back({110, "LINE", split_parameter_records(text, 64, false)});
  }
  const std::set<u64> used = used_node_ids(model);
  for (const auto& [id, node] : model.nodes) {
    if (used.count(id)) continue;
    const std::string text = fmt::format("116,{},{},{};", format_fixed6(node.pos[0]), format_fixed6(node.pos[1]),
                                         format_fixed6(node.pos[2]));
    entities.push_back({116, "POINT", split_parameter_records(text, 64, false)});
  }

  // This is the Parameter sequence number of the entity's first piece. For example, if the first
  // entity has 1 piece, the second entity's pointer is 2.
  u64 pointer = 1;
  for (std::size_t k = 0; k < entities.size(); ++k) {
    const IgesEntity& e = entities[k];
    // The first Directory record holds the type, the parameter pointer and a zero status; entity k
    // owns Directory sequences 2k+1 and 2k+2.
    record(out, fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}", e.type, pointer, 0, 0, 0, 0, 0, 0, "00000000"),
           'D', 2 * k + 1);
    // The second Directory record holds the parameter line count (the piece count) in field 4 and
    // the label in field 8.
    record(out, fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}", e.type, 0, 0, e.pieces.size(), 0, "", "",
                            e.label, 0),
           'D', 2 * k + 2);
    pointer += e.pieces.size();
  }
  u64 sequence = 0;
  for (std::size_t k = 0; k < entities.size(); ++k)
    for (const auto& piece : entities[k].pieces)
      record(out, fmt::format("{:<64}{:>8}", piece, 2 * k + 1), 'P', ++sequence);

  // Counts of Start, Global, Directory (two per entity) and Parameter records.
  record(out, fmt::format("S{:07}G{:07}D{:07}P{:07}", 1, global_records.size(), 2 * entities.size(), sequence), 'T',
         1);
  return out;
}

}  // namespace corvane
