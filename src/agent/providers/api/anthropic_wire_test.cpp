/*
 * Drives the Anthropic call against a scripted fake server and checks both directions: the request
 * that leaves, and the turn, events or error that come back. Small builders make JSON events,
 * events_reply turns them into server-sent text cut into chunks, and a test pushes that reply onto
 * the fake before it makes the call. Calls use up the replies in the order they were pushed, so
 * tests with several calls depend on it. Tests that look only at the request body skip the server
 * and render it directly.
 */
#include "agent/providers/api/anthropic_wire.hpp"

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

// Entered the way users paste it: the wire finds its own path again.
Caller anthropic_caller(const FakeChatProvider& fake) {
  // The "/v1/" suffix makes the wire cope with a version and a trailing slash in the base:
  // requests must still arrive at "/v1/messages", with neither part doubled.
  return Caller{.config = testing::config_for(ProviderKind::anthropic, fake.base_url() + "/v1/")};
}

// The event name is taken from the JSON "type", so the "event:" line and the data agree. An event
// without a type gets an empty name.
std::string events_text(const std::vector<json>& events) {
  std::string text;
  for (const json& event : events)
    text += "event: " + event.value("type", "") + "\n" + testing::sse_data(event);
  return text;
}

// The default piece, 1 << 20 or 1,048,576, is larger than any reply built here, so a reply stays
// whole. A small piece cuts events in mid-line and tests their reassembly.
ScriptedReply events_reply(const std::vector<json>& events, std::size_t piece = 1 << 20) {
  return {.chunks = testing::pieces_of(events_text(events), piece)};
}

// The index is passed explicitly so that a test can open blocks out of order or leave gaps.
json block_start(int index, json block) {
  return {{"type", "content_block_start"}, {"index", index}, {"content_block", std::move(block)}};
}

json block_delta(int index, json delta) {
  return {{"type", "content_block_delta"}, {"index", index}, {"delta", std::move(delta)}};
}

json text_delta(int index, std::string_view text) {
  return block_delta(index, {{"type", "text_delta"}, {"text", text}});
}

// Carries no usage; the test that needs counts in this event writes it out by hand.
json stop_reason(std::string_view reason) {
  return {{"type", "message_delta"}, {"delta", {{"stop_reason", reason}}}};
}

// A reply that lacks this event ends in an error, even when a stop reason was sent.
const json kStop{{"type", "message_stop"}};

// The smallest complete reply: open block 0, fill it, give the reason, stop. The test of stream
// endings takes elements 0 and 1 from here to build a reply that breaks off, so their positions
// matter.
std::vector<json> text_answer(std::string_view text) {
  return {block_start(0, {{"type", "text"}, {"text", ""}}), text_delta(0, text),
          stop_reason("end_turn"), kStop};
}

// Temperature, tools and effort stay at their defaults, so bodies made here contain no keys for
// them.
std::string request_body(std::vector<ChatMessage> messages, std::string model = "m",
                         bool fast = false) {
  const ProviderConfig config = testing::config_for(ProviderKind::anthropic, "http://x");
  const StreamCallback ignore;
  return anthropic_request_body(ModelCall{
      .config = config, .model = model, .messages = messages, .on_event = ignore, .fast = fast});
}

