#include "app/shell/language.h"

namespace corvane {

namespace {
std::atomic<std::uint8_t> g_language{0};
std::atomic<std::uint8_t> g_length_unit{0};
}  // namespace

std::uint8_t ui_language() { return g_language.load(std::memory_order_relaxed); }
void set_ui_language(std::uint8_t language) { g_language.store(language, std::memory_order_relaxed); }
std::uint8_t length_display_unit() { return g_length_unit.load(std::memory_order_relaxed); }
void set_length_display_unit(std::uint8_t unit) { g_length_unit.store(unit, std::memory_order_relaxed); }

}  // namespace corvane
