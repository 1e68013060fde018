/*
 * Checks the UTF-8 helpers with tables of byte strings and expected results. Malformed input is
 * compared by how many replacement characters it yields, and the same table drives the validator.
 * The cutting tests share one string whose characters take one, two, three and four bytes, so
 * limits can fall inside each multi-byte width.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace vorlik {
namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

// Builds the expected text for `times` separate invalid subsequences in a row.
std::string replaced(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += fffd;
  return out;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubsequenceOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC3", replaced(1)},                 // é cut after its first byte
      {"a\xE2\x82", "a" + replaced(1)},      // € cut after two bytes
      {"\xF0\x9F\x98", replaced(1)},         // an emoji cut after three bytes
      {"\xF0\x9F\x98x", replaced(1) + "x"},  // … and followed by more text
      {"\xFF\xFE", replaced(2)},             // bytes that never begin a character
      {"\xC0\xAF", replaced(2)},             // overlong form of "/"
      {"\xE0\x80\x80", replaced(3)},         // overlong three-byte form
      {"\xED\xA0\x80", replaced(3)},         // a surrogate
      {"\xF4\x90\x80\x80", replaced(4)},     // beyond U+10FFFF
      {"\xF1\x80\x80\xE1\x80\xC2"
       "b",
       replaced(3) + "b"},
      {"\x80\x80", replaced(2)},  // lone continuation bytes
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
    // Decoding changes the text exactly when something was invalid, so each row also gives the
    // validator's expected answer; no row may contain a literal U+FFFD next to bad bytes that
    // decode to the same text.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(Utf8, CountsAndCutsAtCharacterBoundaries) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: 1+2+3+4 bytes
  EXPECT_EQ(count_scalars(text), 4u);
  EXPECT_EQ(count_scalars(""), 0u);

  // Pairs of limit and bytes kept. The characters begin at offsets 0, 1, 3 and 6, so a limit of 5
  // lands inside the three-byte character and falls back to 3, and 9 falls back to 6.
  const std::size_t byte_cuts[][2] = {{0, 0}, {1, 1}, {2, 1},   {3, 3},  {5, 3},
                                      {6, 6}, {9, 6}, {10, 10}, {99, 10}};
  for (const auto& [max, kept] : byte_cuts) {
    EXPECT_EQ(prefix_within_bytes(text, max), text.substr(0, kept)) << max;
  }
  // Pairs of character limit and bytes kept: two characters take 1 + 2 = 3 bytes, and a limit of 5
  // exceeds the four present.
  const std::size_t scalar_cuts[][2] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {5, 10}};
  for (const auto& [max, kept] : scalar_cuts) {
    EXPECT_EQ(prefix_within_scalars(text, max), text.substr(0, kept)) << max;
  }
}

TEST(Utf8, PathsBecomeTextWithReplacements) {
  EXPECT_EQ(path_to_text(std::filesystem::path("dir/\xFFname.txt")),
            "dir/" + replaced(1) + "name.txt");
  EXPECT_EQ(path_to_text(std::filesystem::path("/tmp/\xC3\xA9t\xC3\xA9")),
            "/tmp/\xC3\xA9t\xC3\xA9");
}

TEST(Utf8, ControlCharactersOfEveryRangeAreFound) {
  for (const char* text : {"a\tb", "\x7f", "a\xC2\x85", "\xC2\x9F"}) {
    EXPECT_TRUE(has_control_character(text)) << text;
  }
  // C2 A0 is just past the C1 range, and the A9 in C3 A9 does not follow a C2 lead.
  for (const char* text : {"plain name.txt", "\xC2\xA0nbsp", "caf\xC3\xA9", ""}) {
    EXPECT_FALSE(has_control_character(text)) << text;
  }
}

}  // namespace
}  // namespace vorlik
