/*
 * Drives run_chat_agent against scripted replies and checks the outcome, the requests sent, the
 * lines recorded by the sinks and the delays asked for. A test pushes replies in the order the
 * step will take them, runs a Step, then reads its fake and its record. Sleeping is replaced by a
 * timer that notes the delay and returns at once, so the retry tests take no real time. The
 * ChatGPT tests add an account with stored tokens and a token endpoint of its own, which shows how
 * many refreshes were made.
 */
#include "agent/providers/api/chat_agent.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "agent/providers/api/wire_test_support.hpp"
#include "core/time.hpp"
#include "db/open.hpp"
#include "fakes/fake_chat_provider.hpp"
#include "services/chatgpt_auth.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"
#include "support/scratch_dir.hpp"
#include "support/sink_record.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using records::ProviderKind;
using testing::FakeChatProvider;
using testing::ScriptedReply;
using testing::SinkRecord;
using testing::text_delta;
using testing::tool_call_delta;

// The whole event stream goes out as one chunk. A test that needs a stream cut short builds its
// ScriptedReply by hand instead.
ScriptedReply reply(std::vector<json> events) {
  return {.chunks = {testing::openai_stream(events)}};
}

// The body is plain text, so it ends up word for word in the failure message: 503 with "busy"
// gives "OpenAI 503 Service Unavailable: busy".
ScriptedReply status(int code, std::string body,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {.status = code,
          .headers = std::move(headers),
          .chunks = {std::move(body)},
          .content_type = "text/plain"};
}

// The executor keeps the `calls` pointer, so the vector must outlive the run. `during` runs after
// the call is noted and before the result is returned, which lets a test act in the middle of a
// tool.
tools::ToolDefinition echo_tool(std::vector<json>* calls = nullptr,
                                std::function<void()> during = {}) {
  return {.description = "echo",
          .parameters = {{"type", "object"}},
          .name = "echo",
          .executor = [calls, during](json arguments) {
            if (calls) calls->push_back(arguments);
            if (during) during();
            return "echoed " + arguments.dump();
          }};
}

// The sinks are made from `record` and the sleep function captures `this`, so `record` must stay
// declared before `sinks`, and a Step must stay where it was constructed.
struct Step {
  FakeChatProvider fake;
  SinkRecord record;
  StepSinks sinks = record.sinks();
  std::vector<Clock::duration> waits;
  // Returning true lets the retry go ahead. The delays stay in `waits`, in order, so their number
  // is the number of retries that waited.
  ChatTimers timers{.sleep = [this](Clock::duration delay, std::stop_token) {
    waits.push_back(delay);
    return true;
  }};
  std::stop_source cancel;
  // This model differs from the one in config(), so a request body shows which was used: the
  // request's own, or the configured "gpt-5.5" when the request's is empty.
  StepRequest request{.prompt = "do it", .model = "gpt-4o"};
  ProviderKind provider = ProviderKind::openai;

  ProviderConfig config() {
    settings::EffectiveSettings settings;
    settings.providers[provider] = {
        .base_url = fake.base_url(), .api_key = "sk", .model = "gpt-5.5"};
    return *provider_config(provider, settings);
  }

  // May be called again on the same Step: record, waits and the fake's request list then keep
  // growing, so later checks count both runs. A stop requested on `cancel` cannot be undone and
  // holds for later runs too.
  StepOutcome run(ChatTools tools = {}, std::optional<ProviderConfig> given = std::nullopt) {
    request.cancel = cancel.get_token();
    return run_chat_agent(request, given ? *given : config(), std::move(tools), sinks, timers);
  }
};