// The body is compared as exact text, so the order of keys, absent keys and the places of the
// cache markers all count.
TEST(AnthropicWire, SendsTheSpecifiedRequest) {
  FakeChatProvider fake("");
  fake.push(events_reply(text_answer("ok")));
  Caller caller = anthropic_caller(fake);
  caller.config.extra_headers = {{"X-Title", "never sent"}};
  // The two system messages stand apart but must leave the conversation and join as
  // "rules\n\nmore". The three tool results in a row must become one user message with the cache
  // marker on the last. Only c1 answers a call made here; c2 and c3 are there to show the
  // grouping.
  caller.messages = {
      SystemMessage{"rules"},
      UserMessage{"hi"},
      SystemMessage{"more"},
      AssistantMessage{.content = "", .tool_calls = {{"c1", "read_file", {{"path", "a"}}}}},
      ToolResultMessage{.call_id = "c1", .name = "read_file", .content = "r1"},
      ToolResultMessage{.call_id = "c2", .name = "grep", .content = "r2"},
      ToolResultMessage{.call_id = "c3", .name = "grep", .content = "r3"},
  };
  caller.tools = {testing::tool_named("read_file")};
  // The expected body has no temperature key: this value is set to show that it is dropped.
  caller.temperature = 0.2;
  // This level has no word of its own on the wire and goes out as "max".
  caller.effort = EffortLevel::ultra;
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(testing::header_of(requests[0], "x-api-key"), "sk-test");
  EXPECT_EQ(testing::header_of(requests[0], "anthropic-version"), "2023-06-01");
  EXPECT_EQ(testing::header_of(requests[0], "Authorization"), "<absent>");
  EXPECT_EQ(testing::header_of(requests[0], "anthropic-beta"), "<absent>");
  EXPECT_EQ(testing::header_of(requests[0], "X-Title"), "<absent>");
  // "m-1" is not set in this test; it comes from the caller's defaults. "hi" stays a plain string
  // because it is not the last message and so needs no marker.
  EXPECT_EQ(
      requests[0].body,
      R"({"max_tokens":64000,"messages":[{"content":"hi","role":"user"},)"
      R"({"content":[{"id":"c1","input":{"path":"a"},"name":"read_file","type":"tool_use"}],"role":"assistant"},)"
      R"({"content":[{"content":"r1","tool_use_id":"c1","type":"tool_result"},)"
      R"({"content":"r2","tool_use_id":"c2","type":"tool_result"},)"
      R"({"cache_control":{"type":"ephemeral"},"content":"r3","tool_use_id":"c3","type":"tool_result"}],"role":"user"}],)"
      R"("model":"m-1","output_config":{"effort":"max"},"stream":true,)"
      R"("system":[{"cache_control":{"type":"ephemeral"},"text":"rules\n\nmore","type":"text"}],)"
      R"("tools":[{"description":"Reads a file","input_schema":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"},"name":"read_file"}]})");
}

// A marker needs a block to sit on, so a user message in last place turns from a string into a
// list with one text block.
TEST(AnthropicWire, RendersTheConversationWithItsCacheMarkers) {
  EXPECT_EQ(
      request_body({SystemMessage{"s"}, UserMessage{"hi"}}),
      R"({"max_tokens":64000,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"text":"hi","type":"text"}],"role":"user"}],)"
      R"("model":"m","stream":true,"system":[{"cache_control":{"type":"ephemeral"},"text":"s","type":"text"}]})");
  // An empty assistant turn is left out; text comes before the calls; native items go as they
  // are, and the last of them carries the marker.
  const json thinking{{"type", "thinking"}, {"thinking", "t"}, {"signature", "s1s2"}};
  // Four messages go in and three come out. The last one has both content and native items, and
  // the items win: "ignored" must not show up anywhere.
  const json body = json::parse(request_body({
      UserMessage{"hi"},
      AssistantMessage{},
      AssistantMessage{.content = "look", .tool_calls = {{"c1", "grep", json::object()}}},
      AssistantMessage{.content = "ignored", .native_items = {thinking, json{{"type", "text"}}}},
  }));
  // Without a system message the key is absent, not an empty list.
  EXPECT_FALSE(body.contains("system"));
  ASSERT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"][1]["content"],
            json::parse(R"([{"text":"look","type":"text"},)"
                        R"({"id":"c1","input":{},"name":"grep","type":"tool_use"}])"));
  // The thinking block must come through untouched, since its signature is replayed with it; only
  // the final block gains a key.
  EXPECT_EQ(
      body["messages"][2]["content"],
      json::array({thinking, {{"type", "text"}, {"cache_control", {{"type", "ephemeral"}}}}}));
}

