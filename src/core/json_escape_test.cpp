#include "core/json_escape.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace vorlik {
namespace {

std::vector<EscapeWidth> widths_to_test() {
  std::vector<EscapeWidth> widths{EscapeWidth::sse2};
  if (processor_has(EscapeWidth::avx2)) widths.push_back(EscapeWidth::avx2);
  return widths;
}

// The inside of the string the library writes for `text`.
std::string library_escape(const std::string& text) {
  const std::string quoted = to_json_text(json(text));
  return quoted.substr(1, quoted.size() - 2);
}

const char* width_name(EscapeWidth width) {
  return width == EscapeWidth::avx2 ? "avx2" : "sse2";
}

// Each width sees its text in blocks (16 or 32 bytes, the wider one in groups of eight) and ends
// it through a word check or a padded copy: every byte that needs an escape, runs of escapes
// across those groups and blocks, and characters beside them must come out as the library writes
// them wherever they fall.
TEST(AppendJsonEscapedAs, EachWidthEscapesEveryByteAsTheLibraryDoesAtEveryPosition) {
  std::vector<std::string> pieces;
  for (int c = 0; c < 0x80; ++c) pieces.emplace_back(1, static_cast<char>(c));
  for (const char* more : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\"\\\n\t\"",
                           "\"\"\"\"\"\"\"\"\"", "\x01\"\x1f\\", "\b\f\n\r\t\x0b"}) {
    pieces.emplace_back(more);
  }
  for (const EscapeWidth width : widths_to_test()) {
    for (const std::string& piece : pieces) {
      for (const int length : {0, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65, 96}) {
        for (int at = 0; at <= length; ++at) {
          std::string text(static_cast<std::size_t>(length), 'a');
          text.insert(static_cast<std::size_t>(at), piece);
          std::string out = "x";
          append_json_escaped_as(out, text, width);
          ASSERT_EQ(out, "x" + library_escape(text))
              << width_name(width) << ": " << int(piece[0]) << " at " << at << " of " << length;
        }
      }
    }
  }
}

// Long texts, where blocks without escapes, blocks with short ones and blocks holding a control
// character written in full follow one another.
TEST(AppendJsonEscapedAs, EachWidthEscapesLongMixedTextAsTheLibraryDoes) {
  std::string prose;
  for (int line = 0; prose.size() < 150'000; ++line) {
    prose += "Ünïcödé — «text» with \"quotes\", C:\\path\n\tand 😀. ";
    if (line % 7 == 0) prose += static_cast<char>(line % 0x20);
    if (line % 5 == 0) prose += std::string(40, 'z');
  }
  for (const EscapeWidth width : widths_to_test()) {
    std::string out;
    append_json_escaped_as(out, prose, width);
    EXPECT_EQ(out, library_escape(prose)) << width_name(width);
  }
}

struct Utf8Case {
  const char* bytes;
  bool valid;
};

// Sequences at the edges of what UTF-8 allows, each on both sides of the edge.
constexpr Utf8Case kUtf8Cases[] = {
    {"\xC2\x80", true},
    {"\xC3\xA9", true},
    {"\xDF\xBF", true},
    {"\xE0\xA0\x80", true},
    {"\xE2\x82\xAC", true},
    {"\xED\x9F\xBF", true},
    {"\xEE\x80\x80", true},
    {"\xEF\xBF\xBF", true},
    {"\xF0\x90\x80\x80", true},
    {"\xF0\x9F\x98\x80", true},
    {"\xF4\x8F\xBF\xBF", true},
    {"\xC0\x80", false},
    {"\xC1\xBF", false},
    {"\xE0\x80\x80", false},
    {"\xE0\x9F\xBF", false},
    {"\xF0\x80\x80\x80", false},
    {"\xF0\x8F\xBF\xBF", false},
    {"\xED\xA0\x80", false},
    {"\xED\xBF\xBF", false},
    {"\xF4\x90\x80\x80", false},
    {"\xF5\x80\x80\x80", false},
    {"\xF8\x88\x80\x80\x80", false},
    {"\xFF", false},
    {"\xFE", false},
    {"\x80", false},
    {"\xBF\xBF", false},
    {"\xC3", false},
    {"\xE2\x82", false},
    {"\xF0\x9F\x98", false},
    {"\xC3\xC3\xA9", false},
    {"\xE2\xC3\xA9", false},
    {"\xC3\xA9\xA9", false},
    {"\xE2\x82\xAC\x80", false},
    {"\xF0\x9F\x98\x80\x80", false},
};