// A missing key and an empty base URL each fail the step. The check comes before the first "output
// reset", so neither run records a line or sends a request.
TEST(ChatAgent, AnUnconfiguredProviderFailsBeforeAnything) {
  Step step;
  ProviderConfig config = step.config();
  config.api_key.reset();
  const auto outcome = step.run({}, config);
  EXPECT_EQ(std::get<StepFailed>(outcome).message,
            "OpenAI is not configured. Add your OpenAI API key in Settings (get one at "
            "https://platform.openai.com/api-keys).");
  config = step.config();
  config.base_url.clear();
  EXPECT_TRUE(std::holds_alternative<StepFailed>(step.run({}, config)));
  EXPECT_TRUE(step.record.lines.empty());
  EXPECT_TRUE(step.fake.requests().empty());
}

// With a million tokens each way, the cost is simply the sum of the model's input and output
// prices per million, 12.5. The cached and reasoning counts come out as 0.
TEST(ChatAgent, AFirstTurnWithoutToolsEndsTheStepWithItsPricedUsage) {
  Step step;
  step.fake.push(reply({text_delta("Hello", "stop"), testing::usage_event(1e6, 1e6)}));
  const auto outcome = step.run();
  const auto& completed = std::get<StepCompleted>(outcome);
  EXPECT_EQ(completed.text, "Hello");
  ASSERT_TRUE(completed.usage);
  EXPECT_EQ(completed.usage->input_tokens, 1e6);
  EXPECT_EQ(completed.usage->cached_input_tokens, 0);
  EXPECT_EQ(completed.usage->reasoning_output_tokens, 0);
  EXPECT_EQ(completed.usage->total_tokens, 2e6);
  ASSERT_TRUE(completed.usage->cost_usd);
  EXPECT_DOUBLE_EQ(*completed.usage->cost_usd, 12.5);
  EXPECT_EQ(step.record.lines, (std::vector<std::string>{"output reset", "output Hello"}));
  const json body = step.fake.request_bodies().at(0);
  // The request has no system prompt, so the user message stands first and alone.
  EXPECT_EQ(body["messages"], json::parse(R"([{"content":"do it","role":"user"}])"));
  EXPECT_EQ(body["model"], "gpt-4o");
}

// Three turns: two calls, one call, then plain text. "Looking." is first shown as output; once the
// turn turns out to hold tool calls, it is repeated as a thought and the output is reset. The
// second turn has no text and so moves nothing.
TEST(ChatAgent, RunsToolCallsInOrderAndMovesNarrationToTheThoughts) {
  Step step;
  step.request.system_prompt = "be brief";
  // An empty request model falls back to the configured "gpt-5.5", whose prices then enter the
  // cost below.
  step.request.model.clear();
  std::vector<json> calls;
  step.fake.push(reply({text_delta("Looking."), tool_call_delta(0, "c1", "echo", R"({"n":1})"),
                        tool_call_delta(1, "c2", "missing", "{}"),
                        testing::finish_event("tool_calls"), testing::usage_event(10, 1)}));
  step.fake.push(
      reply({tool_call_delta(0, "c3", "echo", R"({"n":2})"), testing::finish_event("tool_calls")}));
  step.fake.push(reply({text_delta("Done.", "stop"), testing::usage_event(5, 2)}));
  const auto outcome = step.run({.tools = {echo_tool(&calls)}});
  const auto& completed = std::get<StepCompleted>(outcome);
  EXPECT_EQ(completed.text, "Done.");
  // Usage is summed over the turns: 10 + 5 in and 1 + 2 out. The second turn reports none and adds
  // nothing.
  EXPECT_EQ(completed.usage->input_tokens, 15);
  EXPECT_EQ(completed.usage->output_tokens, 3);
  EXPECT_NEAR(*completed.usage->cost_usd, (15 * 5.0 + 3 * 30.0) / 1e6, 1e-12);
  // Only the echo calls got here. The call to "missing" ran no executor, yet it still gets a
  // result, because the model is sent an answer for each of its calls.
  EXPECT_EQ(calls, (std::vector<json>{{{"n", 1}}, {{"n", 2}}}));
  EXPECT_EQ(step.record.lines,
            (std::vector<std::string>{"output reset", "output Looking.", "thought reset",
                                      "thought Looking.", "output reset", "tool start c1 echo",
                                      "tool end c1 echo", "tool start c2 missing",
                                      "tool end c2 missing", "output reset", "tool start c3 echo",
                                      "tool end c3 echo", "output reset", "output Done."}));
  // Starts and ends alternate in tool_events, so index 3 is the end of the second call and index 0
  // the start of the first.
  EXPECT_EQ(step.record.tool_events[3].result, "Error: unknown tool \"missing\"");
  EXPECT_EQ(step.record.tool_events[0].input, (json{{"n", 1}}));

  const auto bodies = step.fake.request_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["model"], "gpt-5.5");
  const json& last = bodies[2]["messages"];
  // Seven messages: system, user, assistant with c1 and c2, their two results, assistant with c3,
  // its result. Index 4 is therefore the answer to c2 and index 6 the answer to c3.
  ASSERT_EQ(last.size(), 7u);
  EXPECT_EQ(last[0], (json{{"role", "system"}, {"content", "be brief"}}));
  EXPECT_EQ(last[4], (json{{"role", "tool"},
                           {"tool_call_id", "c2"},
                           {"content", "Error: unknown tool \"missing\""}}));
  EXPECT_EQ(last[6]["tool_call_id"], "c3");
}

