/*
 * Drives the chat-completions call against loopback servers and checks the request sent, the turn
 * assembled, the events reported and the message and kind of failures. Most tests push
 * ScriptedReply values into a FakeChatProvider, point a Caller at its address and compare what
 * call() returns; replies are used up in the order they were pushed, one for each call. The
 * request body and parse_retry_after are also tested directly, without a server. Timeouts and
 * cancellation run in real time, with the limits cut to fractions of a second.
 */
#include "agent/providers/api/openai_wire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "agent/providers/api/chat_agent.hpp"
#include "agent/providers/api/wire_test_support.hpp"
#include "fakes/fake_chat_provider.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using records::ProviderKind;
using testing::Caller;
using testing::config_for;
using testing::FakeChatProvider;
using testing::ScriptedReply;
using testing::tool_named;

// The default piece of 1 << 20 bytes keeps these short streams in one chunk, while a piece of 1
// sends them byte by byte.
ScriptedReply stream_reply(std::vector<json> events, std::size_t piece = 1 << 20) {
  return {.chunks = testing::pieces_of(testing::openai_stream(events), piece)};
}

// The body is compared as raw text and not as parsed JSON, so key order and escaping count too.
TEST(OpenAiWire, SendsTheSpecifiedRequest) {
  FakeChatProvider fake;
  fake.push(stream_reply({testing::text_delta("done", "stop")}));
  // The two extra slashes must vanish when the path is joined on, leaving /v1/chat/completions.
  Caller caller{.config = config_for(ProviderKind::openrouter, fake.base_url() + "//")};
  // The assistant's reasoning must not appear in the body, because this provider takes none. Its
  // arguments are given as path, b and must come out sorted as b, path.
  caller.messages = {
      SystemMessage{"sys"},
      UserMessage{"hi"},
      AssistantMessage{.content = "",
                       .reasoning = "thinking",
                       .tool_calls = {{"c1", "read_file", {{"path", "a"}, {"b", 1}}}}},
      ToolResultMessage{.call_id = "c1", .name = "read_file", .content = "text"},
  };
  caller.tools = {tool_named("read_file")};
  // JSON has no NaN, so the key stays in the body and its value becomes null.
  caller.temperature = std::numeric_limits<double>::quiet_NaN();
  caller.effort = records::EffortLevel::ultra;
  ASSERT_TRUE(caller.call());

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  const auto header = [&](std::string_view name) { return testing::header_of(requests[0], name); };
  EXPECT_EQ(header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(header("X-Title"), "Vorlik");
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(
      requests[0].body,
      R"({"messages":[{"content":"sys","role":"system"},{"content":"hi","role":"user"},)"
      R"({"content":"","role":"assistant","tool_calls":[{"function":{"arguments":"{\"b\":1,\"path\":\"a\"}","name":"read_file"},"id":"c1","type":"function"}]},)"
      R"({"content":"text","role":"tool","tool_call_id":"c1"}],"model":"m-1",)"
      R"("reasoning_effort":"high","stream":true,"stream_options":{"include_usage":true},)"
      R"("temperature":null,"tools":[{"function":{"description":"Reads a file","name":"read_file",)"
      R"("parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"}},"type":"function"}]})");
}

