/*
 * Carries a ChatGPT sign-in from the browser to the stored account. It claims the single sign-in
 * slot, listens on loopback, opens the authorize page, waits for the code, trades it for tokens,
 * saves them and then updates the live settings. The browser's URL carries only the challenge,
 * while the verifier behind it goes to the token endpoint with the code. A cancel from another
 * thread reaches the wait through a stop source shared with the slot. The settings lock is held
 * for short copies and updates, not across the browser, the wait or the exchange.
 */
#include "services/chatgpt_login.hpp"

#include <fmt/core.h>

#include <array>
#include <mutex>
#include <shared_mutex>
#include <stop_token>

#include "core/http_status.hpp"
#include "core/time.hpp"
#include "core/url_text.hpp"
#include "services/chatgpt_callback.hpp"
#include "services/chatgpt_refresh.hpp"
#include "services/chatgpt_token_endpoint.hpp"
#include "services/secrets.hpp"
#include "services/secrets_encoding.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {

namespace {

// 48 bytes encode to 64 characters, within the 43 to 128 that PKCE allows. This is also the size
// of the buffer in random_text, so no larger request can be met.
constexpr std::size_t kVerifierBytes = 48;
constexpr std::size_t kStateBytes = 16;

// The cancel of the one sign-in in progress, if any.
struct PendingLogin {
  std::mutex mutex;
  // Being set is what marks the slot as taken; `mutex` guards it.
  std::optional<std::stop_source> cancel;
};

PendingLogin& pending_login() {
  // Never deleted, so a sign-in or cancel still running while the process exits finds a live
  // mutex.
  static auto* pending = new PendingLogin;
  return *pending;
}

// Holds the slot for one sign-in and empties it when the sign-in ends, unless a cancel already
// took this sign-in out and a newer one holds the slot now.
class PendingLoginGuard {
 public:
  static std::optional<PendingLoginGuard> claim() {
    PendingLogin& pending = pending_login();
    std::lock_guard hold(pending.mutex);
    if (pending.cancel) return std::nullopt;
    PendingLoginGuard guard;
    // Copies of a stop source share one state, so a stop requested through the slot's copy shows
    // in this guard's token.
    pending.cancel = guard.cancel_;
    // The move into the optional leaves `guard` without a stop state, so its destructor returns
    // before it locks. That matters because the mutex is still held here and locking it again
    // would deadlock.
    return guard;
  }
  PendingLoginGuard(PendingLoginGuard&& other) noexcept
      : cancel_(std::exchange(other.cancel_, std::stop_source(std::nostopstate))) {}
  PendingLoginGuard(const PendingLoginGuard&) = delete;
  PendingLoginGuard& operator=(const PendingLoginGuard&) = delete;
  PendingLoginGuard& operator=(PendingLoginGuard&&) = delete;
  ~PendingLoginGuard() {
    if (!cancel_.stop_possible()) return;
    PendingLogin& pending = pending_login();
    std::lock_guard hold(pending.mutex);
    // Equality means the same shared state. If sign-in A is cancelled and B then claims the slot,
    // A's guard finds B's source here and leaves it alone.
    if (pending.cancel && *pending.cancel == cancel_) pending.cancel.reset();
  }

  std::stop_token cancelled() const { return cancel_.get_token(); }

