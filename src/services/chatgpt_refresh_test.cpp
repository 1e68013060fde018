/*
 * Checks the refresh against a token endpoint on loopback and a real database in a scratch
 * directory. Each fixture stores an encrypted record, calls one of the two refresh functions, and
 * compares the outcome with the requests received, the record left behind and, before a run, the
 * settings. For races the endpoint can hold its answer: `arrived` tells the test that the refresh
 * is between its read and its write, and `release` lets it go on.
 */
#include "services/chatgpt_refresh.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/time.hpp"
#include "core/wait.hpp"
#include "db/open.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

using records::ProviderKind;
using vorlik::testing::LoopbackHttpServer;
using vorlik::testing::ScratchDir;

// The sign-in service's token endpoint: answers every refresh with `status` and `body`, after
// `release` is set when the test holds the answer back.
struct FakeTokenEndpoint {
  LoopbackHttpServer server;
  int status = 200;
  std::string body = R"({"access_token":"fresh-at","expires_in":3600})";
  // Set before the refresh starts, because the handler looks at it when the request comes in.
  bool hold = false;
  Event arrived;
  Event release;

  FakeTokenEndpoint() {
    server.routes().Post("/oauth/token", [this](const httplib::Request&, httplib::Response& res) {
      arrived.set();
      // The wait has a limit, so a test that stops early and never sets `release` doesn't block
      // the server for good.
      if (hold) release.wait_for(std::chrono::seconds(10));
      res.status = status;
      res.set_content(body, "application/json");
    });
    server.start();
  }
};

struct RefreshFixture {
  ScratchDir dir;
  FakeTokenEndpoint endpoint;
  std::shared_ptr<db::Db> db = db::open_database(dir / "vorlik.db").value();
  settings::SharedSettings settings;

  RefreshFixture() {
    settings.value.db_path = dir / "vorlik.db";
    settings.value.chatgpt_auth_url = endpoint.server.url("/");
  }

  // Writes the setting directly, without the compare-and-swap, and so replaces whatever is there.
  // That lets a test play a sign-in that lands in the middle of a refresh.
  std::string store(const ChatgptTokens& tokens) {
    const std::string payload =
        encrypt_secret(settings.value.db_path, chatgpt_tokens_json(tokens)).value();
    EXPECT_TRUE(settings::upsert_setting(*db, kChatgptTokensKey, payload));
    return payload;
  }
  std::optional<ChatgptTokens> stored() {
    auto loaded = load_chatgpt_tokens(*db, settings.value.db_path);
    if (!loaded) return std::nullopt;
    return loaded->tokens;
  }
  // Reads the settings without their lock, so it is meant for moments when no refresh thread is
  // running.
  const std::optional<std::string>& access_token() const {
    return settings.value.providers[ProviderKind::chatgpt].api_key;
  }
};

// One second to expiry lies well inside the 60-second margin, so the first call has to refresh.
ChatgptTokens due_tokens() {
  return {.access_token = "old-at",
          .refresh_token = "rt-1",
          .account_id = "acct",
          .expires_at = now_millis() + 1'000};
}

TEST(ChatgptRefresh, TwoRunsAtOnceMakeOneRequestWithTheExactBody) {
  RefreshFixture f;
  f.store(due_tokens());
  f.endpoint.hold = true;
  Result<void> first, second;
  std::jthread a([&] { first = ensure_fresh_chatgpt_tokens(*f.db, f.settings); });
  // Once the request has arrived, the first run holds the refresh lock and the second can't get
  // past it. After the release the second run loads the new record, which has about an hour left,
  // and sends nothing.
  ASSERT_TRUE(f.endpoint.arrived.wait_for(std::chrono::seconds(10)));
  std::jthread b([&] { second = ensure_fresh_chatgpt_tokens(*f.db, f.settings); });
  // It doesn't matter whether the second thread has reached the lock by now; in either order it
  // finds the renewed record.
  f.endpoint.release.set();
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error().message;
  EXPECT_TRUE(second) << second.error().message;

  const auto requests = f.endpoint.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared as exact text, so the order of the keys counts too.
  EXPECT_EQ(requests[0].body,
            R"({"client_id":"app_Tq8RzLw2NcV5bHy1KdPs6GxJ","grant_type":"refresh_token",)"
            R"("refresh_token":"rt-1","scope":"openid profile email offline_access"})");
  bool json_type = false;
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_NE(name, "Authorization");
    if (name == "Content-Type") json_type = value == "application/json";
  }
  EXPECT_TRUE(json_type);
  const auto now = f.stored();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->access_token, "fresh-at");
  EXPECT_EQ(now->refresh_token, "rt-1");  // kept: the reply had none
  EXPECT_EQ(now->account_id, "acct");
  EXPECT_EQ(f.access_token(), "fresh-at");
}

