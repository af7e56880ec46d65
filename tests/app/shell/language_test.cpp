/*
 * Checks counted() in both languages: a count of 1 takes the singular, and every other count, zero
 * included, takes the plural. Each row switches the language through a TextsInLanguage scope.
 */
#include "app/shell/language.h"

#include <gtest/gtest.h>

#include "app/shell/text_language.h"

namespace corvane {
namespace {

TEST(Counted, OneTakesTheSingularInBothLanguagesOtherCountsThePlural) {
  struct Row {
    std::uint8_t language;
    std::uint64_t n;
    const char* expected;
  };
  for (const Row& r : {Row{0, 0, "0 fusions"}, Row{0, 1, "1 fusion"}, Row{0, 2, "2 fusions"},
                       Row{1, 0, "0 merges"}, Row{1, 1, "1 merge"}, Row{1, 1000, "1000 merges"}}) {
    TextsInLanguage in(r.language);
    EXPECT_EQ(counted(r.n, tr("fusion", "merge"), tr("fusions", "merges")), r.expected);
  }
}

}  // namespace
}  // namespace corvane
