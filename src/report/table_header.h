#pragma once
// Table headers of the report and of the study page. Their style sheets set
// header cells in capitals; the units ("[mm]", "[MPa]") and symbols ("|u|",
// "σvm", "ν", "ρ", "Iy", "fy") of a header keep their case, since capitals
// would change what they mean (mm → MM, ν → N, ρ → P).

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane {

// The class of the pieces of a header the capitals leave alone.
inline constexpr std::string_view kKeepCaseClass = "sym";

// The header text as markup: each piece escaped by `escape`, and kept as
// written, inside <span class="sym">, every word (a run between spaces) that
// is a unit in brackets, holds a "|" or a Greek letter, or is one of
// `symbols`; the other words (accented ones too) are left to the capitals.
std::string header_markup(std::string_view text, const std::function<std::string(std::string_view)>& escape,
                          std::initializer_list<std::string_view> symbols = {});

}  // namespace corvane