TEST(OpenAiWire, OnlyCerebrasGetsEarlierReasoningAndOnlyAGivenKeyABearer) {
  const std::vector<ChatMessage> messages{AssistantMessage{.content = "a", .reasoning = "r"}};
  // Left empty, since building a body reports no events.
  const StreamCallback ignore;
  for (const auto kind : {ProviderKind::cerebras, ProviderKind::openai}) {
    const ProviderConfig config = config_for(kind, "http://x");
    const json body = json::parse(openai_chat_body(
        ModelCall{.config = config, .model = "m", .messages = messages, .on_event = ignore}));
    EXPECT_EQ(body["messages"][0].contains("reasoning"), kind == ProviderKind::cerebras);
    // Tools and temperature were not set, so their keys must be absent and not sent as empty or
    // null.
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("temperature"));
  }
  using records::EffortLevel;
  const std::pair<EffortLevel, std::string_view> efforts[] = {
      {EffortLevel::low, "low"},    {EffortLevel::medium, "medium"}, {EffortLevel::high, "high"},
      {EffortLevel::xhigh, "high"}, {EffortLevel::max, "high"},      {EffortLevel::ultra, "high"}};
  const ProviderConfig openai = config_for(ProviderKind::openai, "http://x");
  for (const auto& [effort, word] : efforts) {
    const json body = json::parse(openai_chat_body(ModelCall{
        .temperature = 0.5, .config = openai, .model = "m", .on_event = ignore, .effort = effort}));
    EXPECT_EQ(body["reasoning_effort"], word);
    EXPECT_EQ(body["temperature"], 0.5);
  }

  FakeChatProvider fake;
  fake.push(stream_reply({testing::text_delta("x", "stop")}));
  // Without a key, neither of the two headers that can carry one may be sent, not even with an
  // empty value.
  Caller keyless{.config = config_for(ProviderKind::azure, fake.base_url(), std::nullopt)};
  keyless.config.base_url = fake.base_url();
  ASSERT_TRUE(keyless.call());
  const auto requests = fake.requests();
  for (const auto& [name, value] : requests.at(0).headers) {
    EXPECT_NE(name, "Authorization");
    EXPECT_NE(name, "api-key");
  }
}

TEST(OpenAiWire, AzureIsReachedAtTheResourceAddressTheUserEnters) {
  FakeChatProvider fake("/openai/v1");
  fake.push(stream_reply({testing::text_delta("hello", "stop")}));
  // Cuts the ten characters of "/openai/v1" off the fake's address, which leaves the bare resource
  // address to build the user's entry from.
  std::string resource = fake.base_url();
  resource.resize(resource.size() - std::string_view("/openai/v1").size());
  // The address entered has a deployment path and a query. Both must be dropped, and the request
  // must arrive under /openai/v1 instead.
  Caller caller{.config =
                    config_for(ProviderKind::azure,
                               resource + "/openai/deployments/d/chat/completions?v=1", "az-key")};
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(turn->text, "hello");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/openai/v1/chat/completions");
  // Azure is sent the same key in two headers, so both are gathered and compared together.
  std::vector<std::string> keys;
  for (const auto& [name, value] : requests[0].headers)
    if (name == "api-key" || name == "Authorization") keys.push_back(name + ": " + value);
  std::ranges::sort(keys);  // the server keeps headers in an order of its own
  EXPECT_EQ(keys, (std::vector<std::string>{"Authorization: Bearer az-key", "api-key: az-key"}));
}

// With a piece size of 1 each line is cut across many reads and must be put together again before
// it is parsed. The fragments of the two calls are interleaved as well: slot 0 joins "read_" and
// "file", and its arguments arrive in two parts after those of slot 1 have begun.
TEST(OpenAiWire, AssemblesToolCallsFragmentedIntoSingleBytes) {
  FakeChatProvider fake;
  fake.push(stream_reply(
      {
          testing::text_delta("Plan: caf\u00e9 \u2014 "),
          testing::tool_call_delta(0, "call_a", "read_", ""),
          testing::tool_call_delta(1, "call_b", "grep", "{\"query\":"),
          testing::tool_call_delta(0, "", "file", "{\"path\":"),
          testing::tool_call_delta(0, "", "", "\"a.txt\"}"),
          testing::tool_call_delta(1, "", "", "\"x\"}"),
          testing::finish_event("tool_calls"),
          testing::usage_event(10, 5),
      },
      1));
  Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(turn->text, "Plan: caf\u00e9 \u2014 ");
  EXPECT_EQ(turn->tool_calls, (std::vector<ToolCall>{{"call_a", "read_file", {{"path", "a.txt"}}},
                                                     {"call_b", "grep", {{"query", "x"}}}}));
  // The usage event follows the finish event, so these counts are there only if reading goes on
  // after the finish reason.
  ASSERT_TRUE(turn->usage);
  EXPECT_EQ(turn->usage->input_tokens, 10);
  EXPECT_EQ(turn->usage->output_tokens, 5);
  EXPECT_EQ(turn->usage->total_tokens, 15);
  // A count the provider did not report stays empty and does not become 0.
  EXPECT_FALSE(turn->usage->cached_input_tokens);
}

