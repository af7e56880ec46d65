#include "core/utf8.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Utf8, ValidityAndLossyConversion) {
  EXPECT_TRUE(is_valid_utf8("Modèle σ ⚠"));
  EXPECT_FALSE(is_valid_utf8("\xe9t\xe9"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_EQ(lossy_utf8("é"), "é");
}

}  // namespace
}  // namespace corvane
