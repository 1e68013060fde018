#include "core/text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

namespace vorlik {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  a b \n", "a b"},
      {"\t\r\n\v\f", ""},
      {"", ""},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x83\xE2\x80\xA8",
       "x"},  // no-break, ideographic, em space, line separator
      {"\xE2\x80\x8B x\xE2\x80\x8B",
       "\xE2\x80\x8B x\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  EXPECT_EQ(trim_start("  x  "), "x  ");
  EXPECT_EQ(trim_end("  x  "), "  x");
}

// ASCII is judged without ICU and must agree with it, also on 0x1C-0x1F, which are not white space.
TEST(Text, TrimsAsciiAsUnicodeDefinesWhiteSpace) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(trim(text).empty(), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << static_cast<int>(c);
  }
}

TEST(Text, CollapsesWhiteSpaceRunsToSingleSpaces) {
  EXPECT_EQ(collapse_white_space("  Foo \n\t Bar\xC2\xA0 "), "Foo Bar");
  EXPECT_EQ(collapse_white_space(" \n "), "");
  EXPECT_EQ(collapse_white_space("a\xE2\x80\x8B"
                                 "b"),
            "a\xE2\x80\x8B"
            "b");
}

TEST(Text, MapsCaseFullyAndIndependentlyOfTheLocale) {
  struct Case {
    std::string text;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"Hello, World", "hello, world", "HELLO, WORLD"},
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                                                   // ß
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3"},  // ΟΣ: final sigma ς
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                         // İ lowers to i + dot above
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                        // ﬁ ligature
  };
  const icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);  // where i ↔ İ would differ
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
  }
  EXPECT_EQ(to_upper("i"), "I");
  EXPECT_EQ(to_upper("a\xFF"
                     "b"),
            "A\xFF"
            "B");  // invalid bytes pass through
  icu::Locale::setDefault(previous, status);
}

TEST(Text, DebugQuoteEscapesWhatCannotBeShown) {
  EXPECT_EQ(debug_quote(std::string("a\"b\\c\n\r\t\0", 9)), R"("a\"b\\c\n\r\t\0")");
  EXPECT_EQ(debug_quote("\x1b[0m\x7f"), R"("\u{1b}[0m\u{7f}")");
  EXPECT_EQ(debug_quote("caf\xC3\xA9 \xE2\x80\x8B"), "\"caf\xC3\xA9 \\u{200b}\"");
}

}  // namespace
}  // namespace vorlik
