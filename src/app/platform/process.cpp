/*
 * Builds an environment block with chosen variables replaced or appended.
 */
#include "app/platform/process.h"

namespace corvane::platform {

std::vector<std::string> environment_with(const std::vector<std::string>& entries,
                                          const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    // The search for '=' starts at index 1, so a leading '=' belongs to the name. Entries
    // {"A=1","B=2"} with overrides {B:"3"} give {"A=1","B=3"}.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('=', 1));
    bool replaced = false;
    for (const auto& [override_name, value] : overrides) replaced = replaced || same_variable_name(name, override_name);
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

}  // namespace corvane::platform
