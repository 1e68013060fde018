#include "services/chatgpt_auth.hpp"

#include "core/json_read.hpp"
#include "services/secrets.hpp"
#include "services/secrets_encoding.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {

namespace {

std::optional<std::string> string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Missing and null read as absent; any other type spoils the record.
template <typename T, typename Read>
bool read_optional(const json& object, std::string_view key, std::optional<T>& out, Read read) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  auto value = read(*found);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

}  // namespace

std::string chatgpt_tokens_json(const ChatgptTokens& tokens) {
  ordered_json out = ordered_json::object();
  out["access_token"] = tokens.access_token;
  out["refresh_token"] = json_or_null(tokens.refresh_token);
  out["id_token"] = json_or_null(tokens.id_token);
  out["account_id"] = json_or_null(tokens.account_id);
  out["expires_at"] = json_or_null(tokens.expires_at);
  return to_json_text(out);
}

std::optional<ChatgptTokens> read_chatgpt_tokens(std::string_view text) {
  const auto value = parse_json_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  ChatgptTokens tokens;
  auto access = string_member(*value, "access_token");
  if (!access) return std::nullopt;
  tokens.access_token = std::move(*access);
  const bool ok = read_optional(*value, "refresh_token", tokens.refresh_token, read_json_string) &&
                  read_optional(*value, "id_token", tokens.id_token, read_json_string) &&
                  read_optional(*value, "account_id", tokens.account_id, read_json_string) &&
                  read_optional(*value, "expires_at", tokens.expires_at, read_json_i64);
  if (!ok) return std::nullopt;
  return tokens;
}

std::optional<StoredChatgptTokens> load_chatgpt_tokens(db::Db& db,
                                                       const std::filesystem::path& db_path) {
  auto payload = settings::get_setting_string(db, kChatgptTokensKey);
  if (!payload || !*payload) return std::nullopt;
  const auto plain = decrypt_secret(db_path, **payload);
  if (!plain) return std::nullopt;
  auto tokens = read_chatgpt_tokens(*plain);
  if (!tokens) return std::nullopt;
  return StoredChatgptTokens{std::move(**payload), std::move(*tokens)};
}

std::optional<json> jwt_claims(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view segment = token.substr(first + 1);
  segment = segment.substr(0, segment.find('.'));
  if (segment.empty()) return std::nullopt;
  const auto bytes = base64url_decode_unpadded(segment);
  if (!bytes) return std::nullopt;
  auto claims =
      parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!claims) return std::nullopt;
  return std::move(*claims);
}

ChatgptProfile chatgpt_profile_claims(std::string_view id_token) {
  ChatgptProfile profile;
  const auto claims = jwt_claims(id_token);
  if (!claims || !claims->is_object()) return profile;
  profile.email = string_member(*claims, "email");
  if (const auto auth = claims->find(kChatgptAuthClaim); auth != claims->end())
    profile.plan = string_member(*auth, "chatgpt_plan_type");
  return profile;
}

void apply_chatgpt_account(settings::EffectiveSettings& settings, const ChatgptTokens* account) {
  std::optional<std::string>& access_token =
      settings.providers[records::ProviderKind::chatgpt].api_key;
  if (account == nullptr) {
    access_token.reset();
    settings.chatgpt_account_id.reset();
    settings.chatgpt_email.reset();
    settings.chatgpt_plan.reset();
    return;
  }
  const ChatgptProfile profile =
      account->id_token ? chatgpt_profile_claims(*account->id_token) : ChatgptProfile{};
  access_token = account->access_token;
  settings.chatgpt_account_id = account->account_id;
  settings.chatgpt_email = profile.email;
  settings.chatgpt_plan = profile.plan;
}

}  // namespace vorlik::services
