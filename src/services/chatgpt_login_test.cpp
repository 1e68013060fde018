/*
 * Runs whole ChatGPT sign-ins against a token endpoint on loopback, with a thread in the place of
 * the browser. run_chatgpt_login hands the authorization URL to the fixture's open_browser, which
 * takes the redirect address and the state out of it and requests the callback from its own
 * thread; the code then arrives at the fixture's /oauth/token handler. That handler answers with
 * the `status` and `reply` the fixture holds at that moment, so a test sets them before it starts
 * a sign-in. The browser thread writes `callback_answer`, so a test joins it before reading.
 * Failures, cancelling and signing out are covered as well.
 */
#include "services/chatgpt_login.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "core/url_text.hpp"
#include "core/wait.hpp"
#include "db/open.hpp"
#include "services/chatgpt_callback.hpp"
#include "services/chatgpt_refresh.hpp"
#include "services/secrets.hpp"
#include "services/secrets_encoding.hpp"
#include "settings/settings_store.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

using namespace std::chrono_literals;
using records::ProviderKind;
using vorlik::testing::LoopbackHttpServer;
using vorlik::testing::ScratchDir;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Splits `text` at "&" and the first "=" without decoding, as the pairs were written.
Pairs raw_pairs(std::string_view text) {
  Pairs pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    const std::size_t equals = piece.find('=');
    // A piece without "=" has `equals` at npos, and npos + 1 wraps to 0, so the whole piece
    // becomes both key and value: "a=1&b" gives {a, 1} and {b, b}.
    pairs.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
    // The last piece needs its own case: with no "&" left, amp + 1 would wrap to 0, hand back the
    // same text and never end the loop.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
  }
  return pairs;
}

// The first pair with `key` wins and is decoded. An absent key gives an empty string, which looks
// the same as an empty value.
std::string value_of(const Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return percent_decode_lossy(v, true);
  return {};
}

// Wraps `claims`, which must already be JSON text, as the middle one of three dot-separated parts.
// The first part is fixed and the last is the plain word "sig", not a computed signature.
std::string jwt(std::string_view claims) {
  return "eyJhbGciOiJub25lIn0." +
         base64url_encode_unpadded(reinterpret_cast<const std::uint8_t*>(claims.data()),
                                   claims.size()) +
         ".sig";
}

// The sign-in service: its token endpoint on loopback, and a browser that follows the
// authorization page straight back to the callback with `code`.
struct LoginFixture {
  ScratchDir dir;
  LoopbackHttpServer service;
  int status = 200;
  std::string reply;
  // Declared after `dir`, so the fixture lets go of its database handle before the directory
  // object is destroyed.
  std::shared_ptr<db::Db> db = db::open_database(dir / "vorlik.db").value();
  settings::SharedSettings settings;
  std::string opened_url;
  std::string callback_answer;
  // Declared last and so destroyed first: its destructor joins the thread while the members that
  // thread uses, such as `callback_answer`, still exist.
  std::jthread browser;