TEST(OpenAiWire, ReportsReasoningBeforeTextAndPrefersReasoningContent) {
  FakeChatProvider fake;
  // The first event has both keys and gives "a"; the second has a null reasoning_content, which
  // hides "hidden"; the third has only reasoning and gives "b". Together they make "ab".
  fake.push(stream_reply({
      {{"choices", {{{"delta", {{"reasoning_content", "a"}, {"reasoning", "ignored"}}}}}}},
      {{"choices", {{{"delta", {{"reasoning_content", nullptr}, {"reasoning", "hidden"}}}}}}},
      {{"choices", {{{"delta", {{"reasoning", "b"}}}}}}},
      testing::text_delta("T"),
      {{"choices", json::array()}, {"error", {{"message", "ignored"}}}},
      testing::text_delta("", "stop"),
  }));
  Caller caller{.config = config_for(ProviderKind::grok, fake.base_url())};
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(turn->reasoning, "ab");
  // The events came in one packet: each kind's run of pieces is handed on as one, in order.
  ASSERT_EQ(caller.events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ReasoningStart>(caller.events[0]));
  EXPECT_EQ(std::get<ReasoningDelta>(caller.events[1]).text, "ab");
  // The closing event has an empty text, which must not add a delta after this one.
  EXPECT_EQ(std::get<TextDelta>(caller.events[2]).text, "T");
  EXPECT_FALSE(turn->usage);
}

// A packet of a thousand events costs the run a few updates, not a thousand.
TEST(OpenAiWire, HandsOnThePiecesOfOnePacketTogetherInTheirOrder) {
  FakeChatProvider fake;
  std::vector<json> events;
  for (int i = 0; i < 1000; ++i) events.push_back(testing::text_delta("t"));
  events.push_back({{"choices", {{{"delta", {{"reasoning", "r"}}}}}}});
  events.push_back(testing::text_delta("u", "stop"));
  fake.push(stream_reply(events));
  Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
  const auto turn = caller.call();
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(turn->text, std::string(1000, 't') + "u");
  // Replays the events as one string, with bars around each reasoning delta, so a wrong order or a
  // split run of reasoning would show.
  std::string seen;
  for (const StreamEvent& event : caller.events) {
    if (const auto* text = std::get_if<TextDelta>(&event)) seen += text->text;
    if (const auto* reasoning = std::get_if<ReasoningDelta>(&event))
      seen += "|" + reasoning->text + "|";
  }
  EXPECT_EQ(seen, std::string(1000, 't') + "|r|u");
  // A ceiling and not an exact count, because the network may deliver the reply in more than one
  // packet.
  EXPECT_LE(caller.events.size(), 8u);
}

