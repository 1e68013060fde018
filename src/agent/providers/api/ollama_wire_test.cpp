/*
 * Runs the Ollama wire against a fake provider that serves scripted replies and records the
 * requests it receives. The streamed tests go through a Caller set up for the fake's address;
 * those of the single request use a fixture that holds its own fake, settings and stop source.
 * Replies are served in the order they were pushed, so a new case needs its push at the same place
 * in the sequence as its call.
 */
#include "agent/providers/api/ollama_wire.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "agent/providers/api/wire_test_support.hpp"
#include "fakes/fake_chat_provider.hpp"

namespace vorlik::agent {
namespace {

using records::EffortLevel;
using records::ProviderKind;
using testing::Caller;
using testing::FakeChatProvider;
using testing::ScriptedReply;

// The slash added to the address shows that joining it with the path does not double it: the
// request is expected at /api/chat.
Caller ollama_caller(const FakeChatProvider& fake) {
  return Caller{.config = testing::config_for(ProviderKind::ollama, fake.base_url() + "/")};
}

// One reply of newline-delimited rows.
ScriptedReply rows(const std::vector<json>& list, std::size_t piece = 1 << 20) {
  std::string text;
  // Every row gets its newline first and the text is cut afterwards, so a small piece size splits
  // rows in the middle. The default, 1 << 20 or 1048576, is far larger than the replies built
  // here.
  for (const json& row : list) text += row.dump() + "\n";
  return {.chunks = testing::pieces_of(text, piece), .content_type = "application/x-ndjson"};
}

// Such a row does not end the stream; without a done row after it the call fails as ended early.
json message_row(json message) {
  return {{"message", std::move(message)}, {"done", false}};
}

// All names go into one row, and each call carries its own name as argument q, so a call paired
// with the wrong arguments would show up in a comparison.
json tool_calls_row(std::vector<std::string> names) {
  json calls = json::array();
  for (const std::string& name : names)
    calls.push_back({{"function", {{"name", name}, {"arguments", {{"q", name}}}}}});
  return message_row({{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}});
}

// The default reason passes finish(); "length" is the one that turns the ending into an error.
json done_row(std::string_view reason = "stop") {
  return {{"done", true}, {"done_reason", reason}};
}

TEST(OllamaWire, SendsTheSpecifiedRequest) {
  FakeChatProvider fake("");
  fake.push(rows({done_row()}));
  Caller caller = ollama_caller(fake);
  // The wire builds its headers from the API key alone, so these are expected to be absent.
  caller.config.extra_headers = {{"X-Title", "never sent"}};
  // The reasoning must come back under "thinking", while the call id and the native items must not
  // appear in the body. The arguments are given as q, a and expected as a, q, because the JSON
  // object sorts its keys.
  caller.messages = {
      SystemMessage{"sys"},
      UserMessage{"hi"},
      AssistantMessage{.content = "",
                       .reasoning = "hmm",
                       .tool_calls = {{"grep-1", "grep", {{"q", "x"}, {"a", 1}}}},
                       .native_items = {json{{"never", "sent"}}}},
      ToolResultMessage{.call_id = "grep-1", .name = "grep", .content = "found"},
  };
  caller.tools = {testing::tool_named("grep")};
  // Infinity has no JSON form: the options key is still written, with null as the temperature.
  caller.temperature = std::numeric_limits<double>::infinity();
  caller.effort = EffortLevel::low;
  ASSERT_TRUE(caller.call());

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/chat");
  EXPECT_EQ(testing::header_of(requests[0], "Authorization"), "Bearer sk-test");
  EXPECT_EQ(testing::header_of(requests[0], "X-Title"), "<absent>");
  // Compared as text, so the order of keys and the spacing count as much as the values.
  EXPECT_EQ(
      requests[0].body,
      R"({"messages":[{"content":"sys","role":"system"},{"content":"hi","role":"user"},)"
      R"({"content":"","role":"assistant","thinking":"hmm","tool_calls":[{"function":{"arguments":{"a":1,"q":"x"},"name":"grep"}}]},)"
      R"({"content":"found","role":"tool","tool_name":"grep"}],"model":"m-1",)"
      R"("options":{"temperature":null},"stream":true,"think":false,)"
      R"("tools":[{"function":{"description":"Reads a file","name":"grep",)"
      R"("parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"}},"type":"function"}]})");
}

TEST(OllamaWire, ThinkFollowsTheEffortAndAnEmptyToolListSendsNone) {
  // No effort expects no think key at all, which is a different request from the false that low
  // sends.
  const std::pair<std::optional<EffortLevel>, std::optional<bool>> cases[] = {
      {std::nullopt, std::nullopt}, {EffortLevel::low, false},  {EffortLevel::medium, true},
      {EffortLevel::high, true},    {EffortLevel::xhigh, true}, {EffortLevel::max, true},
      {EffortLevel::ultra, true},
  };
  FakeChatProvider fake("");
  // Queues one reply for each case, as every pass of the loop below makes one call.
  for (std::size_t i = 0; i < std::size(cases); ++i) fake.push(rows({done_row()}));
  for (const auto& [effort, think] : cases) {
    Caller caller = ollama_caller(fake);
    // Without a key no Authorization header may be sent, not even an empty one.
    caller.config.api_key.reset();
    caller.effort = effort;
    // The body builder takes no such setting, so it adds nothing to the request.
    caller.fast = true;
    ASSERT_TRUE(caller.call());
    const auto request = fake.requests().back();
    const json body = json::parse(request.body);
    // A missing key becomes nullopt, which keeps "not sent" apart from "sent as false".
    EXPECT_EQ(body.contains("think") ? std::optional(body["think"].get<bool>()) : std::nullopt,
              think);
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("options"));
    EXPECT_EQ(testing::header_of(request, "Authorization"), "<absent>");
  }
}

TEST(OllamaWire, StreamsRowsAndNamesToolCallsByToolAndPlace) {
  FakeChatProvider fake("");
  // Pieces of 7 break rows apart, so lines must be joined again before they are parsed. The done
  // row carries text of its own, which must still be added, and the error row after it must go
  // unread.
  fake.push(rows(
      {
          message_row({{"thinking", "let me see"}}),
          message_row({{"thinking", ""}, {"content", "Looking"}}),
          tool_calls_row({"grep", "read_file"}),
          tool_calls_row({"grep"}),
          {{"message", {{"content", " now"}}},
           {"done", true},
           {"prompt_eval_count", 12},
           {"eval_count", 3}},
          json{{"error", "after the end"}},
      },
      7));
  Caller caller = ollama_caller(fake);
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(turn->text, "Looking now");
  EXPECT_EQ(turn->reasoning, "let me see");
  // The numbering runs on across rows: the first row's calls take 1 and 2, and the second row goes
  // on with 3.
  EXPECT_EQ(turn->tool_calls,
            (std::vector<ToolCall>{{"grep-1", "grep", {{"q", "grep"}}},
                                   {"read_file-2", "read_file", {{"q", "read_file"}}},
                                   {"grep-3", "grep", {{"q", "grep"}}}}));
  EXPECT_TRUE(turn->native_items.empty());
  ASSERT_TRUE(turn->usage);
  EXPECT_EQ(turn->usage->input_tokens, 12);
  EXPECT_EQ(turn->usage->output_tokens, 3);
  EXPECT_EQ(turn->usage->total_tokens, 15);
  // The wire fills input, output and total only.
  EXPECT_FALSE(turn->usage->cached_input_tokens);
  // Three texts make four events: reasoning is announced by a start, the answer's text is not, and
  // the empty thinking in the second row adds nothing.
  ASSERT_EQ(caller.events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<ReasoningStart>(caller.events[0]));
  EXPECT_EQ(std::get<ReasoningDelta>(caller.events[1]).text, "let me see");
  EXPECT_EQ(std::get<TextDelta>(caller.events[2]).text, "Looking");
  EXPECT_EQ(std::get<TextDelta>(caller.events[3]).text, " now");

  // The count starts again with the next call; a lone output count is the total.
  fake.push(rows({tool_calls_row({"grep"}), {{"done", true}, {"eval_count", 4}}}));
  const auto next = caller.call();
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->tool_calls.at(0).id, "grep-1");
  // The input count was not in the row, so it is unset rather than 0, although the total treats it
  // as 0.
  EXPECT_FALSE(next->usage->input_tokens);
  EXPECT_EQ(next->usage->output_tokens, 4);
  EXPECT_EQ(next->usage->total_tokens, 4);
}