TEST(AnthropicWire, EffortAndFastModeAreSentOnlyWhereTheyApply) {
  // An empty word means that the whole "output_config" object must be missing, not that it holds a
  // null.
  const std::pair<std::optional<EffortLevel>, std::optional<std::string>> efforts[] = {
      {std::nullopt, std::nullopt}, {EffortLevel::low, "low"},     {EffortLevel::medium, "medium"},
      {EffortLevel::high, "high"},  {EffortLevel::xhigh, "xhigh"}, {EffortLevel::max, "max"},
      {EffortLevel::ultra, "max"},
  };
  const ProviderConfig config = testing::config_for(ProviderKind::anthropic, "http://x");
  const std::vector<ChatMessage> messages{UserMessage{"hi"}};
  const StreamCallback ignore;
  for (const auto& [effort, word] : efforts) {
    const json body = json::parse(anthropic_request_body(ModelCall{.config = config,
                                                                   .model = "m",
                                                                   .messages = messages,
                                                                   .on_event = ignore,
                                                                   .effort = effort}));
    // The body is const, and indexing a const json by an absent key is undefined, so the key is
    // looked up first. Wrapping both sides in optionals lets one comparison catch a missing key,
    // an unwanted key and a wrong word.
    EXPECT_EQ(body.contains("output_config") ? std::optional(body["output_config"]["effort"])
                                             : std::nullopt,
              word ? std::optional(json(*word)) : std::nullopt);
  }

  struct Case {
    std::string model;
    bool fast;
    bool sent;
  };
  // A model with a date suffix still qualifies, while the shorter "claude-opus-4" does not, and a
  // qualifying model without the flag sends nothing. The body key and the beta header must appear
  // together or not at all.
  const Case cases[] = {{"claude-opus-4-8", true, true},
                        {"claude-opus-4-8-20270101", true, true},
                        {"claude-opus-4-8", false, false},
                        {"claude-sonnet-4-5", true, false},
                        {"claude-opus-4", true, false}};
  FakeChatProvider fake("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + (c.fast ? " fast" : ""));
    fake.push(events_reply(text_answer("ok")));
    Caller caller = anthropic_caller(fake);
    caller.model = c.model;
    caller.fast = c.fast;
    ASSERT_TRUE(caller.call());
    // The fake is shared by all cases and its list of requests grows, so the newest entry belongs
    // to this case.
    const auto request = fake.requests().back();
    EXPECT_EQ(json::parse(request.body).contains("speed"), c.sent);
    EXPECT_EQ(testing::header_of(request, "anthropic-beta"),
              c.sent ? "fast-mode-2026-02-01" : "<absent>");
  }
}