// Each case lands at every position of texts as long as one, two and three wide blocks and
// around them, so that it crosses block edges, ends the text (cut short there) or starts it.
TEST(AppendUtf8JsonEscapedAs, EachWidthRefusesExactlyTheTextsThatAreNotUtf8) {
  for (const EscapeWidth width : widths_to_test()) {
    for (const auto& [bytes, valid] : kUtf8Cases) {
      for (const int length : {0, 5, 30, 31, 32, 33, 63, 64, 65, 95, 96}) {
        for (int at = 0; at <= length; ++at) {
          std::string text(static_cast<std::size_t>(length), 'a');
          text.insert(static_cast<std::size_t>(at), bytes);
          std::string out = "x";
          const bool written = append_utf8_json_escaped_as(out, text, width);
          ASSERT_EQ(written, valid)
              << width_name(width) << ": case " << testing::PrintToString(std::string(bytes))
              << " at " << at << " of " << length;
          ASSERT_EQ(out, valid ? "x" + library_escape(text) : "x") << width_name(width);
        }
      }
    }
  }
}

// Texts longer than the pieces they are escaped in, with a character or a broken sequence
// astride the cut between two pieces.
TEST(AppendUtf8JsonEscapedAs, ASequenceAcrossTwoPiecesIsCheckedWhole) {
  constexpr std::size_t kPieceSize = 64 * 1024;
  for (const EscapeWidth width : widths_to_test()) {
    for (const auto& [bytes, valid] : kUtf8Cases) {
      for (std::size_t back = 1; back <= 4; ++back) {
        std::string text(kPieceSize - back, '"');
        text += bytes;
        text += std::string(100, 'b');
        std::string out;
        ASSERT_EQ(append_utf8_json_escaped_as(out, text, width), valid)
            << width_name(width) << ": " << testing::PrintToString(std::string(bytes)) << " "
            << back;
        if (valid) {
          ASSERT_EQ(out, library_escape(text));
        }
      }
    }
  }
}

// Texts of characters and stray bytes from around every edge of the encoding, checked as the
// byte-wise reader checks them.
TEST(AppendUtf8JsonEscapedAs, EachWidthAgreesWithTheByteWiseCheckOnRandomText) {
  const std::string_view strays =
      "\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xE1\xED\xEF\xF0\xF1\xF4\xF5\xFF";
  const std::string_view characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\"",
                                         "\n"};
  std::mt19937 random(15);
  std::uniform_int_distribution<std::size_t> pick_stray(0, strays.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_character(0, std::size(characters) - 1);
  std::uniform_int_distribution<std::size_t> ascii_run(0, 40);
  std::size_t valid_texts = 0;
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    while (text.size() < 90) {
      text.append(ascii_run(random), 'a');
      text += characters[pick_character(random)];
      if (ascii_run(random) < 4) text += strays[pick_stray(random)];
    }
    valid_texts += is_valid_utf8(text) ? 1 : 0;
    for (const EscapeWidth width : widths_to_test()) {
      std::string out;
      ASSERT_EQ(append_utf8_json_escaped_as(out, text, width), is_valid_utf8(text))
          << width_name(width) << ": " << testing::PrintToString(text);
    }
  }
  // Both kinds are drawn often.
  EXPECT_GT(valid_texts, 2'000U);
  EXPECT_LT(valid_texts, 18'000U);
}

}  // namespace
}  // namespace vorlik
