/*
 * Compares the JSON form kept across calls with the one append_json_string gives for the whole
 * text. One test grows texts through split characters and invalid bytes; the other shrinks or
 * replaces them.
 */
#include "core/growing_json_string.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/json.hpp"

namespace vorlik {
namespace {

std::string whole_form(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// Each case grows one text piece by piece; after every piece the kept form must write what the
// whole text writes.
TEST(GrowingJsonString, WritesWhatTheWholeTextWritesAfterEveryPiece) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
  const std::vector<std::vector<std::string>> cases = {
      {"plain ", "text", ""},
      {"quote \" and \\ back", "slash\n", "\ttab\x01\x1f"},
      {"caf\xC3", "\xA9 split inside é"},
      {emoji.substr(0, 1), emoji.substr(1, 2), emoji.substr(3), " after"},
      {"ends inside \xE2\x82", "\xAC and completes"},
      {"bad \xFF byte", " then more", " text"},
      {"lone continuation \x80", "x"},
  };
  for (const auto& pieces : cases) {
    GrowingJsonString form;
    std::string text;
    for (const auto& piece : pieces) {
      text += piece;
      // The bracket shows that the call appends and leaves earlier output alone.
      std::string out = "[";
      append_growing_json_string(out, form, text);
      EXPECT_EQ(out, "[" + whole_form(text)) << "after " << piece.size() << " bytes of " << text;
    }
  }
}

TEST(GrowingJsonString, StartsOverForAShorterOrResetText) {
  GrowingJsonString form;
  std::string out;
  append_growing_json_string(out, form, "a long first text");
  out.clear();
  // "short" has 5 bytes, fewer than the 17 already escaped, so the form resets itself.
  append_growing_json_string(out, form, "short");
  EXPECT_EQ(out, whole_form("short"));

  // The next text is longer than "short", so its length cannot reveal the replacement and the
  // caller must reset.
  reset_json_string(form);
  out.clear();
  append_growing_json_string(out, form, "other \"same length\"");
  EXPECT_EQ(out, whole_form("other \"same length\""));
}

}  // namespace
}  // namespace vorlik
