/*
 * Feeds texts to parse_call_args and compares the whole refusal, status and message. The table
 * covers valid input, repeated members at several depths, and nesting within and beyond the
 * reader's limit, and a last case covers text that is not JSON.
 */
#include "commands/call_args.hpp"

#include <gtest/gtest.h>

namespace vorlik::commands {
namespace {

// A depth of 2 gives [[]], which is valid JSON, so only the depth can be the reason for a refusal.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(CallArgs, OneStrictReadingRefusesRepeatedMembersAndDeepNestingNamingTheArgument) {
  const std::string prefix = "invalid args `theme` for command `set_native_theme`: ";
  const std::string malformed = "Malformed arguments for command `set_native_theme`: ";
  const struct {
    std::string text;
    std::string refusal;  // empty: read
  } cases[] = {
      {R"({"theme":"dark","other":{"a":[1,{"b":2}]}})", ""},
      {R"({"theme":)" + nested(120) + "}", ""},
      {R"({"theme":"dark","theme":"light"})", prefix + "duplicate field `theme`"},
      {R"({"theme":{"a":1,"a":2}})", prefix + "duplicate field `a`"},
      {R"({"other":1,"theme":[{"x":{"a":1,"a":2}}]})", prefix + "duplicate field `a`"},
      {R"({"theme":)" + nested(100000) + "}", prefix + "recursion limit exceeded"},
      {nested(100000), malformed + "recursion limit exceeded"},
      {"[{\"a\":1,\"a\":2}]", malformed + "duplicate field `a`"},
  };
  for (const auto& c : cases) {
    // The trace is cut because the deepest texts are over 200,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 80));
    auto args = parse_call_args(c.text, "set_native_theme");
    if (c.refusal.empty()) {
      EXPECT_TRUE(args.has_value()) << args.error().message;
    } else {
      ASSERT_FALSE(args.has_value());
      EXPECT_EQ(args.error(), (AppError{400, c.refusal}));
    }
  }
  // Only the start is compared, since the rest of the message is the parser's own wording.
  auto garbage = parse_call_args("{\"theme\": tru}", "set_native_theme");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().message.starts_with(malformed + "parse error"))
      << garbage.error().message;
}

}  // namespace
}  // namespace vorlik::commands
