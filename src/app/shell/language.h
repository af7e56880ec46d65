#pragma once
// Process-wide interface settings read by every screen: the interface
// language and the length display unit.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// 0 French, 1 English.
std::uint8_t ui_language();
void set_ui_language(std::uint8_t language);
// 0 millimetres, 1 metres.
std::uint8_t length_display_unit();
void set_length_display_unit(std::uint8_t unit);

// The French or the English text, by the interface language at this moment.
inline std::string_view tr(std::string_view fr, std::string_view en) { return ui_language() == 1 ? en : fr; }

// The wording that agrees with a count: the singular for one, the plural
// otherwise, zero included ("1 fusion", "0 fusions", "3 fusions"), in both
// languages.
inline std::string_view agreeing(std::uint64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? one : many;
}
// The count, a space and the wording that agrees with it:
// counted(1, tr("fusion", "merge"), tr("fusions", "merges")) is "1 fusion".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

}  // namespace corvane
