/*
 * Renews the stored ChatGPT tokens with a refresh-token grant and settles what happens when the
 * account changes meanwhile. Both entry points hold refresh_lock, load the stored record, ask the
 * token endpoint, and then write or delete only if the record still has the payload they loaded.
 * ensure_fresh_chatgpt_tokens works before a run and brings the settings in line with the store;
 * refresh_chatgpt_tokens_after_401 works inside a run and only returns tokens. A transient failure
 * becomes 502 and keeps the record, while a final one leads to the conditional delete.
 */
#include "services/chatgpt_refresh.hpp"

#include <fmt/core.h>

#include <array>
#include <mutex>
#include <shared_mutex>

#include "core/json_read.hpp"
#include "core/time.hpp"
#include "services/chatgpt_token_endpoint.hpp"

namespace vorlik::services {

namespace {

constexpr std::string_view kSessionExpired = "ChatGPT session expired — sign in again in Settings";
constexpr std::string_view kChangedBeforeRun =
    "ChatGPT account changed while refreshing; retry the run";
constexpr std::string_view kChangedWhileRefreshing =
    "ChatGPT account changed while refreshing; start a new run";
constexpr std::string_view kChangedDuringRun =
    "ChatGPT account changed during the run; start a new run";

constexpr std::array<std::string_view, 4> kDeadTokenCodes = {
    "invalid_grant", "refresh_token_reused", "refresh_token_expired", "refresh_token_invalidated"};

// One refresh at a time in the whole process, held across the read, the request and the write;
// the sign-in and the sign-out never take it (their writes win through the compare-and-swap).
std::mutex& refresh_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string> text_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The error code decides whether the failure is final, not the HTTP status: a 401 with
// "unauthorized" stays transient, a 400 with "invalid_grant" does not. A body that is no JSON has
// no code and is transient too. The description is preferred as the message, but an empty one
// falls to the "HTTP 400: ..." form, not to the code.
RefreshFailure rejected_refresh(std::uint16_t status, const std::string& body) {
  const json reply = parse_json(body).value_or(json());
  const auto error = text_member(reply, "error");
  const auto description = text_member(reply, "error_description");
  const std::optional<std::string>& chosen = description ? description : error;
  RefreshFailure failure;
  failure.message = chosen && !chosen->empty() ? *chosen : fmt::format("HTTP {}: {}", status, body);
  failure.transient = !error || std::ranges::find(kDeadTokenCodes, *error) == kDeadTokenCodes.end();
  return failure;
}

std::string refresh_request_body(std::string_view refresh_token) {
  // The keys in sorted order, as the service's own clients send them.
  ordered_json body = ordered_json::object();
  body["client_id"] = kChatgptClientId;
  body["grant_type"] = "refresh_token";
  body["refresh_token"] = refresh_token;
  body["scope"] = kChatgptScope;
  return to_json_text(body);
}

}  // namespace

std::string chatgpt_auth_endpoint(std::string_view auth_url, std::string_view path) {
  while (auth_url.ends_with('/')) auth_url.remove_suffix(1);
  return std::string(auth_url) + std::string(path);
}

Expected<ChatgptTokens, RefreshFailure> refresh_chatgpt_tokens(const ChatgptTokens& tokens,
                                                               std::string_view auth_url) {
  // Not transient, so both callers go on to delete a record that has no refresh token.
  if (!tokens.refresh_token)
    return std::unexpected(
        RefreshFailure{"No ChatGPT refresh token stored — sign in again", false});
  auto reply =
      post_to_token_endpoint(chatgpt_auth_endpoint(auth_url, "/oauth/token"), "application/json",
                             refresh_request_body(*tokens.refresh_token));
  // No usable answer says nothing about the refresh token, so the failure is transient whatever
  // the stage.
  if (!reply) {
    const TokenEndpointFailure& failure = reply.error();
    return std::unexpected(
        RefreshFailure{failure.stage == TokenEndpointFailure::Stage::send
                           ? fmt::format("ChatGPT token refresh failed: {}", failure.message)
                           : failure.message,
                       true});
  }
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(rejected_refresh(reply->status, reply->body));
  const auto parsed = read_token_response(reply->body);
  if (!parsed)
    return std::unexpected(
        RefreshFailure{fmt::format("ChatGPT token refresh returned invalid JSON: {}",
                                   json_error_text(parsed.error())),
                       true});
  // The old tokens go along so that what the reply leaves out, such as a new refresh token,
  // carries over.
  return tokens_from_token_response(*parsed, &tokens, now_millis());
}

// Tokens without an expiry are never due. With `now_ms` at 1,000,000, an expiry of 1,060,000 is
// due and 1,060,001 is not.
bool chatgpt_tokens_due(const ChatgptTokens& tokens, std::int64_t now_ms) {
  if (!tokens.expires_at) return false;
  std::int64_t left = 0;
  // If the difference doesn't fit in 64 bits, the two times are so far apart that their order
  // alone decides.
  if (__builtin_sub_overflow(*tokens.expires_at, now_ms, &left)) return *tokens.expires_at < now_ms;
  return left <= kChatgptRefreshMarginMs;
}

Result<void> ensure_fresh_chatgpt_tokens(db::Db& db, settings::SharedSettings& settings) {
  std::lock_guard refreshing(refresh_lock());
  std::filesystem::path db_path;
  std::string auth_url;
  {
    // The settings lock is held just for the copies, so readers of the settings don't wait for the
    // network request.
    std::shared_lock lock(settings.lock);
    db_path = settings.value.db_path;
    auth_url = settings.value.chatgpt_auth_url;
  }
  const auto stored = load_chatgpt_tokens(db, db_path);
  {
    // Done before the due check, so the settings match the store even when no refresh follows.
    std::unique_lock lock(settings.lock);
    apply_chatgpt_account(settings.value, stored ? &stored->tokens : nullptr);
  }
  if (!stored || !chatgpt_tokens_due(stored->tokens, now_millis())) return {};

  auto refreshed = refresh_chatgpt_tokens(stored->tokens, auth_url);
  if (refreshed) {
    // Whether the swap took place is not looked at: the reload picks up whichever record is stored
    // now, ours or that of a newer sign-in. If there is none, the account was signed out
    // meanwhile.
    TRY(save_chatgpt_tokens_if_unchanged(db, db_path, stored->payload, *refreshed));
    if (reload_chatgpt_account(db, db_path, settings)) return {};
    return fail(409, std::string(kChangedBeforeRun));
  }
  if (refreshed.error().transient) return fail(502, std::move(refreshed.error().message));
  // True only if this call removed the record it had loaded. A newer sign-in survives and the
  // reload below accepts it; if the record was gone or replaced and none can be loaded, the answer
  // is 409 instead of 401.
  const bool deleted = TRY(delete_chatgpt_tokens_if_unchanged(db, stored->payload));
  if (reload_chatgpt_account(db, db_path, settings)) return {};
  if (deleted) return fail(401, std::string(kSessionExpired));
  return fail(409, std::string(kChangedBeforeRun));
}

Result<ChatgptTokens> refresh_chatgpt_tokens_after_401(
    db::Db& db, const settings::EffectiveSettings& step_settings,
    const std::optional<std::string>& run_account_id, std::string_view rejected_access_token) {
  std::lock_guard refreshing(refresh_lock());
  const auto stored = load_chatgpt_tokens(db, step_settings.db_path);
  if (!stored) return fail(401, std::string(kSessionExpired));
  // Checked before the token, so a run is never handed the tokens of a different account, however
  // fresh.
  if (stored->tokens.account_id != run_account_id) return fail(409, std::string(kChangedDuringRun));
  // A stored token other than the rejected one means the record was already renewed, so no request
  // is needed.
  if (stored->tokens.access_token != rejected_access_token) return stored->tokens;

  auto refreshed = refresh_chatgpt_tokens(stored->tokens, step_settings.chatgpt_auth_url);
  if (!refreshed) {
    if (refreshed.error().transient) return fail(502, std::move(refreshed.error().message));
    TRY(delete_chatgpt_tokens_if_unchanged(db, stored->payload));
    return fail(401, std::string(kSessionExpired));
  }
  const bool saved =
      TRY(save_chatgpt_tokens_if_unchanged(db, step_settings.db_path, stored->payload, *refreshed));
  if (saved) return std::move(*refreshed);
  // The swap lost to another write. The record stored now will do only if it belongs to the run's
  // account and has a token other than the rejected one.
  const auto now_stored = load_chatgpt_tokens(db, step_settings.db_path);
  if (!now_stored) return fail(409, std::string(kChangedWhileRefreshing));
  if (now_stored->tokens.account_id != run_account_id ||
      now_stored->tokens.access_token == rejected_access_token)
    return fail(409, std::string(kChangedDuringRun));
  return now_stored->tokens;
}

}  // namespace vorlik::services