// Each row is a whole stream and the outcome it must lead to, covering both signs of completion,
// the finish reasons and the checks on tool calls.
TEST(OpenAiWire, EndsEachStreamAsItsEndingDeserves) {
  using testing::finish_event;
  using testing::text_delta;
  using testing::tool_call_delta;
  struct Case {
    std::string stream;
    std::string expected;  // empty: success
  };
  // The done flag decides whether the stream closes with a [DONE] event.
  const auto events = [](std::vector<json> list, bool done) {
    return testing::openai_stream(list, done);
  };
  // In the third row the end marker has no line feed, so it does not count as received. Index 127
  // is the last of 128 slots, and the 127 blank ones before it are skipped. Expected texts ending
  // in a colon and a space give only the fixed start, since the parser's own words follow. In the
  // last row the bad line comes after [DONE] and must not be read.
  const Case cases[] = {
      {events({text_delta("a", "stop")}, false), ""},
      {events({text_delta("a")}, true), ""},
      {events({text_delta("a")}, false) + "data: [DONE]",
       "P: stream ended unexpectedly before completion"},
      {events({text_delta("a")}, false), "P: stream ended unexpectedly before completion"},
      {events({text_delta("a", "length")}, true),
       "P: response hit the output token limit and was truncated (finish_reason: length)"},
      {events({text_delta("a", "content_filter")}, true),
       "P: the response was blocked by a content filter (finish_reason: content_filter)"},
      {events({text_delta("a", "weird")}, true),
       "P: provider ended the stream with unsupported finish_reason: weird"},
      {events({{{"choices", {{{"delta", {{"reasoning", "r"}}}}}}}}, true),
       "P: provider completed without text or tool calls"},
      {"data: {nope\n\n", "P: malformed SSE event: "},
      {events({tool_call_delta(127, "id", "t", "")}, true), ""},
      {events({tool_call_delta(128, "id", "t", "")}, true),
       "P: tool-call index 128 exceeds the per-turn limit of 128"},
      {events({tool_call_delta(0, "id", "", "{}")}, true), "P: tool call is missing name"},
      {events({tool_call_delta(0, "", "t", "{}")}, true), "P: tool call is missing id"},
      {events({tool_call_delta(0, "id", "t", "[1]")}, true),
       "P: arguments for tool t must be a JSON object"},
      {events({tool_call_delta(0, "id", "t", "{")}, true), "P: malformed arguments for tool t: "},
      {events({text_delta("a")}, true) + "data: not json\n\n", ""},
  };
  FakeChatProvider fake;
  // All replies are queued before the first call, so both loops must walk the table in the same
  // order.
  for (const Case& c : cases) fake.push({.chunks = {c.stream}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
    // The label begins each message, so a fixed one keeps the expected texts short and free of the
    // provider's own name.
    caller.config.display_name = "P";
    testing::expect_ending(caller.call(), c.expected);
  }
}

TEST(OpenAiWire, SlotsFollowTheirIndexesAndIndexFreeCallsTheirIds) {
  // Sends the fragments as one reply and gives back the assembled calls. A failed turn is recorded
  // and yields an empty list, so the caller's comparison runs without reading a value that is not
  // there.
  const auto collect = [](std::vector<json> fragments) {
    FakeChatProvider fake;
    fake.push(stream_reply(fragments));
    Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
    auto turn = caller.call();
    EXPECT_TRUE(turn) << turn.error().message;
    return turn ? turn->tool_calls : std::vector<ToolCall>{};
  };
  using testing::tool_call_delta;
  // Slot 1 never used; an id sent again replaces the first; empty arguments are an empty object.
  EXPECT_EQ(collect({tool_call_delta(0, "a", "x", ""), tool_call_delta(2, "c", "z", ""),
                     tool_call_delta(0, "a2", "", "")}),
            (std::vector<ToolCall>{{"a2", "x", json::object()}, {"c", "z", json::object()}}));
  // Calls without an index: each new id after a named call opens the next call.
  EXPECT_EQ(collect({tool_call_delta(std::nullopt, "a", "x", "{\"k\":"),
                     tool_call_delta(std::nullopt, "", "", "1}"),
                     tool_call_delta(std::nullopt, "b", "y", "{}"),
                     tool_call_delta(std::nullopt, "b", "", "")}),
            (std::vector<ToolCall>{{"a", "x", {{"k", 1}}}, {"b", "y", json::object()}}));
  // Indexes that are not non-negative integers count as 0.
  json negative = tool_call_delta(0, "a", "x", "");
  negative["choices"][0]["delta"]["tool_calls"][0]["index"] = -1;
  json fraction = tool_call_delta(0, "", "y", "");
  fraction["choices"][0]["delta"]["tool_calls"][0]["index"] = 1.5;
  // Both fragments land in slot 0: the names join to "xy", and the empty id of the second leaves
  // "a" in place.
  EXPECT_EQ(collect({negative, fraction}), (std::vector<ToolCall>{{"a", "xy", json::object()}}));
}

TEST(OpenAiWire, AnUnsuccessfulStatusCarriesItsBodyAndRetryHint) {
  FakeChatProvider fake;
  // The two seconds must show up as 2000 milliseconds both in the message and in the error's own
  // field.
  fake.push({.status = 503,
             .headers = {{"Retry-After", "2"}},
             .chunks = {"overloaded"},
             .content_type = "text/plain"});
  // Without a Retry-After header the message gets no hint and the field stays empty.
  fake.push({.status = 429, .chunks = {"slow down"}, .content_type = "text/plain"});
  Caller caller{.config = config_for(ProviderKind::openrouter, fake.base_url())};
  const auto overloaded = caller.call();
  ASSERT_FALSE(overloaded);
  EXPECT_EQ(overloaded.error().message,
            "OpenRouter 503 Service Unavailable: overloaded [retry_after_ms=2000]");
  EXPECT_EQ(overloaded.error().status, 503);
  EXPECT_EQ(overloaded.error().retry_after_ms, 2000u);
  const auto limited = caller.call();
  EXPECT_EQ(limited.error().message, "OpenRouter 429 Too Many Requests: slow down");
  EXPECT_FALSE(limited.error().retry_after_ms);
}

TEST(OpenAiWire, RetryAfterIsAPlainCountOfSeconds) {
  // Blanks around the number and one plus sign are accepted; signs alone, fractions and dates are
  // not. The result is in milliseconds, so large counts are capped: 18446744073709552 times 1000
  // is 18446744073709552000, which is 385 above the largest 64-bit value and becomes that value.
  // One more than that largest value does not fit even as seconds and is refused.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"120", 120000},
      {" +5\t", 5000},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709552", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"5\x01", std::nullopt},
      {"5\xC3\xA9", std::nullopt},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(parse_retry_after(value), expected) << value;
}

TEST(OpenAiWire, AStalledStreamTimesOutAndALastLineWithoutFeedIsDropped) {
  FakeChatProvider fake;
  fake.push({.chunks = {testing::sse_data(testing::text_delta("a"))},
             .ending = ScriptedReply::Ending::stall});
  // The end marker lacks its line feed and is dropped, which leaves the stream with neither [DONE]
  // nor a finish reason.
  fake.push({.chunks = {testing::sse_data(testing::text_delta("a")) + "data: [DONE]"}});
  fake.push({.chunks = {testing::sse_data(testing::text_delta("a"))},
             .ending = ScriptedReply::Ending::close});
  Caller caller{.config = config_for(ProviderKind::huggingface, fake.base_url())};
  // Short enough to end the stalled reply quickly; the other two replies end by themselves.
  caller.limits.idle_timeout = 200ms;
  EXPECT_EQ(caller.call().error().message, "Hugging Face: stream idle timeout");
  EXPECT_EQ(caller.call().error().message,
            "Hugging Face: stream ended unexpectedly before completion");
  // The server cuts this connection, so the message comes from reading the body and carries no
  // provider label. Only its start is compared.
  const auto closed = caller.call();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message.starts_with("unexpected end of body"))
      << closed.error().message;
}