  LoginFixture() {
    // The handler captures `this`, so the fixture has to stay where it was built. The route is in
    // place before start() lets requests in.
    service.routes().Post("/oauth/token", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(reply, "application/json");
    });
    service.start();
    settings.value.db_path = dir / "vorlik.db";
    settings.value.chatgpt_auth_url = service.url("/");
    // Port 0 lets the system pick a free port, so tests don't compete for a fixed one. The browser
    // learns the real port from the redirect_uri pair.
    settings.value.chatgpt_callback_port = 0;
  }

  // The browser goes to the page and comes back with `code` (and the page's own state), after
  // other pages sent it to the callback with each of the `forged` queries.
  ChatgptLoginSetup browser_returning(std::string code, std::vector<std::string> forged = {}) {
    // `code` and `forged` are captured by copy because the setup is used after browser_returning
    // has returned.
    return {.open_browser = [this, code, forged](std::string_view url) -> Result<void> {
      opened_url = url;
      const Pairs pairs = raw_pairs(url.substr(url.find('?') + 1));
      std::string redirect = value_of(pairs, "redirect_uri");
      const std::string prefix = "http://localhost:";
      // stoi stops at the first character that is no digit, so "53124/auth/callback" gives 53124.
      const int port = std::stoi(redirect.substr(prefix.size()));
      // The code is form-encoded, so "c0de/+ x" travels as "c0de%2F%2B+x", while the state goes
      // back just as value_of decoded it.
      const std::string target = std::string(kChatgptCallbackPath) +
                                 "?code=" + form_encode_part(code) +
                                 "&state=" + value_of(pairs, "state");
      // The visit runs on its own thread so that open_browser can return while the callback is
      // still being requested. Assigning over a jthread that is still joinable joins the earlier
      // one first, so one fixture can sign in several times in a row.
      browser = std::jthread([this, port, target, forged] {
        httplib::Client client("127.0.0.1", port);
        // The target is already encoded, and the client must send it as written.
        client.set_url_encode(false);
        for (const std::string& query : forged) {
          (void)client.Get(std::string(kChatgptCallbackPath) + "?" + query);
        }
        // A request that gets no answer leaves `callback_answer` as it was.
        if (auto answer = client.Get(target)) callback_answer = answer->body;
      });
      return {};
    }};
  }

  // Reads the record back from the database rather than from the settings, so a test can check the
  // two places separately. A load that gives nothing becomes nullopt.
  std::optional<ChatgptTokens> stored() {
    auto loaded = load_chatgpt_tokens(*db, settings.value.db_path);
    if (!loaded) return std::nullopt;
    return loaded->tokens;
  }
};

// The fixed pair pins down the hash and its encoding; a generated proof is random and can only be
// checked for its length and against pkce_challenge.
TEST(ChatgptLogin, TheChallengeIsTheVerifiersSha256) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mJ92K9iYDkcpcCv_gh0pV8TlyWz9Y5GSFVXmzNkQK1BGpV4O3X0"),
            "tj4IA6bd4detSOARF7lb0Y8JgKuk56AZJwIX3nbTXVI");
  const auto proof = make_pkce_proof().value();
  // 48 bytes are 16 groups of three, each written as four characters: 64, with no padding to
  // strip.
  EXPECT_EQ(proof.verifier.size(), 64u);
  EXPECT_EQ(proof.challenge, pkce_challenge(proof.verifier));
  EXPECT_NE(make_pkce_proof().value().verifier, proof.verifier);
}