 private:
  PendingLoginGuard() = default;
  std::stop_source cancel_;
};

std::optional<std::string> random_text(std::size_t bytes) {
  std::array<std::uint8_t, kVerifierBytes> buffer{};
  // A request too large for the buffer fails the same way as a random source that gives nothing.
  if (bytes > buffer.size() || !random_bytes(buffer.data(), bytes)) return std::nullopt;
  return base64url_encode_unpadded(buffer.data(), bytes);
}

std::string form_body(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string body;
  for (const auto& [key, value] : pairs) {
    // An empty body marks the first pair; after that at least "=" is present, even for an empty
    // key and value.
    if (!body.empty()) body += '&';
    body += form_encode_part(key);
    body += '=';
    body += form_encode_part(value);
  }
  return body;
}

// Token endpoint replies carry tokens: they are read here and never logged.
Result<ChatgptTokens> exchange_code(std::string_view auth_url, std::string_view code,
                                    std::string_view verifier, std::string_view redirect_uri) {
  // The redirect URI must be the one sent to the authorize page, and the verifier the one its
  // challenge was made from, or the service refuses the code.
  auto reply = post_to_token_endpoint(chatgpt_auth_endpoint(auth_url, "/oauth/token"),
                                      "application/x-www-form-urlencoded",
                                      form_body({{"grant_type", "authorization_code"},
                                                 {"client_id", kChatgptClientId},
                                                 {"code", code},
                                                 {"code_verifier", verifier},
                                                 {"redirect_uri", redirect_uri}}));
  if (!reply) {
    TokenEndpointFailure& failure = reply.error();
    // Only a failure to send gets the prefix here; at other stages the message is passed on as it
    // is.
    return fail(502, failure.stage == TokenEndpointFailure::Stage::send
                         ? fmt::format("ChatGPT token exchange failed: {}", failure.message)
                         : std::move(failure.message));
  }
  if (reply->status < 200 || reply->status > 299)
    return fail(502, fmt::format("ChatGPT token exchange failed with HTTP {}: {}",
                                 http_status_text(reply->status), reply->body));
  const auto parsed = read_token_response(reply->body);
  if (!parsed)
    return fail(502, fmt::format("ChatGPT token exchange returned invalid JSON: {}",
                                 json_error_text(parsed.error())));
  return tokens_from_token_response(*parsed, nullptr, now_millis());
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  // The hash covers the verifier's encoded text, not the random bytes behind it. Its 32 bytes
  // encode to 43 characters.
  const auto digest = sha256_digest(verifier);
  return base64url_encode_unpadded(digest.data(), digest.size());
}

std::optional<PkceProof> make_pkce_proof() {
  auto verifier = random_text(kVerifierBytes);
  if (!verifier) return std::nullopt;
  // Computed before the next line moves the verifier away.
  std::string challenge = pkce_challenge(*verifier);
  return PkceProof{std::move(*verifier), std::move(challenge)};
}

// Expects the port as bound: a configured port of 0 would otherwise end up in the URI.
std::string chatgpt_redirect_uri(std::uint16_t port) {
  return fmt::format("http://localhost:{}{}", port, kChatgptCallbackPath);
}

std::string chatgpt_authorize_url(std::string_view auth_url, std::string_view redirect_uri,
                                  std::string_view challenge, std::string_view state) {
  const std::array<std::pair<std::string_view, std::string_view>, 10> pairs = {{
      {"response_type", "code"},
      {"client_id", kChatgptClientId},
      {"redirect_uri", redirect_uri},
      {"scope", kChatgptScope},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
      {"state", state},
      {"id_token_add_organizations", "true"},
      {"codex_cli_simplified_flow", "true"},
      {"originator", "codex_cli_rs"},
  }};
  std::string url = chatgpt_auth_endpoint(auth_url, "/oauth/authorize");
  char separator = '?';
  for (const auto& [key, value] : pairs) {
    url += separator;
    url += percent_encode_query_part(key);
    url += '=';
    url += percent_encode_query_part(value);
    separator = '&';
  }
  return url;
}

Result<ChatgptProfile> run_chatgpt_login(db::Db& db, settings::SharedSettings& settings,
                                         const ChatgptLoginSetup& setup) {
  // Held to the end of the function, so every early return below also frees the slot.
  auto guard = PendingLoginGuard::claim();
  if (!guard) return fail(409, "a ChatGPT sign-in is already in progress");
  std::uint16_t port = 0;
  std::string auth_url;
  {
    // Both values are copied out, since a sign-in can last minutes and holding the lock that long
    // would block writers.
    std::shared_lock lock(settings.lock);
    port = settings.value.chatgpt_callback_port;
    auth_url = settings.value.chatgpt_auth_url;
  }
  // Listening starts before the browser opens, so the redirect cannot arrive too early, and the
  // bound port is needed for the redirect URI.
  const CallbackListener listener = TRY(listen_for_callback(port));
  const auto proof = make_pkce_proof();
  const auto state = random_text(kStateBytes);
  if (!proof || !state) return fail(500, "ChatGPT sign-in failed: no secure random source");
  const std::string redirect_uri = chatgpt_redirect_uri(listener.port);
  if (auto opened = setup.open_browser(
          chatgpt_authorize_url(auth_url, redirect_uri, proof->challenge, *state));
      !opened)
    return fail(
        opened.error().status,
        fmt::format("failed to open ChatGPT sign-in in your browser: {}", opened.error().message));

  const std::string code = TRY(wait_for_callback(
      listener, {*state, guard->cancelled(), deadline_after(setup.callback_limit)}));
  const ChatgptTokens tokens = TRY(exchange_code(auth_url, code, proof->verifier, redirect_uri));

  std::filesystem::path db_path;
  {
    std::shared_lock lock(settings.lock);
    db_path = settings.value.db_path;
  }
  // Saved before the live settings change: if the save fails, they keep the account they had.
  TRY(save_chatgpt_tokens(db, db_path, tokens));
  {
    std::unique_lock lock(settings.lock);
    apply_chatgpt_account(settings.value, &tokens);
  }
  // A sign-in without an id token still succeeds, with an empty profile.
  return tokens.id_token ? chatgpt_profile_claims(*tokens.id_token) : ChatgptProfile{};
}

void cancel_chatgpt_login() {
  std::optional<std::stop_source> cancel;
  {
    PendingLogin& pending = pending_login();
    std::lock_guard hold(pending.mutex);
    // Emptying the slot lets a new sign-in claim it while the cancelled one is still winding down.
    cancel.swap(pending.cancel);
  }
  // Done outside the lock, because request_stop runs the registered callbacks on this thread. With
  // no sign-in in progress nothing happens.
  if (cancel) cancel->request_stop();
}

Result<void> sign_out_of_chatgpt(db::Db& db, settings::SharedSettings& settings) {
  // The stored row goes first; if that fails, the live settings stay signed in, in step with the
  // database.
  TRY(settings::delete_setting(db, kChatgptTokensKey));
  std::unique_lock lock(settings.lock);
  apply_chatgpt_account(settings.value, nullptr);
  return {};
}

}  // namespace vorlik::services