// Three failures and then an answer use up all four attempts.
TEST(ChatAgent, RetriesTransientFailuresWithBackoffAndTheProvidersHint) {
  Step step;
  step.fake.push(status(503, "busy"));
  step.fake.push(status(503, "busy"));
  step.fake.push(status(429, "later", {{"Retry-After", "90"}}));
  step.fake.push(reply({text_delta("fine", "stop")}));
  const auto outcome = step.run();
  EXPECT_EQ(std::get<StepCompleted>(outcome).text, "fine");
  // The first two waits are the back-off, doubling from one second. The third follows the
  // Retry-After hint of 90 seconds, cut to the limit of 60.
  EXPECT_EQ(step.waits, (std::vector<Clock::duration>{1s, 2s, 60s}));
  EXPECT_EQ(
      step.record.logs(),
      (std::vector<std::string>{
          "⚠ connection error (OpenAI 503 Service Unavailable: busy); retrying in 1s (attempt 2/4)",
          "⚠ connection error (OpenAI 503 Service Unavailable: busy); retrying in 2s (attempt 3/4)",
          "⚠ connection error (OpenAI 429 Too Many Requests: later [retry_after_ms=90000]); "
          "retrying in 60s (attempt 4/4)"}));
  // Each attempt begins by clearing the output, so four attempts leave four resets.
  EXPECT_EQ(std::ranges::count(step.record.lines, std::string("output reset")), 4);
}

// Four failures mean only three waits, since nothing is waited for after the last attempt. The
// outcome then carries the last failure's message and status.
TEST(ChatAgent, AFourthFailureOrAFailureThatIsNotTransientEndsTheStep) {
  Step step;
  for (int i = 0; i < 4; ++i) step.fake.push(status(502, "gateway"));
  const StepFailed gateway = std::get<StepFailed>(step.run());
  EXPECT_EQ(gateway.message, "OpenAI 502 Bad Gateway: gateway");
  EXPECT_EQ(gateway.status, 502);
  EXPECT_EQ(step.waits.size(), 3u);

  // The status code decides, not digits found in the text: the body speaks of 500 and 503, but the
  // reply is a 400 and is not retried.
  Step body_mentions_status;
  body_mentions_status.fake.push(status(400, "model gpt-500 not found (error 503)"));
  const StepFailed refused = std::get<StepFailed>(body_mentions_status.run());
  EXPECT_EQ(refused.message, "OpenAI 400 Bad Request: model gpt-500 not found (error 503)");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(body_mentions_status.waits.empty());
}

