/*
 * Drives the app-server client against a scripted fake CLI and checks both what the client sends
 * and what it makes of the answers. A case loads a script into the fixture's fake, starts or
 * reuses the one shared server, sends requests, then reads the fake's record of starts,
 * environments and received lines. Scripts are keyed by method and their steps run in order, so a
 * case can delay, write to standard error, ask the client something back or exit before replying.
 * Several cases depend on timing or on request ids counted from the handshake, so adding a request
 * or changing a delay can change what they prove.
 */
#include "agent/providers/cli/codex_app_server.hpp"

#include <gtest/gtest.h>

#include "agent/providers/cli/cli_test_support.hpp"
#include "agent/providers/cli/codex_models.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using testing::FakeCodex;

// The server slot is the application's one: every case starts and ends without a server.
class CodexAppServerTest : public ::testing::Test {
 protected:
  void SetUp() override { shutdown_app_server(); }
  // Runs before the fixture's members are destroyed, so the server is shut down while the fake
  // still exists.
  void TearDown() override { shutdown_app_server(); }

  // A failed start is recorded as a test failure with its message and gives back null.
  CodexServerHandle start() {
    auto server = start_codex_app_server(fake.settings, fake.login_env);
    EXPECT_TRUE(server) << (server ? "" : server.error().message);
    return server ? *server : nullptr;
  }

  Result<std::vector<CodexModel>> list() {
    return list_codex_models(fake.settings, fake.login_env);
  }

  // Counts over every server the fake has run in this case, not just the current one.
  std::size_t count_sent(std::string_view method) const {
    const auto methods = fake.methods_sent();
    return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
  }

  FakeCodex fake;
};

TEST_F(CodexAppServerTest, StartsWithInitializeThenInitializedInTheManagedHome) {
  const auto server = start();
  // The extra request puts a third line in the record, which shows the id that follows the
  // handshake.
  ASSERT_TRUE(request(*server, "model/list", json::object()));
  const auto lines = fake.input();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], json::parse(R"({"id":1,"method":"initialize","params":{
      "capabilities":{"experimentalApi":false,"requestAttestation":false},
      "clientInfo":{"name":"vorlik","title":"vorlik","version":"0.1.0"}}})"));
  EXPECT_EQ(lines[1], json::parse(R"({"method":"initialized"})"));
  // The handshake took id 1 and the notification carries none, so the first real request gets 2.
  EXPECT_EQ(lines[2]["id"], 2);

  const auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["argv"], json::array({"app-server"}));
  // The whole environment is compared: the child gets the login environment plus CODEX_HOME, and a
  // variable leaking in from the test process would fail here.
  Environment expected = fake.login_env;
  expected["CODEX_HOME"] = fake.managed_home.string();
  EXPECT_EQ(starts[0]["env"].get<Environment>(), expected);
  // The managed config text is fixed at 159 bytes by a static_assert beside it, so editing that
  // text means changing this number too.
  EXPECT_EQ(std::filesystem::file_size(fake.managed_home / "config.toml"), 159u);
  EXPECT_EQ(testing::read_text(fake.managed_home / "auth.json"), R"({"tokens":"secret"})");
}