TEST(OllamaWire, EndsEachStreamAsItsEndingDeserves) {
  struct Case {
    std::vector<json> rows;
    std::string expected;  // empty: success
  };
  // Wraps one raw entry, so that broken entries which tool_calls_row cannot build can be tried
  // too.
  const auto call_row = [](json element) {
    return message_row({{"tool_calls", json::array({std::move(element)})}});
  };
  // Fills the limit exactly. On its own this row succeeds; one more call in the next row is the
  // 129th and fails, which shows that the count is not reset between rows.
  std::vector<std::string> many(128, "grep");
  std::vector<json> too_many{tool_calls_row(many), tool_calls_row({"grep"}), done_row()};
  // Members of the wrong kind are the subtle cases: done as 1 does not end the stream, while an
  // error of 5 is ignored and the call succeeds. A done row without a reason succeeds as well, and
  // arguments sent as text are refused although the text holds valid JSON.
  const Case cases[] = {
      {{done_row()}, ""},
      {{{{"done", true}}}, ""},
      {{message_row({{"content", "a"}})}, "Ollama: stream ended unexpectedly before done"},
      {{{{"done", false}}}, "Ollama: stream ended unexpectedly before done"},
      {{{{"done", 1}}}, "Ollama: stream ended unexpectedly before done"},
      {{message_row({{"content", "a"}}), done_row("length")},
       "Ollama: response hit the output token limit and was truncated (done_reason: length)"},
      {{{{"error", "model not found"}}}, "model not found"},
      {{{{"error", 5}}, done_row()}, ""},
      {{call_row("grep")}, "Ollama: tool call is missing function details"},
      {{call_row(json::object())}, "Ollama: tool call is missing function details"},
      {{call_row({{"name", "grep"}})}, "Ollama: tool call is missing function details"},
      {{call_row({{"function", json::object()}})}, "Ollama: tool call is missing name"},
      {{call_row({{"function", {{"name", ""}, {"arguments", json::object()}}}})},
       "Ollama: tool call is missing name"},
      {{call_row({{"function", {{"name", "grep"}}}})},
       "Ollama: tool call grep is missing arguments"},
      {{call_row({{"function", {{"name", "grep"}, {"arguments", R"({"q":"x"})"}}}})},
       "Ollama: arguments for tool grep must be a JSON object"},
      {{tool_calls_row(many), done_row()}, ""},
      {too_many, "Ollama: exceeded the per-turn limit of 128 tool calls"},
  };
  FakeChatProvider fake("");
  // Pushes in the order in which the next loop calls; the malformed reply goes last, for the call
  // after that loop.
  for (const Case& c : cases) fake.push(rows(c.rows));
  // The newline completes the line but not its JSON, so the parser is given half an object.
  fake.push({.chunks = {"{\"done\":\n"}});
  for (const Case& c : cases) {
    // Names the failing case by its rows, cut to 200 characters because the rows with 128 calls
    // would flood the output.
    SCOPED_TRACE(json(c.rows).dump().substr(0, 200));
    const auto turn = ollama_caller(fake).call();
    if (c.expected.empty()) {
      // The error is read only when the check fails, since gtest evaluates the streamed message
      // only then; a successful result has no error to read.
      EXPECT_TRUE(turn) << turn.error().message;
    } else {
      ASSERT_FALSE(turn);
      EXPECT_EQ(turn.error().message, c.expected);
    }
  }
  const auto malformed = ollama_caller(fake).call();
  ASSERT_FALSE(malformed);
  // Compares just the start, as the rest is the JSON parser's wording.
  EXPECT_TRUE(malformed.error().message.starts_with("Ollama: malformed NDJSON row: "))
      << malformed.error().message;
}