// A signed-in ChatGPT account: its tokens stored in a database of its own beside a token
// endpoint that counts the refreshes and answers once `hold` returns.
struct ChatgptAccount {
  vorlik::testing::ScratchDir dir;
  // Declared after `dir`, so the handle held here is released before the directory object is
  // destroyed. Steps share this handle through sign_in, which is why tests declare the account
  // before the steps.
  std::shared_ptr<db::Db> db = db::open_database(dir / "vorlik.db").value();
  vorlik::testing::LoopbackHttpServer token_endpoint;
  // Runs inside the endpoint's handler, so the refreshing step stays blocked until it returns. Set
  // it before the run that will refresh.
  std::function<void()> hold = [] {};

  // The endpoint's answer holds a new access token and nothing else, so the account id seen on a
  // repeated request has to come from what was stored or configured before.
  ChatgptAccount() {
    token_endpoint.routes().Post(
        "/oauth/token", [this](const httplib::Request&, httplib::Response& res) {
          hold();
          res.set_content(R"({"access_token":"fresh-at"})", "application/json");
        });
    token_endpoint.start();
    const services::ChatgptTokens stored{
        .access_token = "old-at", .refresh_token = "rt", .account_id = "acct"};
    // The path used for encryption is the one settings() gives as `db_path`. Keep the two the
    // same, so that a refresh looks for the tokens under the path they were encrypted with.
    EXPECT_TRUE(settings::upsert_setting(
        *db, services::kChatgptTokensKey,
        services::encrypt_secret(dir / "vorlik.db", services::chatgpt_tokens_json(stored))
            .value()));
  }

  // The settings a step begins with: the account's wire at `base_url`, the token the backend
  // rejects, and where the account refreshes it.
  settings::EffectiveSettings settings(std::string base_url = {}) const {
    // A name before `::` is looked up among namespaces and types only, so `settings::` still means
    // the namespace inside a method called settings.
    settings::EffectiveSettings settings;
    settings.providers[ProviderKind::chatgpt] = {.base_url = std::move(base_url),
                                                 .api_key = "old-at"};
    settings.db_path = dir / "vorlik.db";
    settings.chatgpt_auth_url = token_endpoint.url("");
    settings.chatgpt_account_id = "acct";
    return settings;
  }

  // Returns the old token each time, even after a refresh has stored a new one. A later run with a
  // new config thus plays a step that still holds the outdated token.
  ProviderConfig config(std::string base_url) const {
    return *provider_config(ProviderKind::chatgpt, settings(std::move(base_url)));
  }

  // Gives the step the database and settings that a refresh works with. Their base URL stays
  // empty, as the model requests go to the one in the ProviderConfig passed to run().
  void sign_in(StepRequest& request) const {
    request.db = db;
    request.settings = std::make_shared<const settings::EffectiveSettings>(settings());
  }

  // Counts the requests that reached the token endpoint, whatever came of them.
  std::size_t refreshes() const { return token_endpoint.requests().size(); }
};

// The smallest stream the ChatGPT wire accepts as a full answer. Without the second event the call
// would fail as ended early; its empty response object simply leaves the turn without usage.
std::string responses_answer(std::string_view text) {
  return testing::sse_data({{"type", "response.output_text.delta"}, {"delta", text}}) +
         testing::sse_data({{"type", "response.completed"}, {"response", json::object()}});
}

// Logged by a step that took over another step's token as well as by the one that made the
// refresh.
constexpr std::string_view kRefreshedLine =
    "⚠ ChatGPT session refreshed; retrying the interrupted request.";

