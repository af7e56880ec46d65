/*
 * Writes the key into one string by appending into the caller's buffer, supports first and then
 * the deactivated segments. Supports and their entries go in the order the load case stores them,
 * so the same supports listed in another order give a different key.
 */
#include "core/case_key.h"

#include "core/numtext.h"

namespace corvane {

Status supports_json(const std::vector<Support>& supports, std::string& out) {
  out += '[';
  bool first = true;
  for (const Support& s : supports) {
    if (!first) out += ',';
    first = false;
    out += "{\"node\":";
    out += std::to_string(s.node);
    out += ",\"dof\":[";
    for (size_t c = 0; c < s.dof.size(); ++c) {
      if (c) out += ',';
      if (s.dof[c]) {
        append_file_number(out, *s.dof[c]);
      } else {
        out += "null";
      }
    }
    out += "]}";
  }
  out += ']';
  return {};
}

Status segment_set_json(const std::set<u64>& segments, std::string& out) {
  out += '[';
  bool first = true;
  // std::set iterates in ascending order, so equal sets always write equal text, whatever order
  // they were filled in.
  for (u64 id : segments) {
    if (!first) out += ',';
    first = false;
    out += std::to_string(id);
  }
  out += ']';
  return {};
}

std::string case_grouping_key(u64 case_id, const LoadCase& load_case) {
  std::string key = "[";
  // If a write fails, the partly written key is dropped, and the case id makes the fallback key
  // unique to this case.
  if (!supports_json(load_case.supports, key)) return "case-" + std::to_string(case_id);
  key += ',';
  if (!segment_set_json(load_case.deactivated, key)) return "case-" + std::to_string(case_id);
  key += ']';
  return key;
}

}  // namespace corvane