TEST(OllamaWire, AnUnsuccessfulStatusIsWordedWithoutDisplayNameOrHint) {
  FakeChatProvider fake("");
  fake.push({.status = 500,
             .headers = {{"Retry-After", "3"}},
             .chunks = {"boom"},
             .content_type = "text/plain"});
  const auto failed = ollama_caller(fake).call();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Ollama 500 Internal Server Error: boom");
  EXPECT_EQ(failed.error().status, 500);
  // The header was sent, but this wire leaves it unread and keeps only the status.
  EXPECT_FALSE(failed.error().retry_after_ms);
}

// The fake is declared first and so is ready when the constructor asks for its address. All calls
// of ask() share one stop source, which cannot be reset: after a stop request, each later call
// starts out cancelled.
struct Once {
  FakeChatProvider fake{""};
  settings::EffectiveSettings settings;
  std::stop_source cancel;

  Once() {
    // Two slashes end the address here, and the request must still arrive at /api/chat.
    settings.providers[ProviderKind::ollama] = {
        .base_url = fake.base_url() + "//", .api_key = "ok-key", .model = "gpt-oss:120b"};
  }

  // The empty default makes the call take the model from the settings, gpt-oss:120b.
  ModelExpected<std::string> ask(std::string_view model = "") {
    return ollama_chat_once(std::nullopt, settings, model, "route this", "hello",
                            cancel.get_token());
  }
};