// Covers both places a body can surface: the 503 goes into the log line of a retry, the 401 into
// the final message. The 401 is not retried, so there is just one log line.
TEST(ChatAgent, AnErrorBodyThatEchoesTheKeyIsStoredAndSentWithoutIt) {
  Step step;
  auto config = step.config();
  config.api_key = "sk-live-0123456789abcdef";
  step.fake.push(status(503, R"({"error":"overloaded for key sk-live-0123456789abcdef"})"));
  step.fake.push(status(401, "Incorrect API key provided: sk-live-0123456789abcdef."));
  EXPECT_EQ(std::get<StepFailed>(step.run({}, config)).message,
            "OpenAI 401 Unauthorized: Incorrect API key provided: [redacted].");
  const auto logs = step.record.logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("overloaded for key [redacted]"), std::string::npos) << logs[0];
  EXPECT_EQ(logs[0].find("sk-live"), std::string::npos);
}

// The first request goes out with the old token and is refused; after one call to the token
// endpoint the same turn is sent again with the new one.
TEST(ChatAgent, ARejectedChatgptSessionIsRefreshedOnceAndTheRequestRepeated) {
  ChatgptAccount account;
  Step step;
  account.sign_in(step.request);
  step.fake.push(status(401, "expired"));
  step.fake.push({.chunks = {responses_answer("Hello")}});
  EXPECT_EQ(std::get<StepCompleted>(step.run({}, account.config(step.fake.base_url()))).text,
            "Hello");
  EXPECT_EQ(step.record.logs(), (std::vector<std::string>{std::string(kRefreshedLine)}));
  EXPECT_EQ(account.refreshes(), 1u);
  auto requests = step.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(testing::header_of(requests[0], "Authorization"), "Bearer old-at");
  EXPECT_EQ(testing::header_of(requests[1], "Authorization"), "Bearer fresh-at");
  EXPECT_EQ(testing::header_of(requests[1], "chatgpt-account-id"), "acct");

  // Another step still holding the old token adopts the stored one without a refresh of its
  // own; a second rejection in the same turn is not refreshed again and fails the step.
  step.fake.push(status(401, "expired"));
  step.fake.push(status(401, "still expired"));
  // The message is the sign-in hint followed by the usual status text of the second refusal.
  EXPECT_EQ(std::get<StepFailed>(step.run({}, account.config(step.fake.base_url()))).message,
            "ChatGPT session expired — sign in again in Settings. ChatGPT 401 Unauthorized: "
            "still expired");
  EXPECT_EQ(account.refreshes(), 1u);
  requests = step.fake.requests();
  // The fake counts across both runs, two requests each, so index 3 is the second run's repeated
  // request.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(testing::header_of(requests[3], "Authorization"), "Bearer fresh-at");
  EXPECT_EQ(step.record.logs().size(), 2u);
}

TEST(ChatAgent, TwoStepsRejectedAtOnceShareOneRefresh) {
  ChatgptAccount account;
  // The handler may run for both steps at once, hence the atomic counter. It and the event are
  // declared before `backend`, so they outlive the handler that refers to them.
  std::atomic<int> rejected = 0;
  Event both_rejected;
  vorlik::testing::LoopbackHttpServer backend;
  backend.routes().Post("/codex/.*", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer old-at") {
      if (++rejected == 2) both_rejected.set();
      res.status = 401;
      res.set_content("expired", "text/plain");
      return;
    }
    res.set_content(responses_answer("Hello"), "text/event-stream");
  });
  backend.start();
  // The first refresh waits until both steps were turned away, so the second finds it running.
  account.hold = [&] { both_rejected.wait_for(10s); };

  Step first;
  Step second;
  account.sign_in(first.request);
  account.sign_in(second.request);
  const ProviderConfig config = account.config(backend.url("/codex"));
  StepOutcome outcomes[2];
  {
    // The inner scope ends with the jthread's join, so both outcomes are written before they are
    // read. Each thread writes its own array element, so no lock is needed.
    std::jthread other([&] { outcomes[1] = second.run({}, config); });
    outcomes[0] = first.run({}, config);
  }
  for (Step* step : {&first, &second}) {
    EXPECT_EQ(step->record.logs(), (std::vector<std::string>{std::string(kRefreshedLine)}));
  }
  for (const StepOutcome& outcome : outcomes)
    EXPECT_EQ(std::get<StepCompleted>(outcome).text, "Hello");
  EXPECT_EQ(account.refreshes(), 1u);
  // One refusal for each step: neither tried the old token a second time.
  EXPECT_EQ(rejected, 2);
}