TEST(OpenAiWire, AStreamThatBreaksOffCarriesWhyAsItsKind) {
  // Each reply begins with this event, so the failure strikes after some text has already arrived.
  const std::string shown = testing::sse_data(testing::text_delta("a"));
  // Only the two interrupted endings count as transient. A stall does not, although it also breaks
  // off mid-stream, and neither does a reply that cannot be parsed.
  const struct {
    const char* what;
    ScriptedReply reply;
    ModelFailure kind;
    bool transient;
  } cases[] = {
      {"stalls mid-stream",
       {.chunks = {shown}, .ending = ScriptedReply::Ending::stall},
       ModelFailure::stalled,
       false},
      {"connection cut mid-stream",
       {.chunks = {shown}, .ending = ScriptedReply::Ending::close},
       ModelFailure::interrupted,
       true},
      {"body ends without its end marker", {.chunks = {shown}}, ModelFailure::interrupted, true},
      {"reply cannot be read", {.chunks = {shown + "data: {\n"}}, ModelFailure::reply, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeChatProvider fake;
    fake.push(c.reply);
    Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
    // Only the stalling case runs into this limit; without it that case would wait for the
    // Caller's default.
    caller.limits.idle_timeout = 200ms;
    const auto result = caller.call();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    EXPECT_EQ(is_transient(result.error()), c.transient) << result.error().message;
  }
}

TEST(OpenAiWire, CancelEndsTheCallAtOnceAndClosesTheConnection) {
  FakeChatProvider fake;
  fake.push({.chunks = {testing::sse_data(testing::text_delta("shown"))},
             .ending = ScriptedReply::Ending::stall});
  Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
  // Written by the canceller thread and read here only after the join, so it needs no lock.
  std::optional<Clock::time_point> cancelled_at;
  std::jthread canceller([&] {
    // Waiting for the first event makes sure the cancel hits a stream that is already being read.
    // If none comes, cancelled_at stays empty and the assertion on it fails.
    if (!caller.first_event.wait_for(10s)) return;
    // Noted before the stop is requested, so the measured time includes the whole way from request
    // to return.
    cancelled_at = Clock::now();
    caller.cancel.request_stop();
  });
  const auto result = caller.call();
  // Taken before the join, so the time the thread needs to end is not counted.
  const auto ended_at = Clock::now();
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "aborted");
  ASSERT_TRUE(cancelled_at);
  EXPECT_LT(ended_at - *cancelled_at, 100ms);
  // The server must see the connection close too; returning early while it stays open would not be
  // enough.
  EXPECT_TRUE(fake.wait_for_hang_up(5s));
}