TEST(OllamaChatOnce, SendsOneCompactRequestAndReturnsTheReplyText) {
  Once once;
  once.fake.push(
      {.chunks = {R"({"message":{"role":"assistant","content":"designer"},"done":true})"},
       .content_type = "application/json"});
  EXPECT_EQ(once.ask(), "designer");
  const auto requests = once.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/chat");
  EXPECT_EQ(testing::header_of(requests[0], "Authorization"), "Bearer ok-key");
  // Temperature and think are unset and no tools are passed, so none of those keys may appear.
  EXPECT_EQ(
      requests[0].body,
      R"({"messages":[{"content":"route this","role":"system"},{"content":"hello","role":"user"}],)"
      R"("model":"gpt-oss:120b","stream":false})");

  // A reply without a message gives an empty text, not an error. The direct call sets what ask()
  // leaves out: 0.0 must be sent, and a given model wins over the one in the settings.
  once.fake.push({.chunks = {R"({"done":true})"}, .content_type = "application/json"});
  EXPECT_EQ(ollama_chat_once(0.0, once.settings, "other", "", "", once.cancel.get_token(), true),
            "");
  EXPECT_EQ(once.fake.requests().back().body,
            R"({"messages":[{"content":"","role":"system"},{"content":"","role":"user"}],)"
            R"("model":"other","options":{"temperature":0.0},"stream":false,"think":true})");
}

TEST(OllamaChatOnce, FailuresCarryTheirOwnWords) {
  Once once;
  // Three replies for the first three calls, in order; the fourth call is cancelled and has none
  // waiting.
  once.fake.push({.status = 404, .chunks = {"no such model"}, .content_type = "text/plain"});
  once.fake.push({.chunks = {R"({"error":"overloaded"})"}, .content_type = "application/json"});
  // Well-formed JSON, so the failure expected for it comes from its length: the reply is read
  // under kErrorBodyMaxBytes.
  once.fake.push({.chunks = {R"({"message":{"content":")" + std::string(70'000, 'x') + "\"}}"},
                  .content_type = "application/json"});
  const auto missing = once.ask();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Ollama 404 Not Found: no such model");
  EXPECT_EQ(missing.error().status, 404);
  const auto overloaded = once.ask();
  ASSERT_FALSE(overloaded);
  EXPECT_EQ(overloaded.error().message, "overloaded");
  EXPECT_EQ(overloaded.error().kind, ModelFailure::reply);
  const auto cut = once.ask();
  ASSERT_FALSE(cut);
  // The wording is left open; it must only exist and lack the label.
  EXPECT_FALSE(cut.error().message.empty());
  EXPECT_FALSE(cut.error().message.starts_with("Ollama"));
  // Comes last because every call after it would be cancelled too.
  once.cancel.request_stop();
  const auto cancelled = once.ask();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "aborted");
  EXPECT_EQ(cancelled.error().kind, ModelFailure::cancelled);
}

}  // namespace
}  // namespace vorlik::agent
