#pragma once
// Process-wide interface settings read by every screen: the interface
// language and the length display unit.

#include <atomic>
#include <cstdint>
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

}  // namespace corvane