TEST(ChatAgent, TheDelayIsTheHintUpToAMinuteElseTheBackoff) {
  Step step;
  step.fake.push(status(503, "x", {{"Retry-After", "1"}}));
  step.fake.push(reply({text_delta("ok", "stop")}));
  (void)step.run();
  EXPECT_EQ(step.waits, (std::vector<Clock::duration>{1s}));
  // The hint wins over the back-off, which would be one second for the first attempt.
  EXPECT_EQ(retry_delay({.retry_after_ms = 1500}, 1), 1500ms);
  // The largest 64-bit count must be cut to the limit before it can overflow a signed duration.
  EXPECT_EQ(retry_delay({.retry_after_ms = 18446744073709551615u}, 1), 60s);
  // Without a hint the delay doubles from one second: 1, 2, 4 for the third attempt. By the ninth
  // it would be 256 seconds, but it stops at 32.
  EXPECT_EQ(retry_delay({}, 3), 4s);
  EXPECT_EQ(retry_delay({}, 9), 32s);
}

// Nothing accepts the connection, so the four attempts fail without any HTTP status and leave
// three waits between them.
TEST(ChatAgent, ARefusedConnectionIsRetried) {
  Step step;
  ProviderConfig config = step.config();
  const std::string server = "http://127.0.0.1:" + std::to_string(testing::refused_loopback_port());
  config.base_url = server + "/v1";
  const auto outcome = step.run({}, config);
  EXPECT_EQ(std::get<StepFailed>(outcome).message, "connection refused (" + server + ")");
  EXPECT_EQ(step.waits.size(), 3u);
  // Where no kind is given the words decide: a connection closed early or a timed-out operation is
  // worth another try, an idle stream is not.
  EXPECT_TRUE(is_transient({.message = "unexpected end of body: connection closed early"}));
  EXPECT_TRUE(is_transient({.message = "P: operation timed out waiting for the response"}));
  EXPECT_FALSE(is_transient({.message = "P: stream idle timeout"}));
  // A failure's kind decides, whatever its words.
  EXPECT_TRUE(is_transient({.message = "P: no answer", .kind = ModelFailure::timeout}));
  EXPECT_FALSE(is_transient({.message = "operation timed out", .kind = ModelFailure::cancelled}));
}

TEST(ChatAgent, ARequestNoRetryCanMendEndsTheStepAtOnce) {
  Step step;
  ProviderConfig config = step.config();
  // A redirect to another host is refused the same way however often it is asked.
  vorlik::testing::LoopbackHttpServer elsewhere;
  // The handler below asks this server for its URL at request time, so it must be running before
  // the step starts.
  elsewhere.start();
  vorlik::testing::LoopbackHttpServer endpoint;
  endpoint.routes().Post("/v1/chat/completions",
                         [&](const httplib::Request&, httplib::Response& response) {
                           response.set_redirect(elsewhere.url("/"), 307);
                         });
  endpoint.start();
  config.base_url = endpoint.url("/v1");
  const auto outcome = step.run({}, config);
  EXPECT_TRUE(std::get<StepFailed>(outcome).message.starts_with("redirect not followed: 307"))
      << std::get<StepFailed>(outcome).message;
  EXPECT_TRUE(step.waits.empty());
}

// Text the user has already seen would appear twice if the request were repeated, so a stream that
// breaks off after its first delta ends the step, and the message says why.
TEST(ChatAgent, AFailureAfterShownTextIsNotRetried) {
  Step step;
  step.fake.push({.chunks = {testing::sse_data(text_delta("partial"))},
                  .ending = ScriptedReply::Ending::close});
  const auto outcome = step.run();
  const std::string& message = std::get<StepFailed>(outcome).message;
  EXPECT_TRUE(message.ends_with(" (not retried because the failed stream already emitted output)"))
      << message;
  EXPECT_TRUE(step.waits.empty());
}