TEST(ChatgptRefresh, ADeadRefreshTokenDeletesTheAccountAndOtherFailuresKeepIt) {
  struct Case {
    int status;
    std::string body;
    std::string message;
    bool kept;
  };
  // 401 appears both as a final and as a transient failure, since the error code decides. The
  // empty description shows that the message then quotes the whole reply, and the 200 without an
  // access token counts as transient.
  const Case cases[] = {
      {400, R"({"error":"invalid_grant","error_description":"gone"})",
       "ChatGPT session expired — sign in again in Settings", false},
      {401, R"({"error":"refresh_token_reused"})",
       "ChatGPT session expired — sign in again in Settings", false},
      {500, R"({"error":"server_error"})", "server_error", true},
      {401, R"({"error":"unauthorized","error_description":"who?"})", "who?", true},
      {400, R"({"error":"slow_down","error_description":""})",
       R"(HTTP 400: {"error":"slow_down","error_description":""})", true},
      {400, "not json", "HTTP 400: not json", true},
      {200, R"({"token":"x"})",
       "ChatGPT token refresh returned invalid JSON: missing field `access_token`", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new fixture for each case, because a final failure deletes the record the next case would
    // need.
    RefreshFixture f;
    f.endpoint.status = c.status;
    f.endpoint.body = c.body;
    f.store(due_tokens());
    const auto outcome = ensure_fresh_chatgpt_tokens(*f.db, f.settings);
    ASSERT_FALSE(outcome);
    // A dead refresh token is a refused sign-in; anything else the token service's failure.
    EXPECT_EQ(outcome.error(),
              (AppError{c.kept ? std::uint16_t{502} : std::uint16_t{401}, c.message}));
    EXPECT_EQ(f.stored().has_value(), c.kept);
    // The settings follow the store: the old token is put in before the request, and the reload
    // takes it out again when the record was deleted.
    EXPECT_EQ(f.access_token().has_value(), c.kept);
  }
}

TEST(ChatgptRefresh, ASignOutOrSignInDuringTheRefreshWins) {
  for (const bool sign_in : {false, true}) {
    SCOPED_TRACE(sign_in ? "sign-in" : "sign-out");
    RefreshFixture f;
    f.store(due_tokens());
    f.endpoint.hold = true;
    Result<void> outcome;
    std::jthread run([&] { outcome = ensure_fresh_chatgpt_tokens(*f.db, f.settings); });
    // The refresh has loaded its record by now, so the change made below happens behind its back
    // and its conditional write must not go through.
    ASSERT_TRUE(f.endpoint.arrived.wait_for(std::chrono::seconds(10)));
    if (sign_in)
      f.store({.access_token = "new-account-at"});
    else
      ASSERT_TRUE(settings::delete_setting(*f.db, kChatgptTokensKey));
    f.endpoint.release.set();
    run.join();
    // After a sign-in the run may go on, with the new account. After a sign-out nothing is left to
    // run with, so it fails, and the refreshed tokens must not bring the account back.
    if (sign_in) {
      EXPECT_TRUE(outcome);
      EXPECT_EQ(f.access_token(), "new-account-at");
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(),
                (AppError{409, "ChatGPT account changed while refreshing; retry the run"}));
      EXPECT_EQ(f.stored(), std::nullopt);
      EXPECT_EQ(f.access_token(), std::nullopt);
    }
  }
}