TEST_F(CodexAppServerTest, ConcurrentListingsShareOneServerAndOneRequest) {
  // The 300 ms delay keeps the first request unanswered while the second thread asks, so the two
  // listings overlap.
  fake.answer(
      {{"model/list",
        {{{"sleep_ms", 300}},
         {{"reply",
           {{"data",
             {{{"id", "gpt-5.5"}, {"serviceTiers", {{{"id", "priority"}}, {{"id", "flex"}}}}},
              {{"model", "o3"}, {"hidden", true}},
              {{"hidden", false}},
              {{"id", "gpt-5.4"}, {"serviceTiers", {{{"name", "x"}}, {{"id", "flex"}}}}},
              {{"id", "gpt-5.4-mini"}, {"serviceTiers", json::array()}}}}}}}}}});
  // Five entries give four models. "o3" has no id and is named by its model field, and the entry
  // with neither is dropped. Only "gpt-5.5" gets a tier: "gpt-5.4" offers one tier without an id
  // and "flex", which gives none, as does the empty list.
  const std::vector<CodexModel> expected = {
      {"gpt-5.5", "priority", false},
      {"o3", std::nullopt, true},
      {"gpt-5.4", std::nullopt, false},
      {"gpt-5.4-mini", std::nullopt, false},
  };
  Result<std::vector<CodexModel>> first, second;
  {
    // Both threads join at the end of this scope, so the results are complete before they are
    // compared.
    std::jthread a([&] { first = list(); });
    std::jthread b([&] { second = list(); });
  }
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  // This third listing comes after the shared request has ended, and the count of one below shows
  // that it is served from the remembered answer.
  EXPECT_EQ(list(), expected);
  EXPECT_EQ(fake.starts().size(), 1u);
  EXPECT_EQ(count_sent("model/list"), 1u);
}

TEST_F(CodexAppServerTest, AChangedSignInReplacesTheServerAndAsksAgain) {
  // Data that is not a list reads as no models rather than as an error. That empty answer is
  // remembered too: three listings over two servers send only two requests.
  fake.answer({{"model/list", {{{"reply", {{"data", "not a list"}}}}}}});
  EXPECT_EQ(list(), std::vector<CodexModel>{});
  EXPECT_EQ(list(), std::vector<CodexModel>{});
  // Rewriting the user's own sign-in file is the only change between the listings, so it alone
  // causes the second start.
  std::ofstream(fake.user_auth) << R"({"tokens":"a new sign-in"})";
  EXPECT_EQ(list(), std::vector<CodexModel>{});
  const auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(count_sent("model/list"), 2u);
  EXPECT_TRUE(testing::group_gone(starts[0]["pid"].get<pid_t>()));
  EXPECT_EQ(testing::read_text(fake.managed_home / "auth.json"), R"({"tokens":"a new sign-in"})");

  shutdown_app_server();
  EXPECT_TRUE(testing::group_gone(starts[1]["pid"].get<pid_t>()));
  // The sign-in is unchanged here, yet a listing after a shutdown starts a third server instead of
  // returning the remembered models.
  EXPECT_EQ(list(), std::vector<CodexModel>{});
  EXPECT_EQ(fake.starts().size(), 3u);
}

TEST_F(CodexAppServerTest, ErrorAnswersFailWithTheirMessageOrTheirJson) {
  // The id in the "bare" line is written by hand and must match the request: the handshake takes
  // 1, the three failing cases 2 to 4, and "bare" 5. A request added before it would leave this
  // answer without a taker.
  fake.answer({{"object", {{{"error", {{"code", 1}, {"message", "nope"}}}}}},
               {"string", {{{"error", "bad"}}}},
               {"null", {{{"error", nullptr}}}},
               {"bare", {{{"raw", R"({"id":5})"}}}}});
  const auto server = start();
  // An error object gives its message, while other values give their JSON text, quotes included. A
  // null error still fails, so the presence of the key decides and not its value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"object", "nope"}, {"string", "\"bad\""}, {"null", "null"}};
  for (const auto& [method, message] : cases) {
    const auto answer = request(*server, method, json::object());
    ASSERT_FALSE(answer) << method;
    EXPECT_EQ(answer.error().message, message);
    EXPECT_FALSE(answer.error().abandoned);
  }
  // An answer that carries only its id is a null result.
  EXPECT_EQ(request(*server, "bare", json::object()), json());
}

