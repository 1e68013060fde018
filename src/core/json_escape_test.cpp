#include "core/json_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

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

}  // namespace
}  // namespace vorlik