TEST(ChatgptRefresh, OnlyDueTokensAreRefreshedBeforeARun) {
  const std::int64_t now = 1'000'000;
  // The margin itself still counts as due, and one millisecond more does not. A time already past
  // is due as well.
  EXPECT_TRUE(chatgpt_tokens_due({.access_token = "a", .expires_at = now + 60'000}, now));
  EXPECT_FALSE(chatgpt_tokens_due({.access_token = "a", .expires_at = now + 60'001}, now));
  EXPECT_TRUE(chatgpt_tokens_due({.access_token = "a", .expires_at = now - 5}, now));
  EXPECT_FALSE(chatgpt_tokens_due({.access_token = "a"}, now));

  RefreshFixture f;
  // No expiry means not due, even with a refresh token at hand. The settings still receive the
  // token, though nothing but the database was filled.
  f.store({.access_token = "at", .refresh_token = "rt"});
  EXPECT_TRUE(ensure_fresh_chatgpt_tokens(*f.db, f.settings));
  EXPECT_TRUE(f.endpoint.server.requests().empty());
  EXPECT_EQ(f.access_token(), "at");
}

TEST(ChatgptRefresh, AfterARejectionTheRefreshIsSharedAndChecksTheAccount) {
  RefreshFixture f;
  // This record has no expiry: after a rejection the refresh depends on the rejected token, not on
  // the time.
  f.store({.access_token = "at-1", .refresh_token = "rt", .account_id = "acct"});
  // A copy, as a running step holds it; the calls below take their database path and endpoint
  // address from it.
  const auto step = f.settings.value;
  auto first = refresh_chatgpt_tokens_after_401(*f.db, step, "acct", "at-1");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->access_token, "fresh-at");
  // A second step rejected with the same old token finds the refreshed record.
  auto second = refresh_chatgpt_tokens_after_401(*f.db, step, "acct", "at-1");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->access_token, "fresh-at");
  EXPECT_EQ(f.endpoint.server.requests().size(), 1u);

  // "fresh-at" is the stored token, so only the account id is wrong, and the call must fail before
  // it asks the endpoint.
  EXPECT_EQ(refresh_chatgpt_tokens_after_401(*f.db, step, "other", "fresh-at").error(),
            (AppError{409, "ChatGPT account changed during the run; start a new run"}));
  f.endpoint.status = 400;
  f.endpoint.body = R"({"error":"invalid_grant"})";
  // The rejected token now equals the stored one, so this call does send a refresh, and the dead
  // refresh token costs the account its record.
  EXPECT_EQ(refresh_chatgpt_tokens_after_401(*f.db, step, "acct", "fresh-at").error(),
            (AppError{401, "ChatGPT session expired — sign in again in Settings"}));
  EXPECT_EQ(f.stored(), std::nullopt);
  // With nothing stored any more, the same error comes from the load, without a request.
  EXPECT_EQ(refresh_chatgpt_tokens_after_401(*f.db, step, "acct", "fresh-at").error(),
            (AppError{401, "ChatGPT session expired — sign in again in Settings"}));
}

TEST(ChatgptRefresh, AnUnreachableEndpointIsTransient) {
  RefreshFixture f;
  // Overrides the fixture's endpoint with a port that refuses connections, so the failure happens
  // before there is an HTTP status.
  f.settings.value.chatgpt_auth_url =
      "http://127.0.0.1:" + std::to_string(vorlik::testing::refused_loopback_port());
  f.store(due_tokens());
  EXPECT_EQ(ensure_fresh_chatgpt_tokens(*f.db, f.settings).error(),
            (AppError{502, "ChatGPT token refresh failed: connection refused"}));
  // The account outlives the outage, and a later run can try the same refresh token again.
  EXPECT_TRUE(f.stored());
}

}  // namespace
}  // namespace vorlik::services
