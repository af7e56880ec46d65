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

// The UTF-16 of the Windows calls: every length of UTF-8, a pair of
// surrogates for what lies above U+FFFF, and the bytes and units that are
// not text.
TEST(Utf16, ConversionsBothWays) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } text[] = {
      {"empty", "", u""},
      {"ASCII", "Pont 2.corvane", u"Pont 2.corvane"},
      {"accents and n°", "Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2", u"Pont \u00e9t\u00e9 n\u00b02"},
      {"Greek, CJK and a warning sign", "\xcf\x83 \xe6\xa9\x8b \xe2\x9a\xa0", u"\u03c3 \u6a4b \u26a0"},
      {"last of the basic plane", "\xef\xbf\xbf", u"\uffff"},
      {"first above it", "\xf0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
      {"an emoji", "\xf0\x9f\x91\x81", std::u16string{0xD83D, 0xDC41}},
      {"last code point", "\xf4\x8f\xbf\xbf", std::u16string{0xDBFF, 0xDFFF}},
  };
  for (const auto& c : text) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8);
    EXPECT_EQ(utf8_from_utf16(c.utf16, true), c.utf8);
  }

  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } not_text[] = {
      {"Latin-1 byte", "\xe9t\xe9", u"\ufffdt\ufffd"},
      {"overlong slash", "a\xc0\xaf" "b", u"a\ufffd\ufffdb"},
      {"cut sequence at the end", "a\xe6\xa9", u"a\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {"stray continuation byte", "\x80", u"\ufffd"},
  };
  for (const auto& c : not_text) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
  }
}

// A lone surrogate is no text, but a Windows name can hold one: as text it
// is U+FFFD, and kept, its three-byte form brings the same name back.
TEST(Utf16, LoneSurrogatesReplacedOrKeptForTheTripBack) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string replaced, kept;
  } cases[] = {
      {"high alone", std::u16string{u'a', 0xD800, u'b'}, "a\xef\xbf\xbd" "b", "a\xed\xa0\x80" "b"},
      {"low alone at the end", std::u16string{u'a', 0xDFFF}, "a\xef\xbf\xbd", "a\xed\xbf\xbf"},
      {"low before high", std::u16string{0xDC00, 0xD800}, "\xef\xbf\xbd\xef\xbf\xbd", "\xed\xb0\x80\xed\xa0\x80"},
      {"high then a letter", std::u16string{0xDBFF, u'x'}, "\xef\xbf\xbdx", "\xed\xaf\xbfx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.replaced);
    const std::string kept = utf8_from_utf16(c.utf16, true);
    EXPECT_EQ(kept, c.kept);
    EXPECT_FALSE(is_valid_utf8(kept));
    EXPECT_EQ(utf16_from_utf8(kept), c.utf16);
  }
}

}  // namespace
}  // namespace corvane
