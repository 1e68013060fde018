#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "db/db.hpp"
#include "settings/app_state.hpp"
#include "settings/settings.hpp"

namespace vorlik::services {

inline constexpr std::string_view kChatgptTokensKey = "provider.chatgptTokens";
// The token service's namespaced claim that carries the account id and the plan.
inline constexpr std::string_view kChatgptAuthClaim = "https://api.openai.com/auth";

// The connected ChatGPT account as stored (sealed) under `provider.chatgptTokens`.
struct ChatgptTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> account_id;
  // Unix epoch milliseconds.
  std::optional<std::int64_t> expires_at;

  friend bool operator==(const ChatgptTokens&, const ChatgptTokens&) = default;
};

// The record beside the exact payload it was read from, which identifies the stored version
// for the compare-and-swap writes of a refresh.
struct StoredChatgptTokens {
  std::string payload;
  ChatgptTokens tokens;
};

// The five members in order, absent ones as null.
std::string chatgpt_tokens_json(const ChatgptTokens& tokens);

// `access_token` must be a string; the others may be missing or null; unknown keys are
// ignored; a key given twice makes the record unreadable.
std::optional<ChatgptTokens> read_chatgpt_tokens(std::string_view text);

// The stored account, or none when it is absent, unreadable or cannot be opened. Never reports.
std::optional<StoredChatgptTokens> load_chatgpt_tokens(db::Db& db,
                                                       const std::filesystem::path& db_path);

// The token endpoint's reply to a code exchange or a refresh; other keys are ignored.
struct TokenResponse {
  std::string access_token;
  std::optional<std::int64_t> expires_in;  // seconds
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
};

// The reader's own wording on failure ("missing field `access_token`", …).
JsonResult<TokenResponse> read_token_response(std::string_view text);

// The record a reply makes: what the reply leaves out is kept from `previous` (the record being
// refreshed; none for a fresh sign-in). `now_ms` is the Unix epoch in milliseconds.
ChatgptTokens tokens_from_token_response(const TokenResponse& reply, const ChatgptTokens* previous,
                                         std::int64_t now_ms);

// Replace or delete the stored account only while its sealed payload is still `expected`, so a
// sign-in or sign-out that came meanwhile is never undone. True when the row changed.
Result<bool> save_chatgpt_tokens_if_unchanged(db::Db& db, const std::filesystem::path& db_path,
                                              std::string_view expected,
                                              const ChatgptTokens& tokens);
Result<bool> delete_chatgpt_tokens_if_unchanged(db::Db& db, std::string_view expected);

// Stores the account whatever was stored before (a sign-in).
Result<void> save_chatgpt_tokens(db::Db& db, const std::filesystem::path& db_path,
                                 const ChatgptTokens& tokens);

// Puts the stored account (or none) into the settings; true when one is stored.
bool reload_chatgpt_account(db::Db& db, const std::filesystem::path& db_path,
                            settings::SharedSettings& settings);

// The id in the namespaced auth claim of a token.
std::optional<std::string> chatgpt_account_id_claim(std::string_view token);

// The claims of a JSON Web Token (its second segment, URL-safe base64 without padding).
std::optional<json> jwt_claims(std::string_view token);

struct ChatgptProfile {
  std::optional<std::string> email;
  std::optional<std::string> plan;
};
ChatgptProfile chatgpt_profile_claims(std::string_view id_token);

// Sets (or, without an account, clears) the four account fields. The caller holds the settings
// write lock.
void apply_chatgpt_account(settings::EffectiveSettings& settings, const ChatgptTokens* account);

}  // namespace vorlik::services
