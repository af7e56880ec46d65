/*
 * Keeps the interface language and the length unit in process-wide atomics, while a
 * TextsInLanguage overrides the language on its own thread for as long as it lives; ui_language,
 * which tr reads, prefers that override.
 */
#include "app/shell/language.h"

#include "app/shell/text_language.h"

#include <fmt/format.h>

namespace corvane {

namespace {
std::atomic<std::uint8_t> g_language{0};
std::atomic<std::uint8_t> g_length_unit{0};
// The language of TextsInLanguage on this thread; -1: none.
thread_local int t_text_language = -1;
}  // namespace

std::uint8_t ui_language() {
  if (t_text_language >= 0) return static_cast<std::uint8_t>(t_text_language);
  return g_language.load(std::memory_order_relaxed);
}
void set_ui_language(std::uint8_t language) { g_language.store(language, std::memory_order_relaxed); }
std::uint8_t length_display_unit() { return g_length_unit.load(std::memory_order_relaxed); }
void set_length_display_unit(std::uint8_t unit) { g_length_unit.store(unit, std::memory_order_relaxed); }

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, agreeing(n, one, many));
}

// Saves the thread's previous override so that nested scopes put each one back in turn as they are
// destroyed.
TextsInLanguage::TextsInLanguage(std::uint8_t language) noexcept : previous_(t_text_language) {
  t_text_language = language;
}
TextsInLanguage::~TextsInLanguage() { t_text_language = previous_; }

}  // namespace corvane
