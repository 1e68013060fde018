/*
 * Moves ChatGPT account tokens between the token service's reply, an encrypted setting and the
 * settings in memory. A reply is parsed, merged with the previous record, written as JSON,
 * encrypted and stored under one key; loading runs the same steps backwards. Account id, email and
 * plan are read from token claims, but only the account id is stored with the tokens. The save and
 * delete functions touch the database alone, so `reload_chatgpt_account` has to follow for the
 * settings in memory to match. A refresh passes the payload it loaded as `expected`, which makes
 * its write conditional.
 */
#include "services/chatgpt_auth.hpp"

#include <limits>
#include <mutex>
#include <shared_mutex>

#include "core/json_read.hpp"
#include "services/secrets.hpp"
#include "services/secrets_encoding.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {

namespace {

// A value of the wrong type reads like a missing one here, whereas `read_optional` treats it as an
// error.
std::optional<std::string> string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Missing and null read as absent; any other type spoils the record.
template <typename T, typename Read>
bool read_optional(const json& object, std::string_view key, std::optional<T>& out, Read read) {
  // `out` is written only on success, so an absent member keeps the empty default of the record
  // being filled.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  auto value = read(*found);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

}  // namespace

std::string chatgpt_tokens_json(const ChatgptTokens& tokens) {
  // The ordered object keeps the members in the order they are added.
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
  // The chain stops at the first member of a wrong type, and the half-filled record is then thrown
  // away, so a caller gets a whole record or none.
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
  // The outer check covers a failed lookup, the inner one a setting that is not there. Both answer
  // as if no account were stored.
  if (!payload || !*payload) return std::nullopt;
  const auto plain = decrypt_secret(db_path, **payload);
  if (!plain) return std::nullopt;
  auto tokens = read_chatgpt_tokens(*plain);
  if (!tokens) return std::nullopt;
  // The payload is moved only now, after decryption has read it. It is kept in its encrypted form
  // because the conditional writes compare against exactly that text.
  return StoredChatgptTokens{std::move(**payload), std::move(*tokens)};
}

std::optional<json> jwt_claims(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view segment = token.substr(first + 1);
  // For "h.p.s" the first cut leaves "p.s" and this one leaves "p". Without a second dot the
  // search finds nothing and the rest of the token is taken. "h..s" gives an empty segment, which
  // is refused next.
  segment = segment.substr(0, segment.find('.'));
  if (segment.empty()) return std::nullopt;
  const auto bytes = base64url_decode_unpadded(segment);
  if (!bytes) return std::nullopt;
  auto claims =
      parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!claims) return std::nullopt;
  return std::move(*claims);
}

std::optional<std::string> chatgpt_account_id_claim(std::string_view token) {
  const auto claims = jwt_claims(token);
  if (!claims || !claims->is_object()) return std::nullopt;
  const auto auth = claims->find(kChatgptAuthClaim);
  if (auth == claims->end()) return std::nullopt;
  // The claim may hold something other than an object; `string_member` then answers none.
  return string_member(*auth, "chatgpt_account_id");
}

JsonResult<TokenResponse> read_token_response(std::string_view text) {
  // Unlike the stored record, a bad reply keeps its error, which `TRY` hands to the caller with
  // the reader's message.
  const json value = TRY(parse_json(text));
  auto reader = TRY(JsonRecordReader<json>::open(value, "struct TokenResponse", 4));
  TokenResponse reply;
  reply.access_token = TRY(reader.required("access_token", read_json_string));
  reply.expires_in = TRY(reader.optional("expires_in", read_json_i64));
  reply.refresh_token = TRY(reader.optional("refresh_token", read_json_string));
  reply.id_token = TRY(reader.optional("id_token", read_json_string));
  TRY(reader.finish());
  return reply;
}