TEST(OpenAiWire, ASilentServerIsBoundedBeforeItsHeaders) {
  Event release;  // outlives the server, whose handler waits on it
  testing::LoopbackHttpServer server;
  // The handler holds its response back, so the client gets no headers. The 30 seconds only bound
  // the wait if the test never reaches release.set().
  server.routes().Post("/v1/chat/completions",
                       [&](const httplib::Request&, httplib::Response&) { release.wait_for(30s); });
  server.start();
  Caller caller{.config = config_for(ProviderKind::openai, server.url("/v1"))};
  caller.limits.header_timeout = 200ms;
  const ModelCallError error = caller.call().error();
  EXPECT_EQ(error.message, "OpenAI: operation timed out waiting for the response");
  EXPECT_EQ(error.kind, ModelFailure::timeout);
  // Lets the handler return now, so that shutting the server down need not wait out its 30
  // seconds.
  release.set();
}

TEST(OpenAiWire, ALineBeyondTheRecordLimitEndsTheCall) {
  FakeChatProvider fake;
  // The body has no line feed, so it is one line a single byte over the limit. It arrives as
  // sixteen pieces of 65536 bytes and a last one of 1 byte, so the limit must count across pieces
  // and not within each.
  fake.push({.chunks = testing::pieces_of(std::string(kStreamRecordLimit + 1, 'x'), 65536)});
  Caller caller{.config = config_for(ProviderKind::openai, fake.base_url())};
  EXPECT_EQ(caller.call().error().message, "stream record exceeded 1048576 bytes");
}

}  // namespace
}  // namespace vorlik::agent