// Two calls on one caller: the first assembles a turn from interleaved events, the second replays
// that turn.
TEST(AnthropicWire, AssemblesBlocksByIndexAndMergesUsage) {
  FakeChatProvider fake("");
  // Pieces of 9 make events straddle chunks. Block 5 opens before block 4, so sorting by index is
  // visible, and block 4 opens with empty text and gets no delta, so it must vanish from the
  // result.
  fake.push(events_reply(
      {
          {{"type", "message_start"},
           {"message",
            {{"usage",
              {{"input_tokens", 100},
               {"cache_read_input_tokens", 2000},
               {"cache_creation_input_tokens", 50},
               {"output_tokens", 1}}}}}},
          {{"type", "ping"}},
          block_start(0, {{"type", "thinking"}, {"thinking", "Let"}, {"signature", ""}}),
          block_delta(0, {{"type", "thinking_delta"}, {"thinking", " me"}}),
          block_delta(0, {{"type", "signature_delta"}, {"signature", "sig-a"}}),
          block_delta(0, {{"type", "signature_delta"}, {"signature", "sig-b"}}),
          block_start(1, {{"type", "text"}, {"text", "kept in block "}}),
          text_delta(1, "Looking"),
          block_start(2, {{"type", "redacted_thinking"}, {"data", "opaque"}}),
          block_start(
              3,
              {{"type", "tool_use"}, {"id", "tu_1"}, {"name", "grep"}, {"input", json::object()}}),
          block_delta(3, {{"type", "input_json_delta"}, {"partial_json", R"({"que)"}}),
          block_delta(3, {{"type", "input_json_delta"}, {"partial_json", R"(ry":"x"})"}}),
          block_start(5, {{"type", "tool_use"},
                          {"id", "tu_2"},
                          {"name", "list_dir"},
                          {"input", json::object()}}),
          block_start(4, {{"type", "text"}, {"text", ""}}),
          {{"type", "message_delta"},
           {"delta", {{"stop_reason", "tool_use"}}},
           {"usage", {{"output_tokens", 300}}}},
          kStop,
      },
      9));
  fake.push({.chunks = {events_text({kStop}) + "data: {not json\n\n"}});
  Caller caller = anthropic_caller(fake);
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  // Text that a block starts with goes into the native item but not into the turn's text or its
  // events: the item reads "kept in block Looking", the text just "Looking". Thinking differs, as
  // its opening "Let" is emitted below.
  EXPECT_EQ(turn->text, "Looking");
  // Thinking is kept in the native items, so the separate reasoning field stays empty.
  EXPECT_TRUE(turn->reasoning.empty());
  // Fragments join in order of arrival: "sig-a" and "sig-b" make one signature, and the two pieces
  // of JSON make {"query":"x"} once they are complete. The second tool call got no fragments and
  // keeps the empty input it opened with.
  EXPECT_EQ(
      turn->native_items,
      (std::vector<json>{
          {{"type", "thinking"}, {"thinking", "Let me"}, {"signature", "sig-asig-b"}},
          {{"type", "text"}, {"text", "kept in block Looking"}},
          {{"type", "redacted_thinking"}, {"data", "opaque"}},
          {{"type", "tool_use"}, {"id", "tu_1"}, {"name", "grep"}, {"input", {{"query", "x"}}}},
          {{"type", "tool_use"}, {"id", "tu_2"}, {"name", "list_dir"}, {"input", json::object()}},
      }));
  EXPECT_EQ(turn->tool_calls, (std::vector<ToolCall>{{"tu_1", "grep", {{"query", "x"}}},
                                                     {"tu_2", "list_dir", json::object()}}));
  ASSERT_TRUE(turn->usage);
  // 100 fresh, 2000 read from cache and 50 written to it make 2150. The later report holds only
  // the output count, so 300 replaces 1 while the input counts survive.
  EXPECT_EQ(turn->usage->input_tokens, 2150);
  EXPECT_EQ(turn->usage->cached_input_tokens, 2000);
  EXPECT_EQ(turn->usage->output_tokens, 300);
  EXPECT_FALSE(turn->usage->total_tokens);
  // The ping, the signatures, the redacted block and the tool JSON raise no events.
  ASSERT_EQ(caller.events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<ReasoningStart>(caller.events[0]));
  EXPECT_EQ(std::get<ReasoningDelta>(caller.events[1]).text, "Let");
  EXPECT_EQ(std::get<ReasoningDelta>(caller.events[2]).text, " me");
  EXPECT_EQ(std::get<TextDelta>(caller.events[3]).text, "Looking");

  // The next request sends the blocks back as they came, signature and all; "message_stop"
  // leaves the rest of its chunk unread.
  caller.messages.push_back(AssistantMessage{
      .content = turn->text, .tool_calls = turn->tool_calls, .native_items = turn->native_items});
  const auto next = caller.call();
  EXPECT_TRUE(next) << next.error().message;
  // The caller already holds one message, so the replayed turn sits at index 1.
  const json replayed = json::parse(fake.requests().back().body)["messages"][1]["content"];
  EXPECT_EQ(replayed[0], turn->native_items[0]);
  // Items after the first are compared by count alone, because the last one gains a cache marker
  // when it is sent.
  EXPECT_EQ(replayed.size(), turn->native_items.size());
}

TEST(AnthropicWire, EndsEachStreamAsItsEndingDeserves) {
  struct Case {
    std::vector<json> events;
    std::string expected;  // empty: success
  };
  // Makes a reply with one tool block at index 0 whose arguments arrive as the given fragments; an
  // empty list leaves the block with its opening input.
  const auto tool = [](json block, std::vector<std::string> fragments) {
    std::vector<json> events{block_start(0, std::move(block))};
    for (const std::string& piece : fragments)
      events.push_back(block_delta(0, {{"type", "input_json_delta"}, {"partial_json", piece}}));
    events.push_back(kStop);
    return events;
  };
  const json named{{"type", "tool_use"}, {"id", "t1"}, {"name", "grep"}};
  // Indexes 0 to 127 give 128 blocks, so 127 passes, even with no block start before its delta,
  // and 128 fails. A blank fragment counts as no arguments: the opening input is used, and "x"
  // then fails for not being an object, while {"k":1} succeeds. An event of unknown type is
  // skipped.
  const Case cases[] = {
      {{{{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}},
       "A: Overloaded"},
      {{{{"type", "error"}, {"error", {{"type", "x"}}}}}, "A: stream error"},
      {{text_delta(127, "a"), kStop}, ""},
      {{text_delta(128, "a"), kStop},
       "A: content-block index 128 exceeds the per-turn limit of 128"},
      {{text_answer("a")[0], text_answer("a")[1], stop_reason("end_turn")},
       "A: stream ended unexpectedly before message_stop"},
      {{stop_reason("refusal"), kStop},
       "A: the model declined this request (stop_reason: refusal)"},
      {{stop_reason("max_tokens"), kStop},
       "A: response hit the max_tokens output limit and was truncated (stop_reason: max_tokens)"},
      {tool({{"type", "tool_use"}, {"id", "t1"}}, {"{}"}), "A: tool call is missing name"},
      {tool({{"type", "tool_use"}, {"name", "grep"}}, {"{}"}), "A: tool call is missing id"},
      {tool(named, {"[1]"}), "A: arguments for tool grep must be a JSON object"},
      {tool(named, {"{"}), "A: malformed arguments for tool grep: "},
      {tool({{"type", "tool_use"}, {"id", "t1"}, {"name", "grep"}, {"input", "x"}}, {" "}),
       "A: arguments for tool grep must be a JSON object"},
      {tool({{"type", "tool_use"}, {"id", "t1"}, {"name", "grep"}, {"input", {{"k", 1}}}}, {}), ""},
      {{{{"type", "mystery"}}, kStop}, ""},
  };
  FakeChatProvider fake("");
  // Replies are queued in table order ahead of the calls, and the malformed one comes last for the
  // call after the loop. Each case must make exactly one request, or those after it read the wrong
  // reply.
  for (const Case& c : cases) fake.push(events_reply(c.events));
  fake.push({.chunks = {"data: {nope\n\n"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(json(c.events).dump().substr(0, 200));
    Caller caller = anthropic_caller(fake);
    caller.config.display_name = "A";
    testing::expect_ending(caller.call(), c.expected);
  }
  Caller malformed = anthropic_caller(fake);
  // This caller keeps its configured display name, so the prefix is "Anthropic" and not the "A"
  // used for the table.
  EXPECT_TRUE(malformed.call().error().message.starts_with("Anthropic: malformed SSE event: "));
}

TEST(AnthropicWire, WithoutAKeyNothingIsSent) {
  FakeChatProvider fake("");
  Caller caller = anthropic_caller(fake);
  caller.config.api_key.reset();
  EXPECT_EQ(caller.call().error().message,
            "Add your Anthropic API key in Settings (create one at "
            "https://console.anthropic.com/settings/keys).");
  // No reply was queued either: the missing key must end the call before it connects.
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace vorlik::agent
