#include "core/json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace vorlik {
namespace {

TEST(JsonText, SortedAndDeclaredKeyOrdersAreCompact) {
  json sorted;
  sorted["b"] = 1;
  sorted["a"] = {{"y", true}, {"x", nullptr}};
  EXPECT_EQ(to_json_text(sorted), R"({"a":{"x":null,"y":true},"b":1})");

  ordered_json declared;
  declared["b"] = 1;
  declared["a"] = "two";
  EXPECT_EQ(to_json_text(declared), R"({"b":1,"a":"two"})");
}

TEST(JsonText, NeverFailsOnNumbersOrBytes) {
  json value = json::array({1200.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            std::string("a\xff"
                                        "b")});
  EXPECT_EQ(to_json_text(value),
            "[1200.0,null,null,\"a\xEF\xBF\xBD"
            "b\"]");
}

TEST(JsonText, OptionalFieldsAreNullOrLeftOut) {
  const std::optional<std::string> none;
  const std::optional<std::int64_t> some = 42;
  ordered_json record;
  record["flowId"] = json_or_null(none);
  record["endedAt"] = json_or_null(some);
  put_if_present(record, "parentRunId", none);
  put_if_present(record, "spawnLabel", std::optional<std::string>("child"));
  EXPECT_EQ(to_json_text(record), R"({"flowId":null,"endedAt":42,"spawnLabel":"child"})");
}

TEST(JsonError, BecomesAnAppErrorWithItsPlace) {
  EXPECT_EQ(json_error_to_app_error(JsonError{"missing field `model`", ""}),
            (AppError{500, "JSON error: missing field `model`"}));
  EXPECT_EQ(
      json_error_to_app_error(JsonError{"invalid type: null, expected i64", "steps[0].iteration"}),
      (AppError{500, "JSON error: invalid type: null, expected i64 at steps[0].iteration"}));

  try {
    const json never = json::parse("{");
    ADD_FAILURE() << never;
  } catch (const json::exception& e) {
    const JsonError error = json_error_from(e);
    EXPECT_TRUE(error.reason.starts_with("parse error at line 1, column 2")) << error.reason;
  }
  EXPECT_EQ(json_error_from(std::runtime_error("plain")).reason, "plain");
}

}  // namespace
}  // namespace vorlik

namespace vorlik {
namespace {

TEST(AppendJsonString, WritesWhatTheValueWriterWrites) {
  const std::string cases[] = {"",
                               "plain",
                               "quote \" backslash \\ slash /",
                               "\b\f\n\r\t\x01\x1f\x7f",
                               "é € 😀 \u2028",
                               std::string("nul \0 inside", 12),
                               "bad \xC3( byte \xFF"};
  for (const std::string& text : cases) {
    std::string out = "x";
    append_json_string(out, text);
    EXPECT_EQ(out, "x" + to_json_text(json(text))) << text;
  }
}

// Plain text is skipped a word at a time: a byte that needs care must be found wherever it sits
// in or across those words, and bytes from 0x80 up must never be taken for one.
TEST(AppendJsonString, FindsEveryByteThatNeedsCareAtEveryPosition) {
  const std::string pieces[] = {"\"",
                                "\\",
                                "\n",
                                std::string(1, '\0'),
                                "\x1f",
                                "\x7f",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\xC3",
                                "\xC2\xA2\xDC\x80"};
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string text(24, 'a');
      text.insert(at, piece);
      std::string out;
      append_json_string(out, text);
      EXPECT_EQ(out, to_json_text(json(text))) << at;
    }
  }
}

}  // namespace
}  // namespace vorlik

namespace vorlik {
namespace {

// Text is escaped sixteen bytes at a time, its last bytes from a padded copy: every byte that
// needs an escape, and every kind of character beside one, must come out as the library writes
// it wherever it falls in a block, near and at the end of the text, and in runs of escapes.
TEST(AppendJsonString, EscapesEveryByteAsTheLibraryDoesAtEveryPositionOfABlock) {
  std::vector<std::string> pieces;
  for (int c = 0; c < 0x80; ++c) pieces.emplace_back(1, static_cast<char>(c));
  for (const char* wide : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\x80"}) {
    pieces.emplace_back(wide);
  }
  for (const std::string& piece : pieces) {
    for (const int length : {0, 15, 16, 17, 31, 32, 33, 47, 64}) {
      for (int at = 0; at <= length; ++at) {
        std::string text(static_cast<std::size_t>(length), 'a');
        text.insert(static_cast<std::size_t>(at), piece);
        std::string out = "x";
        append_json_string(out, text);
        ASSERT_EQ(out, "x" + to_json_text(json(text))) << int(piece[0]) << " at " << at;
      }
    }
  }
  std::string pinned;
  append_json_string(pinned, std::string("\x01\x1f\x7f\b", 4));
  EXPECT_EQ(pinned, "\"\\u0001\\u001f\x7f\\b\"");
}

TEST(AppendJsonString, EscapesTextMadeOfEscapesAndLongerThanAPiece) {
  std::string every;
  for (int c = 0; c < 0x20; ++c) every += static_cast<char>(c);
  every += "\"\\";
  std::string dense;
  while (dense.size() < 200'000) dense += every;
  std::string prose;
  while (prose.size() < 200'000) prose += "Ünïcödé — «text» with \"quotes\", C:\\path\n\tand 😀. ";
  for (const std::string& text : {every, dense, prose, std::string(100'000, 'a')}) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, to_json_text(json(text))) << text.size();
  }
}

}  // namespace
}  // namespace vorlik