TEST(ChatgptLogin, SignsInThroughTheBrowserAndStoresTheAccount) {
  LoginFixture f;
  // The id token has the e-mail at its top level, but the plan and the account id inside a nested
  // object. All three are checked further down, in the profile, the stored record or the settings.
  f.reply = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"id_token":")" +
            jwt(R"({"email":"ada@example.com","https://api.openai.com/auth":)"
                R"({"chatgpt_plan_type":"plus","chatgpt_account_id":"acct-9"}})") +
            R"("})";
  // The slash, the plus and the space in this code each change under form encoding, so an encoding
  // skipped or applied twice on the way to the token endpoint would show in the form.
  const auto account = run_chatgpt_login(*f.db, f.settings, f.browser_returning("c0de/+ x"));
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->email, "ada@example.com");
  EXPECT_EQ(account->plan, "plus");
  EXPECT_EQ(to_json_value(*account).dump(), R"({"email":"ada@example.com","plan":"plus"})");
  // The sign-in may return before the browser thread has kept the page it received; the join makes
  // the read below safe from that race.
  f.browser.join();
  EXPECT_EQ(f.callback_answer,
            "<html><body style=\"font-family:system-ui;text-align:center;padding-top:4rem\">"
            "<h2>Signed in</h2><p>You can close this tab and return to Vorlik.</p></body></html>");

  // The authorization page: ten pairs in the service's order.
  const std::string endpoint = f.service.url("/oauth/authorize?");
  ASSERT_TRUE(f.opened_url.starts_with(endpoint)) << f.opened_url;
  const Pairs pairs = raw_pairs(std::string_view(f.opened_url).substr(endpoint.size()));
  ASSERT_EQ(pairs.size(), 10u);
  const std::string redirect = value_of(pairs, "redirect_uri");
  ASSERT_TRUE(redirect.starts_with("http://localhost:") && redirect.ends_with("/auth/callback"));
  // Challenge and state differ on each run, so they are picked by position, checked for length and
  // put into the expected list. A changed order would still fail the comparison of the keys.
  const std::string challenge = pairs[4].second;
  const std::string state = pairs[6].second;
  // A SHA-256 has 256 bits; at six bits a character that takes 43 characters without padding.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(state.size(), 22u);
  // The values are compared still encoded: in this URL a space in the scope is "%20", whereas the
  // form body below writes a space as "+".
  EXPECT_EQ(pairs, (Pairs{{"response_type", "code"},
                          {"client_id", "app_Tq8RzLw2NcV5bHy1KdPs6GxJ"},
                          {"redirect_uri", percent_encode_query_part(redirect)},
                          {"scope", "openid%20profile%20email%20offline_access"},
                          {"code_challenge", challenge},
                          {"code_challenge_method", "S256"},
                          {"state", state},
                          {"id_token_add_organizations", "true"},
                          {"codex_cli_simplified_flow", "true"},
                          {"originator", "codex_cli_rs"}}));

  // The code exchange: five form fields, the verifier whose SHA-256 the challenge was.
  const auto requests = f.service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Pairs form = raw_pairs(requests[0].body);
  ASSERT_EQ(form.size(), 5u);
  const std::string verifier = form[3].second;
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(pkce_challenge(verifier), challenge);
  // The redirect address has to be the one the authorization page was given, since OAuth has the
  // token endpoint compare the two.
  EXPECT_EQ(form, (Pairs{{"grant_type", "authorization_code"},
                         {"client_id", "app_Tq8RzLw2NcV5bHy1KdPs6GxJ"},
                         {"code", "c0de%2F%2B+x"},
                         {"code_verifier", verifier},
                         {"redirect_uri", form_encode_part(redirect)}}));
  EXPECT_TRUE(std::ranges::any_of(requests[0].headers, [](const auto& header) {
    return header.first == "Content-Type" && header.second == "application/x-www-form-urlencoded";
  }));

  const auto stored = f.stored().value();
  EXPECT_EQ(stored.access_token, "at-1");
  EXPECT_EQ(stored.refresh_token, "rt-1");
  EXPECT_EQ(stored.account_id, "acct-9");
  EXPECT_EQ(f.settings.value.providers[ProviderKind::chatgpt].api_key, "at-1");
  EXPECT_EQ(f.settings.value.chatgpt_email, "ada@example.com");
  EXPECT_EQ(f.settings.value.chatgpt_plan, "plus");
}

// The four forged queries carry a code or an error, with no state or a wrong one. They are sent
// before the real return, so the sign-in has to pass over each of them and go on waiting.
TEST(ChatgptLogin, ForgedCallbacksDuringASignInLeaveItToComplete) {
  LoginFixture f;
  f.reply = R"({"access_token":"at-3"})";
  const auto account = run_chatgpt_login(
      *f.db, f.settings,
      f.browser_returning("real", {"code=forged", "code=forged&state=guess",
                                   "error=server_error&error_description=Visit+evil.example",
                                   "error=access_denied&state=guess"}));
  ASSERT_TRUE(account) << account.error().message;
  const auto requests = f.service.requests();
  // A single request shows that no forged code was sent on for exchange.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(value_of(raw_pairs(requests[0].body), "code"), "real");
  EXPECT_EQ(f.stored().value().access_token, "at-3");
}

TEST(ChatgptLogin, AReplyWithoutIdTokenGivesNoEmailOrPlan) {
  LoginFixture f;
  f.reply = R"({"access_token":"at-2"})";
  const auto account = run_chatgpt_login(*f.db, f.settings, f.browser_returning("c"));
  ASSERT_TRUE(account) << account.error().message;
  // Missing values are written as null; the keys stay in the JSON.
  EXPECT_EQ(to_json_value(*account).dump(), R"({"email":null,"plan":null})");
  EXPECT_EQ(f.stored().value().access_token, "at-2");
}