ChatgptTokens tokens_from_token_response(const TokenResponse& reply, const ChatgptTokens* previous,
                                         std::int64_t now_ms) {
  ChatgptTokens tokens;
  tokens.access_token = reply.access_token;
  std::int64_t product = 0;
  std::int64_t expires_at = 0;
  if (reply.expires_in) {
    // The product saturates; only the sum may overflow.
    if (__builtin_mul_overflow(*reply.expires_in, std::int64_t{1000}, &product))
      product = *reply.expires_in < 0 ? std::numeric_limits<std::int64_t>::min()
                                      : std::numeric_limits<std::int64_t>::max();
    if (!__builtin_add_overflow(now_ms, product, &expires_at)) tokens.expires_at = expires_at;
  }
  // Reached when the reply gave no lifetime or the sum overflowed. "exp" is an absolute time in
  // seconds, so `now_ms` is not added: 1700000000 becomes 1700000000000. If this fails too, the
  // expiry stays unset and is not taken from `previous`, whose value belongs to the old access
  // token.
  if (!tokens.expires_at) {
    const auto claims = jwt_claims(reply.access_token);
    if (claims && claims->is_object())
      if (const auto exp = claims->find("exp"); exp != claims->end() && exp->is_number_integer())
        if (const auto seconds = read_json_i64(*exp))
          if (!__builtin_mul_overflow(*seconds, std::int64_t{1000}, &product))
            tokens.expires_at = product;
  }
  // A reply may omit the refresh token; dropping the old one then would leave nothing to refresh
  // with next time.
  tokens.refresh_token = reply.refresh_token ? reply.refresh_token
                         : previous          ? previous->refresh_token
                                             : std::nullopt;
  tokens.id_token = reply.id_token ? reply.id_token : previous ? previous->id_token : std::nullopt;
  // The order matters: the id token's claim wins, then the access token's, then the previous id.
  // The id token may itself have been carried over from `previous` just above.
  if (tokens.id_token) tokens.account_id = chatgpt_account_id_claim(*tokens.id_token);
  if (!tokens.account_id) tokens.account_id = chatgpt_account_id_claim(tokens.access_token);
  if (!tokens.account_id && previous) tokens.account_id = previous->account_id;
  return tokens;
}

Result<bool> save_chatgpt_tokens_if_unchanged(db::Db& db, const std::filesystem::path& db_path,
                                              std::string_view expected,
                                              const ChatgptTokens& tokens) {
  // `expected` is the encrypted payload from loading, not the token JSON. The comparison is left
  // to the settings call, so no separate read here can go stale before the write. A false result
  // means the stored value no longer matched, which is not an error.
  const std::string payload = TRY(encrypt_secret(db_path, chatgpt_tokens_json(tokens)));
  return settings::replace_setting_if(db, kChatgptTokensKey, json(expected), json(payload));
}

Result<bool> delete_chatgpt_tokens_if_unchanged(db::Db& db, std::string_view expected) {
  return settings::delete_setting_if(db, kChatgptTokensKey, json(expected));
}

Result<void> save_chatgpt_tokens(db::Db& db, const std::filesystem::path& db_path,
                                 const ChatgptTokens& tokens) {
  const std::string payload = TRY(encrypt_secret(db_path, chatgpt_tokens_json(tokens)));
  return settings::upsert_setting(db, kChatgptTokensKey, json(payload));
}

bool reload_chatgpt_account(db::Db& db, const std::filesystem::path& db_path,
                            settings::SharedSettings& settings) {
  // Loading reads the database and decrypts, so it is done before the lock is taken and other
  // users of the settings wait only for the assignment. A record that cannot be read clears the
  // account just like a missing one.
  const auto stored = load_chatgpt_tokens(db, db_path);
  std::unique_lock lock(settings.lock);
  apply_chatgpt_account(settings.value, stored ? &stored->tokens : nullptr);
  return stored.has_value();
}

ChatgptProfile chatgpt_profile_claims(std::string_view id_token) {
  ChatgptProfile profile;
  const auto claims = jwt_claims(id_token);
  // Unreadable claims give an empty profile, not an error, so an account still works without email
  // or plan.
  if (!claims || !claims->is_object()) return profile;
  profile.email = string_member(*claims, "email");
  if (const auto auth = claims->find(kChatgptAuthClaim); auth != claims->end())
    profile.plan = string_member(*auth, "chatgpt_plan_type");
  return profile;
}

void apply_chatgpt_account(settings::EffectiveSettings& settings, const ChatgptTokens* account) {
  // The access token takes the place of the provider's API key, so signing out has to clear it
  // along with the three account fields.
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
  // Email and plan are assigned even when absent, so details of an account connected earlier do
  // not linger beside the new token.
  settings.chatgpt_email = profile.email;
  settings.chatgpt_plan = profile.plan;
}

}  // namespace vorlik::services
