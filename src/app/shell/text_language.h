#pragma once
// Texts made in a language other than the one the interface shows, on one
// thread: for texts made beforehand in both languages.

#include <cstdint>

namespace corvane {

// While alive, the texts this thread makes are in `language` (ui_language()
// answers it on this thread), whatever the interface shows. Other threads
// see the interface's language.
class TextsInLanguage {
 public:
  explicit TextsInLanguage(std::uint8_t language) noexcept;
  ~TextsInLanguage();
  TextsInLanguage(const TextsInLanguage&) = delete;
  TextsInLanguage& operator=(const TextsInLanguage&) = delete;

 private:
  int previous_;
};

}  // namespace corvane