TEST(ChatgptLogin, AFailedExchangeOrBrowserChangesNothing) {
  LoginFixture f;
  // An account stored beforehand makes "changes nothing" testable. It goes only into the database,
  // which is why the settings are expected to have no key at the end.
  const ChatgptTokens before{.access_token = "kept"};
  ASSERT_TRUE(save_chatgpt_tokens(*f.db, f.settings.value.db_path, before));
  struct Case {
    int status;
    std::string reply;
    std::string message;
  };
  // An HTTP error with a body, a status without a known reason phrase, and a success whose JSON
  // lacks the access token. Each is reported as 502.
  const std::vector<Case> cases = {
      {400, R"({"error":"invalid_grant"})",
       R"(ChatGPT token exchange failed with HTTP 400 Bad Request: {"error":"invalid_grant"})"},
      {599, "", "ChatGPT token exchange failed with HTTP 599 <unknown status code>: "},
      {200, R"({"token":"x"})",
       "ChatGPT token exchange returned invalid JSON: missing field `access_token`"},
  };
  for (const Case& c : cases) {
    f.status = c.status;
    f.reply = c.reply;
    const auto account = run_chatgpt_login(*f.db, f.settings, f.browser_returning("c"));
    f.browser.join();
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error(), (AppError{502, c.message}));
  }
  // When the browser can't be opened, the callback's own status, here 500, is kept and its message
  // gets a prefix.
  const auto broken =
      run_chatgpt_login(*f.db, f.settings,
                        {.open_browser = [](std::string_view) { return fail(500, "no browser"); }});
  EXPECT_EQ(broken, std::unexpected(AppError{
                        500, "failed to open ChatGPT sign-in in your browser: no browser"}));
  EXPECT_EQ(f.stored(), before);
  EXPECT_FALSE(f.settings.value.providers[ProviderKind::chatgpt].api_key);
}

TEST(ChatgptLogin, OneSignInAtATimeAndACancelFreesTheWayAtOnce) {
  LoginFixture f;
  // `thread` is last so that its destructor joins before `outcome` and `shown`, which the thread
  // uses, are destroyed.
  struct Waiting {
    Event shown;
    Result<ChatgptProfile> outcome;
    std::jthread thread;
  };
  // Returns once open_browser has been called, when the sign-in is sure to hold the single place.
  // Nothing ever visits the callback here, so the sign-in waits until it is cancelled. `outcome`
  // may be read only after a join.
  const auto start = [&f](Waiting& waiting) {
    waiting.thread = std::jthread([&f, &waiting] {
      waiting.outcome =
          run_chatgpt_login(*f.db, f.settings, {.open_browser = [&waiting](std::string_view) {
            waiting.shown.set();
            return Result<void>{};
          }});
    });
    ASSERT_TRUE(waiting.shown.wait_for(10s));
  };
  const auto refused = std::unexpected(AppError{409, "a ChatGPT sign-in is already in progress"});

  Waiting first;
  start(first);
  EXPECT_EQ(run_chatgpt_login(*f.db, f.settings, f.browser_returning("c")), refused);
  cancel_chatgpt_login();
  // The second sign-in starts before the first thread is joined, so the place must be free as soon
  // as the cancel returns, even if the first is still winding down.
  Waiting second;
  start(second);
  first.thread.join();
  EXPECT_EQ(first.outcome, std::unexpected(AppError{499, "ChatGPT sign-in cancelled"}));
  // The first one's end left the second's place alone.
  EXPECT_EQ(run_chatgpt_login(*f.db, f.settings, f.browser_returning("c")), refused);
  cancel_chatgpt_login();
  second.thread.join();
  EXPECT_EQ(second.outcome, std::unexpected(AppError{499, "ChatGPT sign-in cancelled"}));
  cancel_chatgpt_login();  // none waiting
}

TEST(ChatgptLogin, SignOutForgetsTheAccountWhetherOrNotOneIsStored) {
  LoginFixture f;
  ASSERT_TRUE(save_chatgpt_tokens(*f.db, f.settings.value.db_path,
                                  {.access_token = "at", .account_id = "acct"}));
  // Saving touches only the database. Without this reload the settings would be empty from the
  // start, and the checks after the sign-out would prove nothing.
  ASSERT_TRUE(reload_chatgpt_account(*f.db, f.settings.value.db_path, f.settings));
  ASSERT_TRUE(sign_out_of_chatgpt(*f.db, f.settings));
  EXPECT_FALSE(f.stored());
  EXPECT_FALSE(f.settings.value.providers[ProviderKind::chatgpt].api_key);
  EXPECT_FALSE(f.settings.value.chatgpt_account_id);
  EXPECT_TRUE(sign_out_of_chatgpt(*f.db, f.settings));
}

}  // namespace
}  // namespace vorlik::services