// The 503 is retried with the effort still in place. The first 400 naming the parameter makes the
// step send the request again without it. The second 400 ends the step, as there is nothing left
// to drop.
TEST(ChatAgent, ARejectedEffortIsDroppedForTheRestOfTheStep) {
  Step step;
  step.request.effort = records::EffortLevel::high;
  step.fake.push(status(503, "busy"));
  step.fake.push(status(400, "Unsupported parameter: 'reasoning_effort'"));
  step.fake.push(status(400, "Unsupported parameter: 'reasoning_effort'"));
  const auto outcome = step.run();
  EXPECT_EQ(std::get<StepFailed>(outcome).message,
            "OpenAI 400 Bad Request: Unsupported parameter: 'reasoning_effort'");
  EXPECT_EQ(step.record.logs().back(),
            "⚠ gpt-4o rejected the reasoning effort setting; continuing without it.");
  const auto bodies = step.fake.request_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[1]["reasoning_effort"], "high");
  EXPECT_FALSE(bodies[2].contains("reasoning_effort"));
}

// The scripted reply never runs out and always asks for a tool, so only the cap can end the step.
// It counts model calls: exactly 250 requests go out.
TEST(ChatAgent, AModelThatAlwaysCallsAToolStopsAtTheCap) {
  Step step;
  step.fake.always(
      reply({tool_call_delta(0, "c", "echo", "{}"), testing::finish_event("tool_calls")}));
  const auto outcome = step.run({.tools = {echo_tool()}});
  EXPECT_EQ(std::get<StepFailed>(outcome).message,
            "reached the 250-step safety limit before the agent completed");
  EXPECT_EQ(step.fake.requests().size(), 250u);
  EXPECT_EQ(step.record.logs().back(),
            "⚠ reached the 250-step safety limit before the agent completed.");
}

// The stop is requested while c1 runs. Its result is still recorded, but c2 is never started and
// no second request is sent. The outcome keeps the turn's text, though the turn ended in tool
// calls.
TEST(ChatAgent, ACancelDuringAToolEndsTheStepAfterItsResult) {
  Step step;
  step.fake.push(
      reply({text_delta("Reading."), tool_call_delta(0, "c1", "echo", "{}"),
             tool_call_delta(1, "c2", "echo", "{}"), testing::finish_event("tool_calls")}));
  const auto outcome =
      step.run({.tools = {echo_tool(nullptr, [&] { step.cancel.request_stop(); })}});
  EXPECT_EQ(std::get<StepCancelled>(outcome).text, "Reading.");
  EXPECT_EQ(step.record.lines.back(), "tool end c1 echo");
  EXPECT_EQ(step.fake.requests().size(), 1u);
}

// A blank line separates the section from a system prompt. With an empty prompt the section stands
// without leading blank lines and still becomes the first message of the request.
TEST(ChatAgent, TheSubAgentsSectionFollowsTheSystemPromptOrStandsAlone) {
  const std::string section =
      "# Sub-agents\nYou can delegate parallel work with the spawn_agent tool. Prefer it for "
      "independent subtasks (research, review) that can run while you continue. Available agent "
      "templates:\nreviewer\nwriter";
  EXPECT_EQ(with_sub_agents_section("", "reviewer\nwriter"), section);
  EXPECT_EQ(with_sub_agents_section("Be kind.", "reviewer\nwriter"), "Be kind.\n\n" + section);

  Step step;
  step.fake.push(reply({text_delta("ok", "stop")}));
  (void)step.run({.agent_templates = "reviewer\nwriter"});
  EXPECT_EQ(step.fake.request_bodies().at(0)["messages"][0]["content"], section);
}

}  // namespace
}  // namespace vorlik::agent
