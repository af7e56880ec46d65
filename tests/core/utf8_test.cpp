#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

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

// Each length's first and last code point, and what UTF-8 cannot hold.
TEST(Utf8, AppendEncodesEachLengthAndReplacesWhatCannotBeEncoded) {
  const struct {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xE9, "\xc3\xa9"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0xE000, "\xee\x80\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.cp));
    std::string out = "a";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "a" + c.bytes);
    // What is written reads back as the same code point, or U+FFFD.
    char32_t back = 0;
    ASSERT_EQ(utf8_decode(out, 1, back), out.size() - 1);
    const bool encodable = c.cp <= 0x10FFFF && (c.cp < 0xD800 || c.cp > 0xDFFF);
    EXPECT_EQ(back, encodable ? c.cp : char32_t{0xFFFD});
  }
}

}  // namespace
}  // namespace corvane
