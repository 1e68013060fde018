#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/expected.hpp"
#include "db/db.hpp"
#include "services/chatgpt_auth.hpp"
#include "settings/app_state.hpp"
#include "settings/settings.hpp"

namespace vorlik::services {

// The sign-in service's public client identifier.
inline constexpr std::string_view kChatgptClientId = "app_Tq8RzLw2NcV5bHy1KdPs6GxJ";
inline constexpr std::string_view kChatgptScope = "openid profile email offline_access";
// A token this close to its expiry (or past it) is refreshed before a run.
inline constexpr std::int64_t kChatgptRefreshMarginMs = 60'000;

// `auth_url` without trailing "/", then `path` ("/oauth/token").
std::string chatgpt_auth_endpoint(std::string_view auth_url, std::string_view path);

struct RefreshFailure {
  std::string message;
  // A transient failure leaves the stored account alone; any other means the refresh token is
  // dead and the account must sign in again.
  bool transient = true;
};

// One refresh-token grant at the token endpoint of `auth_url`.
Expected<ChatgptTokens, RefreshFailure> refresh_chatgpt_tokens(const ChatgptTokens& tokens,
                                                               std::string_view auth_url);

bool chatgpt_tokens_due(const ChatgptTokens& tokens, std::int64_t now_ms);

// Before a run or a status check: refreshes the stored account when it is due, and leaves the
// settings holding whatever account is stored. Refreshes run one at a time in the process.
Result<void> ensure_fresh_chatgpt_tokens(db::Db& db, settings::SharedSettings& settings);

// After the backend rejected `rejected_access_token` in a running step: the tokens to go on
// with, refreshed unless another task already did. The settings' account fields are left alone.
Result<ChatgptTokens> refresh_chatgpt_tokens_after_401(
    db::Db& db, const settings::EffectiveSettings& step_settings,
    const std::optional<std::string>& run_account_id, std::string_view rejected_access_token);

}  // namespace vorlik::services
