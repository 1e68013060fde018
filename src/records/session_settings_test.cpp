/*
 * Contrasts the two session readers. The strict one is tested for the forms it accepts and for the
 * exact wording of its errors, the lenient one for its fallbacks and for when it logs. Further
 * tests pin the wire names and the written form. Sessions are given as JSON literals and compared
 * as whole records, so an unexpected value in any member fails.
 */
#include "records/session_settings.hpp"

#include <gtest/gtest.h>

#include "core/json_read.hpp"

namespace vorlik::records {
namespace {

// Throws if the literal is not JSON, so a typing slip in a test does not pass for a refusal by the
// reader.
json args(std::string_view session) {
  return json::parse(session);
}

// Reports the reader's reason on failure and returns none instead of dereferencing an error, so
// the caller's comparison fails without a crash. The reason is streamed, and so evaluated, only
// when the expectation fails.
std::optional<SessionConfig> read_ok(const json& value) {
  auto read = read_session_config(value);
  EXPECT_TRUE(read) << json_error_text(read.error());
  return read ? std::optional(*read) : std::nullopt;
}

// Trailing space, other case and empty text are each refused, which shows that nothing is trimmed
// or folded before the comparison. "none" is no effort name either: the absence of an effort is
// expressed by null.
TEST(SessionSettings, WireNamesAreExactAndDeclaredInOrder) {
  EXPECT_EQ(parse_provider_kind("openrouter"), ProviderKind::openrouter);
  EXPECT_EQ(parse_provider_kind("openrouter "), std::nullopt);
  EXPECT_EQ(parse_provider_kind("Claude"), std::nullopt);
  EXPECT_EQ(parse_provider_kind(""), std::nullopt);
  EXPECT_EQ(parse_effort_level("Medium"), std::nullopt);
  EXPECT_EQ(parse_effort_level("none"), std::nullopt);
  EXPECT_EQ(parse_effort_level("xhigh"), EffortLevel::xhigh);
  EXPECT_EQ(wire_name(ProviderKind::grok), "grok");
  EXPECT_EQ(wire_name(EffortLevel::ultra), "ultra");
}

TEST(SessionSettings, WrittenFormHasFiveKeysInOrder) {
  const SessionConfig session{ProviderKind::claude, "opus", std::nullopt, true, "planner"};
  // The absent effort appears as null and is not left out, so the object keeps its five keys.
  EXPECT_EQ(to_json_text(write_json_record(session)),
            R"({"provider":"claude","model":"opus","effort":null,"fast":true,"role":"planner"})");
}

TEST(SessionSettings, StrictReaderAcceptsTheDocumentedForms) {
  // The missing effort reads as none and the unknown key `x` is ignored.
  EXPECT_EQ(read_ok(args(R"({"provider":"codex","model":"m","fast":false,"role":"coder","x":1})")),
            (SessionConfig{ProviderKind::codex, "m", std::nullopt, false, "coder"}));
  // Provider and effort are given as single-key objects holding null, which mean the same as the
  // plain names.
  EXPECT_EQ(
      read_ok(args(
          R"({"provider":{"claude":null},"model":"","effort":{"high":null},"fast":true,"role":"r"})")),
      (SessionConfig{ProviderKind::claude, "", EffortLevel::high, true, "r"}));
  // The array form has no keys, so each value counts by its place.
  EXPECT_EQ(read_ok(args(R"(["grok","m","low",false,"coder"])")),
            (SessionConfig{ProviderKind::grok, "m", EffortLevel::low, false, "coder"}));
}

TEST(SessionSettings, StrictReaderGivesTheReadersReasons) {
  // Shared by the messages about unknown providers. The names stand in wire-name order, so adding
  // or moving a provider changes this text.
  const std::string providers =
      "one of `ollama`, `codex`, `chatgpt`, `claude`, `openrouter`, `huggingface`, `cerebras`, "
      "`anthropic`, `openai`, `azure`, `grok`";
  // The cases cover unknown names, objects with two keys or none, wrong types, missing fields, and
  // a whole value that is neither object nor array. An array of 2 is reported as too short for 5
  // elements, and one of 6 as too long.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"provider":"Codex","model":"m","fast":false,"role":"r"})",
       "unknown variant `Codex`, expected " + providers},
      {R"({"provider":"codex","model":"m","effort":"none","fast":false,"role":"r"})",
       "unknown variant `none`, expected one of `low`, `medium`, `high`, `xhigh`, `max`, `ultra`"},
      {R"({"provider":{"claude":null,"codex":null},"model":"m","fast":false,"role":"r"})",
       "invalid value: map, expected map with a single key"},
      {R"({"provider":{},"model":"m","fast":false,"role":"r"})",
       "invalid value: map, expected map with a single key"},
      {R"({"provider":5,"model":"m","fast":false,"role":"r"})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"provider":"codex","model":"m","fast":"yes","role":"r"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"provider":"codex","model":7,"fast":false,"role":"r"})",
       "invalid type: integer `7`, expected a string"},
      {R"({"model":"m","role":"r"})", "missing field `provider`"},
      {R"({"provider":"codex","model":"m","role":"r"})", "missing field `fast`"},
      {R"("codex")", R"(invalid type: string "codex", expected struct SessionConfig)"},
      {R"(["codex","m"])", "invalid length 2, expected struct SessionConfig with 5 elements"},
      {R"(["codex","m",null,false,"r","extra"])",
       "invalid length 6, expected fewer elements in array"},
  };
  for (const auto& [session, reason] : cases) {
    auto read = read_session_config(args(session));
    // Fatal because the next line reads the error, which a successful result does not have.
    ASSERT_FALSE(read) << session;
    EXPECT_EQ(read.error().reason, reason) << session;
  }
}

// The first group contains no malformed JSON, so it must leave standard error empty even where no
// session results. One broken text then has to produce a log line.
TEST(SessionSettings, StoredReaderIsLenient) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<SessionConfig> expected;
  };
  // With just a provider, the result has an empty model, no effort, fast off and the role "coder".
  // A number as model or a string as fast counts as missing. The object form of a provider, which
  // the strict reader accepts, gives no session here.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {R"({"provider":"codex"})",
       SessionConfig{ProviderKind::codex, "", std::nullopt, false, "coder"}},
      {R"({"provider":"claude","model":"m","effort":"none","fast":"yes","role":""})",
       SessionConfig{ProviderKind::claude, "m", std::nullopt, false, "coder"}},
      {R"({"provider":"ollama","model":3,"effort":"max","fast":true,"role":" r "})",
       SessionConfig{ProviderKind::ollama, "", EffortLevel::max, true, " r "}},
      {R"({"provider":"gemini"})", std::nullopt},
      {R"({"provider":{"codex":null}})", std::nullopt},
      {"[]", std::nullopt},
      {"null", std::nullopt},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases)
    EXPECT_EQ(parse_stored_session(c.stored), c.expected) << c.stored.value_or("(none)");
  // Checked once after the loop, so a line logged by any of the cases fails it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(parse_stored_session(std::string("{oops")), std::nullopt);
  const std::string line = ::testing::internal::GetCapturedStderr();
  // Compares up to the point where the parser's own reason begins, leaving its wording open.
  EXPECT_TRUE(line.starts_with("[threads] ignoring malformed stored session {oops: ")) << line;
  // One newline means that the text and the reason together stay on a single log line.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

}  // namespace
}  // namespace vorlik::records