TEST_F(CodexAppServerTest, ServerRequestsAreAnsweredByTheirThreadsRights) {
  const auto server = start();
  auto writer = register_route(*server, "t-write", false);
  auto reader = register_route(*server, "t-read", true);
  ASSERT_TRUE(writer && reader);
  // A thread has one route at a time, and asking with different rights does not get round that.
  EXPECT_EQ(register_route(*server, "t-read", false).error().message,
            "codex app-server already has an active route for thread t-read");
  struct Case {
    std::string method;
    json params;
    json answer;
  };
  const json asked = {{"network", true}};
  // Rights come from the route registered for the thread in the params, so "t-gone", which has
  // none, is declined like a reader. Two of the methods name the thread by conversationId and
  // answer with "approved" or "denied". A permissions request is never declined outright: a
  // reader, or a writer that named no permissions, is granted an empty object.
  const std::vector<Case> cases = {
      {"foo/bar",
       nullptr,
       {{"code", -32601},
        {"message", "unsupported codex server request: foo/bar"},
        {"data", {{"paramsPresent", false}}}}},
      {"foo/bar",
       {{"threadId", "t-write"}},
       {{"code", -32601},
        {"message", "unsupported codex server request: foo/bar"},
        {"data", {{"paramsPresent", true}}}}},
      {"item/fileChange/requestApproval", {{"threadId", "t-write"}}, {{"decision", "accept"}}},
      {"item/commandExecution/requestApproval",
       {{"threadId", "t-write"}},
       {{"decision", "accept"}}},
      {"item/fileChange/requestApproval", {{"threadId", "t-read"}}, {{"decision", "decline"}}},
      {"item/commandExecution/requestApproval",
       {{"threadId", "t-read"}},
       {{"decision", "decline"}}},
      {"item/commandExecution/requestApproval",
       {{"threadId", "t-gone"}},
       {{"decision", "decline"}}},
      {"applyPatchApproval", {{"conversationId", "t-write"}}, {{"decision", "approved"}}},
      {"execCommandApproval", {{"conversationId", "t-read"}}, {{"decision", "denied"}}},
      {"item/permissions/requestApproval",
       {{"threadId", "t-write"}, {"permissions", asked}},
       {{"permissions", asked}, {"scope", "turn"}}},
      {"item/permissions/requestApproval",
       {{"threadId", "t-write"}},
       {{"permissions", json::object()}, {"scope", "turn"}}},
      {"item/permissions/requestApproval",
       {{"threadId", "t-read"}, {"permissions", asked}},
       {{"permissions", json::object()}, {"scope", "turn"}}},
  };
  for (const auto& c : cases) {
    json ask = {{"ask", c.method}};
    if (!c.params.is_null()) ask["params"] = c.params;
    // The fake sends the client its own request in the middle of "probe" and returns the client's
    // answer as the result of "probe", so one round trip exposes it. The running server takes up
    // each new script without a restart.
    fake.answer({{"probe", {ask, {{"reply", "$answer"}}}}});
    const auto answer = request(*server, "probe", json::object());
    ASSERT_TRUE(answer) << c.method;
    // An expected answer holding a code is looked for under "error", the others under "result".
    EXPECT_EQ(answer->value(c.answer.contains("code") ? "error" : "result", json()), c.answer)
        << c.method << " " << c.params.dump();
  }
  fake.answer({{"probe", {{{"ask", "currentTime/read"}}, {{"reply", "$answer"}}}}});
  const auto now = request(*server, "probe", json::object());
  ASSERT_TRUE(now);
  // The time is in whole seconds since the epoch, and five seconds of slack cover a slow run.
  const auto seconds = (*now)["result"]["currentTimeAt"].get<std::int64_t>();
  EXPECT_NEAR(seconds,
              std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count(),
              5);
}

