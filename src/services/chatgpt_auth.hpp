#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "db/db.hpp"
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
