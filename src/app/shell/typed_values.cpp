#include "app/shell/typed_values.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "app/shell/language.h"
#include "core/numtext.h"
#include "core/utf8.h"
#include "core/value_limits.h"

namespace corvane {

namespace {

constexpr std::size_t kShownCharacters = 40;

// The typed text as the refusal quotes it: outer blanks dropped, valid
// UTF-8, at most 40 characters (then "…").
std::string quoted_text(std::string_view typed) {
  while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.remove_prefix(1);
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.remove_suffix(1);
  const std::string text = lossy_utf8(typed);
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = std::max<std::size_t>(1, utf8_decode(text, i, cp));
    if (count == kShownCharacters) {
      out += "…";
      break;
    }
    out.append(text, i, n);
    i += n;
    ++count;
  }
  return out;
}

}  // namespace

std::string refusal_text(const ui::Refusal& refusal) {
  const std::string typed = quoted_text(refusal.typed);
  if (refusal.kind == ui::Refusal::Kind::BeyondLimit) {
    return ui_language() == 1
               ? fmt::format("Value refused: {} is beyond ±{}; the previous value is kept.", typed, refusal.limit_text)
               : fmt::format("Valeur refusée : {} dépasse ±{} ; la valeur précédente est conservée.", typed,
                             refusal.limit_text);
  }
  return ui_language() == 1
             ? fmt::format("Value refused: \"{}\" is not a valid number; the previous value is kept.", typed)
             : fmt::format("Valeur refusée : « {} » n'est pas un nombre valide ; la valeur précédente est conservée.",
                           typed);
}

FieldLimit coordinate_limit() {
  return {kCoordinateLimit, length_display_unit() == 1 ? "1e6 m" : "1e9 mm"};
}

FieldLimit load_limit(const Model& model, const Load& load) {
  return std::visit(
      [&](const auto& l) -> FieldLimit {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, load::NodalForce>) {
          return {kForceLimit, "1e15 N"};
        } else if constexpr (std::is_same_v<T, load::NodalMoment>) {
          return {kMomentLimit, "1e18 N·mm"};
        } else {
          const auto segment = model.segments.find(l.segment);
          if (segment == model.segments.end()) return {kForceLimit, "1e15 N"};
          const double line = kLineLoadLimit * segment_length(model, segment->second);
          if (!(line < kForceLimit)) return {kForceLimit, "1e15 N"};
          return {line, fmt::format("{} N (1e12 N/mm)", format_exponent(line, 3))};
        }
      },
      load);
}

FieldLimit scale_bound_limit(std::string_view unit) {
  return {kScaleBoundLimit, unit.empty() ? std::string("1e30") : fmt::format("1e30 {}", unit)};
}

}  // namespace corvane