TEST_F(CodexAppServerTest, ABurstToAnUndrainedRouteEndsTheServerWithTheOverflowText) {
  // The pause after the standard error text gives the client time to read it before the overflow,
  // whose message quotes it trimmed. Nine notifications follow, one more than the route's queue of
  // eight holds.
  json burst = json::array({{{"stderr", "  queue trouble \n"}}, {{"sleep_ms", 50}}});
  for (int i = 0; i < 9; ++i) {
    burst.push_back({{"notify", "item/agentMessage/delta"},
                     {"params", {{"threadId", "t-burst"}, {"delta", std::to_string(i)}}}});
  }
  fake.answer({{"burst", burst}});
  const auto server = start();
  auto route = register_route(*server, "t-burst", false);
  auto quiet = register_route(*server, "t-quiet", false);
  ASSERT_TRUE(route && quiet);
  const auto answer = request(*server, "burst", json::object());
  ASSERT_FALSE(answer);
  const std::string text =
      "codex app-server event queue overflowed for thread t-burst: queue trouble";
  EXPECT_EQ(answer.error().message, text);
  // Events queued before the overflow, 0 to 7, are still delivered in order, and the ninth is
  // lost.
  for (int i = 0; i < 8; ++i) {
    const auto event = (*route)->receive({}, deadline_after(5s));
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<RouteNotification>(*event).params["delta"], std::to_string(i));
  }
  // The exit notice finds room only when the queue was drained before the pump ended.
  auto after = (*route)->receive({}, deadline_after(5s));
  if (after) {
    EXPECT_EQ(std::get<RouteExited>(*after).message, text);
    after = (*route)->receive({}, deadline_after(5s));
  }
  EXPECT_EQ(after.error(), ChannelError::closed);
  // The overflow of one route ends the server for all its routes, so the idle one is told the same
  // reason.
  const auto exited = (*quiet)->receive({}, deadline_after(5s));
  ASSERT_TRUE(exited);
  EXPECT_EQ(std::get<RouteExited>(*exited).message, text);
  EXPECT_TRUE(server->channels->stopped);

  // The next start replaces the stopped server.
  EXPECT_NE(start(), server);
  EXPECT_EQ(fake.starts().size(), 2u);
}

TEST_F(CodexAppServerTest, ALineNestedTooDeepIsSkippedAndTheServerServesOn) {
  // The line nests 100,000 levels inside an otherwise ordinary notification. The reply behind it
  // must still arrive, which shows that only that line was dropped.
  fake.answer({{"deep",
                {{{"raw", R"({"method":"item/started","params":{"threadId":"t","item":)" +
                              testing::deep_json(100'000) + "}}"}},
                 {{"reply", "after"}}}}});
  const auto server = start();
  auto route = register_route(*server, "t", false);
  ASSERT_TRUE(route);
  EXPECT_EQ(request(*server, "deep", json::object()), json("after"));
  EXPECT_FALSE(server->channels->stopped);
}

TEST_F(CodexAppServerTest, AServerThatDiesFailsItsRequestsWithTheExitTextAndItsStderr) {
  // The message carries the trimmed standard error text and leaves out the exit status 3.
  fake.answer({{"die", {{{"stderr", "fatal: gone\n"}}, {{"exit", 3}}}}});
  const auto server = start();
  const auto answer = request(*server, "die", json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "codex app-server exited: fatal: gone");
  EXPECT_FALSE(answer.error().abandoned);
}

TEST_F(CodexAppServerTest, ACancelledRequestLeavesTheServerServing) {
  // The cancel comes at 100 ms, well before the reply at 400 ms, so the request is certainly
  // waiting when it is stopped. The late reply then belongs to no waiting request and must not
  // disturb the next one.
  fake.answer({{"slow", {{{"sleep_ms", 400}}, {{"reply", "late"}}}}});
  const auto server = start();
  std::stop_source cancel;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.request_stop();
  });
  const auto answer = request(*server, "slow", json::object(), cancel.get_token());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "aborted");
  EXPECT_FALSE(answer.error().abandoned);
  EXPECT_FALSE(server->channels->stopped);
  EXPECT_TRUE(request(*server, "model/list", json::object()));
}

TEST_F(CodexAppServerTest, AStartThatCannotSpawnSaysSo) {
  // The path lies in the scratch folder, where no such program exists, so the spawn itself fails.
  // The listing must pass that message on unchanged.
  fake.settings.providers[records::ProviderKind::codex].cli_path =
      (fake.scratch / "no-codex").string();
  const auto server = start_codex_app_server(fake.settings, fake.login_env);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().message, "codex app-server spawn failed: No such file or directory");
  EXPECT_EQ(list().error().message, "codex app-server spawn failed: No such file or directory");
}

}  // namespace
}  // namespace vorlik::agent
