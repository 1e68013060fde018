/*
 * Runs the Responses call against a fake server and checks both directions: the HTTP request the
 * server recorded, and the turn, stream events or error that come back. Small builders make the
 * server-sent events as JSON values, events_reply turns them into a scripted reply, and a Caller
 * holding chatgpt_config makes the call. Replies are pushed before the calls that use them and are
 * matched to those calls by order alone, so tests that share one fake among several calls depend
 * on that order. The rules for effort, tier and empty fields are tested without a server, through
 * body_for.
 */
#include "agent/providers/api/chatgpt_wire.hpp"

#include <gtest/gtest.h>

#include "agent/providers/api/wire_test_support.hpp"
#include "fakes/fake_chat_provider.hpp"

namespace vorlik::agent {
namespace {

using records::EffortLevel;
using records::ProviderKind;
using testing::Caller;
using testing::FakeChatProvider;
using testing::ScriptedReply;

constexpr std::string_view kBackend = "/backend-api/codex";

ProviderConfig chatgpt_config(const FakeChatProvider& fake) {
  // The base address is given a trailing slash, while the request test expects a single slash
  // before "responses", so joining the two must not double it.
  ProviderConfig config =
      testing::config_for(ProviderKind::chatgpt, fake.base_url() + "/", "access-1");
  config.account_id = "acct-1";
  return config;
}

// With the default piece size of 1,048,576 bytes a short stream stays in one chunk; a small size
// cuts events in the middle, which makes the reader join them again.
ScriptedReply events_reply(const std::vector<json>& events, std::size_t piece = 1 << 20) {
  std::string text;
  for (const json& event : events) text += testing::sse_data(event);
  return {.chunks = testing::pieces_of(text, piece)};
}

// The type is written last, so it replaces a "type" already among the members. The default is an
// empty object rather than null, so an event without members is still an object.
json typed(std::string_view type, json members = json::object()) {
  members["type"] = type;
  return members;
}

json item_done(json item) {
  return typed("response.output_item.done", {{"item", std::move(item)}});
}

// The arguments are passed as text, as the wire carries them, so a test can supply blank or
// malformed JSON. The "id" is there to show that it stays in the returned native item and is
// dropped on replay.
json function_call(std::string_view call_id, std::string_view name, std::string_view arguments) {
  return {{"type", "function_call"},
          {"id", "fc_" + std::string(call_id)},
          {"call_id", call_id},
          {"name", name},
          {"arguments", arguments}};
}

// Carries no usage, so a stream ending with it also shows that a completed turn does not need a
// token report.
const json kCompleted = typed("response.completed", {{"response", {{"status", "completed"}}}});

std::string body_for(std::optional<EffortLevel> effort, std::string_view model, bool fast = false,
                     std::vector<ChatMessage> messages = {UserMessage{"hi"}}) {
  return responses_request_body(model, effort, fast, messages, {});
}

// The body is compared as text, not as parsed JSON, so a change in key order fails here even when
// the content is equal.
TEST(ChatgptWire, SendsTheSpecifiedRequest) {
  FakeChatProvider fake(std::string{kBackend});
  fake.push(events_reply({kCompleted}));
  Caller caller{.config = chatgpt_config(fake)};
  caller.config.extra_headers = {{"X-Title", "never sent"}};
  // Only the first system message reaches the body, as "instructions"; "second" appears nowhere.
  // The assistant message with native items is replayed from those items alone: its content,
  // reasoning and tool calls are left out, "rs_1" and the function call's id are removed, and the
  // bare string passes through unchanged. The last assistant message has no native items, so its
  // text is sent as "output_text", and its grep call is not sent.
  caller.messages = {
      SystemMessage{"first"},
      UserMessage{"hi"},
      SystemMessage{"second"},
      AssistantMessage{.content = "ignored",
                       .reasoning = "ignored",
                       .tool_calls = {{"call_1", "read_file", json::object()}},
                       .native_items = {{{"id", "rs_1"},
                                         {"type", "reasoning"},
                                         {"summary", json::array()},
                                         {"encrypted_content", "enc"}},
                                        function_call("call_1", "read_file", "{}"),
                                        "a bare value"}},
      ToolResultMessage{.call_id = "call_1", .name = "read_file", .content = "file text"},
      AssistantMessage{.content = "plain", .tool_calls = {{"c", "grep", json::object()}}},
  };
  caller.tools = {testing::tool_named("read_file")};
  // Set to show that this wire leaves the temperature out: the expected body has no such key.
  caller.temperature = 0.3;
  ASSERT_TRUE(caller.call());

  const auto requests = fake.requests();
  // Stops the test unless exactly one request arrived, since the checks below index the first one.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/backend-api/codex/responses?client_version=0.144.0");
  const std::pair<std::string_view, std::string_view> headers[] = {
      {"Authorization", "Bearer access-1"},
      {"chatgpt-account-id", "acct-1"},
      {"OpenAI-Beta", "responses=experimental"},
      {"originator", "codex_cli_rs"},
      {"Content-Type", "application/json"},
      {"Accept", "text/event-stream"},
      {"X-Title", "<absent>"},
  };
  for (const auto& [name, value] : headers)
    EXPECT_EQ(testing::header_of(requests[0], name), value) << name;
  EXPECT_EQ(
      requests[0].body,
      R"({"include":["reasoning.encrypted_content"],"input":[)"
      R"({"content":[{"text":"hi","type":"input_text"}],"role":"user","type":"message"},)"
      R"({"encrypted_content":"enc","summary":[],"type":"reasoning"},)"
      R"({"arguments":"{}","call_id":"call_1","name":"read_file","type":"function_call"},"a bare value",)"
      R"({"call_id":"call_1","output":"file text","type":"function_call_output"},)"
      R"({"content":[{"text":"plain","type":"output_text"}],"role":"assistant","type":"message"}],)"
      R"("instructions":"first","model":"m-1","reasoning":{"effort":"medium","summary":"auto"},)"
      R"("store":false,"stream":true,"text":{"verbosity":"medium"},"tool_choice":"auto",)"
      R"("tools":[{"description":"Reads a file","name":"read_file","parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"},"strict":false,"type":"function"}]})");
}

TEST(ChatgptWire, EffortFastTierInstructionsAndToolsFollowTheirRules) {
  // Without an effort the word is "medium", and max is lowered to "xhigh". Ultra is kept only for
  // "gpt-5.6-sol", compared without regard to case; "gpt-5.6-solo" falls back to "xhigh", so the
  // match is on the whole name and not on a prefix.
  const std::tuple<std::optional<EffortLevel>, std::string_view, std::string_view> efforts[] = {
      {std::nullopt, "gpt-5.6-sol", "medium"},        {EffortLevel::low, "gpt-5.6-sol", "low"},
      {EffortLevel::medium, "gpt-5.6-sol", "medium"}, {EffortLevel::high, "gpt-5.6-sol", "high"},
      {EffortLevel::xhigh, "gpt-5.6-sol", "xhigh"},   {EffortLevel::max, "gpt-5.6-sol", "xhigh"},
      {EffortLevel::ultra, "gpt-5.6-sol", "ultra"},   {EffortLevel::ultra, "GPT-5.6-SOL", "ultra"},
      {EffortLevel::ultra, "gpt-5.6-solo", "xhigh"},  {EffortLevel::ultra, "gpt-5.5", "xhigh"},
  };
  for (const auto& [effort, model, word] : efforts) {
    const json body = json::parse(body_for(effort, model));
    EXPECT_EQ(body["reasoning"]["effort"], word) << model;
    // The key is absent, not null, unless fast is set; the last check of this test covers the fast
    // case.
    EXPECT_FALSE(body.contains("service_tier"));
    // Instructions and tools behave the other way round: with no system message and no tools they
    // are still sent, as an empty string and an empty array.
    EXPECT_EQ(body["instructions"], "");
    EXPECT_EQ(body["tools"], json::array());
    EXPECT_FALSE(body.contains("temperature"));
  }
  EXPECT_EQ(json::parse(body_for(std::nullopt, "m", true))["service_tier"], "priority");
}

// Follows one turn from its first event to its completion and checks that the three outputs differ
// as intended: live events for display, parsed tool calls for running, and untouched items for
// replay.
TEST(ChatgptWire, StreamsTextAndSummariesAndKeepsEveryOutputItem) {
  FakeChatProvider fake(std::string{kBackend});
  const json reasoning{{"id", "rs_1"},
                       {"type", "reasoning"},
                       {"summary", json::array()},
                       {"encrypted_content", "e"}};
  const json message{{"id", "msg_1"},
                     {"type", "message"},
                     {"role", "assistant"},
                     {"content", {{{"type", "output_text"}, {"text", "Reading it"}}}}};
  // Cut into pieces of 11 bytes, so even an event's type is split between chunks. The "[DONE]"
  // value before the completion must not end the turn, because the usage comes after it; the error
  // placed after the completion must have no effect.
  fake.push(events_reply(
      {
          typed("response.created"),
          typed("response.reasoning_summary_part.added"),
          typed("response.reasoning_summary_text.delta", {{"delta", "Plan"}}),
          typed("response.reasoning_summary_part.added"),
          typed("response.reasoning_summary_text.delta", {{"delta", ""}}),
          item_done(reasoning),
          typed("response.output_text.delta", {{"delta", "Reading"}}),
          typed("response.output_text.delta", {{"delta", " it"}}),
          item_done(message),
          item_done(function_call("call_a", "read_file", "")),
          item_done(function_call("call_b", "grep", R"({"q":"x"})")),
          json("[DONE]"),
          typed("response.completed", {{"response",
                                        {{"usage",
                                          {{"input_tokens", 10},
                                           {"input_tokens_details", {{"cached_tokens", 4}}},
                                           {"output_tokens", 5},
                                           {"output_tokens_details", {{"reasoning_tokens", 2}}},
                                           {"total_tokens", 15}}}}}}),
          typed("error", {{"message", "after the end"}}),
      },
      11));
  Caller caller{.config = chatgpt_config(fake)};
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(turn->text, "Reading it");
  // The summary text "Plan" is reported through the callback only and is not gathered into the
  // turn.
  EXPECT_TRUE(turn->reasoning.empty());
  // Blank arguments become an empty object, as parse_tool_arguments does, so call_a is valid
  // although its text is not JSON.
  EXPECT_EQ(turn->tool_calls, (std::vector<ToolCall>{{"call_a", "read_file", json::object()},
                                                     {"call_b", "grep", {{"q", "x"}}}}));
  // Items keep their arrival order, their ids and the original argument text, here "" for call_a.
  // Ids are removed when the next request is built, not here.
  EXPECT_EQ(turn->native_items,
            (std::vector<json>{reasoning, message, function_call("call_a", "read_file", ""),
                               function_call("call_b", "grep", R"({"q":"x"})")}));
  ASSERT_TRUE(turn->usage);
  EXPECT_EQ(*turn->usage, (TokenUsage{.input_tokens = 10,
                                      .cached_input_tokens = 4,
                                      .output_tokens = 5,
                                      .reasoning_output_tokens = 2,
                                      .total_tokens = 15}));
  // Each added summary part gives a ReasoningStart, the second one included although its only
  // delta is empty. The empty delta itself gives no event, which leaves two starts, one reasoning
  // delta and two text deltas.
  ASSERT_EQ(caller.events.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<ReasoningStart>(caller.events[0]));
  EXPECT_EQ(std::get<ReasoningDelta>(caller.events[1]).text, "Plan");
  EXPECT_TRUE(std::holds_alternative<ReasoningStart>(caller.events[2]));
  EXPECT_EQ(std::get<TextDelta>(caller.events[3]).text, "Reading");
  EXPECT_EQ(std::get<TextDelta>(caller.events[4]).text, " it");
}

TEST(ChatgptWire, EndsEachStreamAsItsEndingDeserves) {
  struct Case {
    std::vector<json> events;
    std::string expected;  // empty: success
  };
  std::vector<json> many;
  // Makes calls c0 to c127, exactly the 128 that one turn may hold.
  for (int i = 0; i < 128; ++i)
    many.push_back(item_done(function_call("c" + std::to_string(i), "grep", "{}")));
  // Copied before the completion is appended, so the 129th call, c128, still arrives ahead of it.
  // Behind the completion it would be ignored and the limit would not be reached.
  std::vector<json> too_many = many;
  too_many.push_back(item_done(function_call("c128", "grep", "{}")));
  many.push_back(kCompleted);
  too_many.push_back(kCompleted);
  // A usage report with an unreadable count does not fail the turn, but a stream that stops
  // without a completion does, even after a whole function call. For refusals "delta" is preferred
  // to "refusal", and for errors the nested message to the outer one. The choice depends on the
  // field being present, not on its type: a delta of 5 or a nested message of 3 leads to the fixed
  // text instead of the other field.
  const Case cases[] = {
      {{kCompleted}, ""},
      {{typed("response.completed", {{"response", {{"usage", {{"input_tokens", "x"}}}}}})}, ""},
      {many, ""},
      {too_many, "ChatGPT: exceeded the per-turn limit of 128 tool calls"},
      {{item_done({{"type", "message"}}), item_done(function_call("c", "grep", "{}"))},
       "C: stream ended unexpectedly before completion"},
      {{typed("response.incomplete",
              {{"response", {{"incomplete_details", {{"reason", "max_output_tokens"}}}}}})},
       "response incomplete (max_output_tokens)"},
      {{typed("response.incomplete")}, "response incomplete (unknown)"},
      {{typed("response.refusal.delta", {{"delta", "I can't"}, {"refusal", "no"}})},
       "ChatGPT refusal: I can't"},
      {{typed("response.refusal.done", {{"refusal", "No."}})}, "ChatGPT refusal: No."},
      {{typed("response.refusal.done", {{"delta", 5}, {"refusal", "No."}})},
       "ChatGPT refusal: the model declined this request"},
      {{typed("error", {{"error", {{"message", "Rate limited"}}}, {"message", "outer"}})},
       "Rate limited"},
      {{typed("response.failed", {{"response", {{"error", {{"message", "Server failed"}}}}}})},
       "Server failed"},
      {{typed("response.failed",
              {{"response", {{"status_details", {{"error", {{"message", "Deep"}}}}}}}})},
       "Deep"},
      {{typed("error", {{"message", "Plain"}})}, "Plain"},
      {{typed("error", {{"error", {{"message", 3}}}, {"message", "outer"}})}, "stream error"},
      {{typed("error")}, "stream error"},
      {{item_done({{"type", "function_call"}, {"name", "grep"}, {"arguments", "{}"}})},
       "ChatGPT: function call is missing call_id"},
      {{item_done({{"type", "function_call"}, {"call_id", "c"}, {"arguments", "{}"}})},
       "ChatGPT: function call is missing name"},
      {{item_done({{"type", "function_call"}, {"call_id", "c"}, {"name", "grep"}})},
       "ChatGPT: function call grep is missing arguments"},
      {{item_done(function_call("c", "grep", "[1]"))},
       "ChatGPT: arguments for tool grep must be a JSON object"},
      {{item_done(function_call("c", "grep", "{"))},
       "ChatGPT: malformed arguments for tool grep: "},
  };
  FakeChatProvider fake(std::string{kBackend});
  // One reply is queued for each case, followed by the malformed one, so the loop below must run
  // the cases in this same order.
  for (const Case& c : cases) fake.push(events_reply(c.events));
  fake.push({.chunks = {"data: {nope\n\n"}});
  for (const Case& c : cases) {
    // Cut to 200 characters because the tool-limit cases hold more than a hundred events.
    SCOPED_TRACE(json(c.events).dump().substr(0, 200));
    Caller caller{.config = chatgpt_config(fake)};
    // Differs from "ChatGPT" to show which messages use the configured name: the early end of the
    // stream does, while the tool-call and refusal messages keep the fixed word.
    caller.config.display_name = "C";
    testing::expect_ending(caller.call(), c.expected);
  }
  // A line that is not JSON ends the call with the reader's own words alone.
  const auto malformed = Caller{.config = chatgpt_config(fake)}.call();
  ASSERT_FALSE(malformed);
  EXPECT_FALSE(malformed.error().message.empty());
  EXPECT_FALSE(malformed.error().message.starts_with("ChatGPT")) << malformed.error().message;
}

// Status 401 puts the sign-in advice in front of the common wording and keeps the status in the
// error; 403 gets the common wording alone.
TEST(ChatgptWire, ARejectedSessionAndAMissingAccountAreNamed) {
  FakeChatProvider fake(std::string{kBackend});
  fake.push({.status = 401, .chunks = {"token expired"}, .content_type = "text/plain"});
  fake.push({.status = 403, .chunks = {"forbidden"}, .content_type = "text/plain"});
  const auto expired = Caller{.config = chatgpt_config(fake)}.call();
  EXPECT_EQ(expired.error().message,
            "ChatGPT session expired — sign in again in Settings. ChatGPT 401 Unauthorized: token "
            "expired");
  EXPECT_EQ(expired.error().status, 401);
  EXPECT_EQ(Caller{.config = chatgpt_config(fake)}.call().error().message,
            "ChatGPT 403 Forbidden: forbidden");

  // No reply is queued for this call. The missing account is reported before anything is sent,
  // which the final count of two requests confirms.
  Caller no_account{.config = chatgpt_config(fake)};
  no_account.config.account_id.reset();
  EXPECT_EQ(no_account.call().error().message,
            "Sign in with your ChatGPT account in Settings → Providers.");
  EXPECT_EQ(fake.requests().size(), 2u);
}

}  // namespace
}  // namespace vorlik::agent
