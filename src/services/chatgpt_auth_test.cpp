/*
 * Checks the stored ChatGPT account from three sides: its JSON record, the sealed settings row
 * that holds the record, and the claims inside its id token. The middle test joins them: a record
 * is serialized, encrypted, stored, loaded and applied to in-memory settings, where email and plan
 * come from the token and not from the record. The same database path goes to sealing and to
 * loading, and each later step rests on the row written before it.
 */
#include "services/chatgpt_auth.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "services/secrets.hpp"
#include "services/secrets_encoding.hpp"
#include "settings/settings_store.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

using records::ProviderKind;

using vorlik::testing::ScratchDir;

// A token whose claims segment is `claims` in URL-safe base64 without padding.
std::string jwt(const std::string& claims) {
  return "eyJhbGciOiJub25lIn0." +
         base64url_encode_unpadded(reinterpret_cast<const std::uint8_t*>(claims.data()),
                                   claims.size()) +
         ".sig";
}

TEST(ChatgptTokens, RecordReadsStrictly) {
  const ChatgptTokens minimal{.access_token = "at"};
  // Unset fields are written as null and not left out, so even the smallest record shows its five
  // keys.
  EXPECT_EQ(
      chatgpt_tokens_json(minimal),
      R"({"access_token":"at","refresh_token":null,"id_token":null,"account_id":null,"expires_at":null})");
  EXPECT_EQ(read_chatgpt_tokens(chatgpt_tokens_json(minimal)), minimal);
  // Unknown keys are ignored, and an optional field that is missing reads as unset.
  EXPECT_EQ(read_chatgpt_tokens(R"({"access_token":"at","extra":1,"expires_at":17})"),
            (ChatgptTokens{.access_token = "at", .expires_at = 17}));
  // A repeated key is refused outright, not settled by taking the last value; an optional field of
  // the wrong type spoils the record as well.
  for (const char* bad : {R"({"refresh_token":"r"})", R"({"access_token":5})",
                          R"({"access_token":"a","access_token":"b"})",
                          R"({"access_token":"a","expires_at":"soon"})", "[]", "not json"})
    EXPECT_EQ(read_chatgpt_tokens(bad), std::nullopt) << bad;
}

TEST(ChatgptTokens, LoadsTheSealedAccountAndAppliesItsClaims) {
  ScratchDir dir;
  const auto db_path = dir / "vorlik.db";
  auto db = db::open_memory_database().value();
  settings::EffectiveSettings settings;
  // With no row stored the answer is "no account", not an error.
  EXPECT_EQ(load_chatgpt_tokens(*db, db_path), std::nullopt);

  const ChatgptTokens tokens{
      .access_token = "at",
      .id_token = jwt(R"({"email":"ann@example.com","https://api.openai.com/auth":)"
                      R"({"chatgpt_plan_type":"plus"}})"),
      .account_id = "acct"};
  const std::string payload = encrypt_secret(db_path, chatgpt_tokens_json(tokens)).value();
  ASSERT_TRUE(settings::upsert_setting(*db, kChatgptTokensKey, payload));
  const auto stored = load_chatgpt_tokens(*db, db_path);
  ASSERT_TRUE(stored);
  // The sealed text comes back exactly as stored, next to the decrypted tokens.
  EXPECT_EQ(stored->payload, payload);
  EXPECT_EQ(stored->tokens, tokens);

  apply_chatgpt_account(settings, &stored->tokens);
  EXPECT_EQ(settings.providers[ProviderKind::chatgpt].api_key, "at");
  EXPECT_EQ(settings.chatgpt_account_id, "acct");
  EXPECT_EQ(settings.chatgpt_email, "ann@example.com");
  EXPECT_EQ(settings.chatgpt_plan, "plus");
  // A null account clears what the earlier call set, which is how sign-out uses it.
  apply_chatgpt_account(settings, nullptr);
  EXPECT_EQ(settings.providers[ProviderKind::chatgpt].api_key, std::nullopt);
  EXPECT_EQ(settings.chatgpt_email, std::nullopt);

  // A sealed text that is not the record counts as no account.
  ASSERT_TRUE(
      settings::upsert_setting(*db, kChatgptTokensKey, encrypt_secret(db_path, "{}").value()));
  EXPECT_EQ(load_chatgpt_tokens(*db, db_path), std::nullopt);
}

TEST(ChatgptTokens, ClaimsAreReadIndependentlyAndOnlyFromUnpaddedTokens) {
  EXPECT_EQ(chatgpt_profile_claims(jwt(R"({"email":"a@b.c"})")).email, "a@b.c");
  // A missing plan does not cost the caller the email.
  EXPECT_EQ(chatgpt_profile_claims(jwt(R"({"email":"a@b.c"})")).plan, std::nullopt);
  EXPECT_EQ(chatgpt_profile_claims(jwt(R"({"https://api.openai.com/auth":)"
                                       R"({"chatgpt_plan_type":"pro"}})"))
                .plan,
            "pro");
  EXPECT_FALSE(jwt_claims("eyJhIjoxfQ==.x"));  // {"a":1} padded
  EXPECT_FALSE(jwt_claims("eyJhIjoxfQ==").has_value());
  // The 7 bytes of {"a":1} take 10 characters unpadded and 12 with "==". No signature segment is
  // needed for the claims to be read.
  EXPECT_EQ(jwt_claims("h.eyJhIjoxfQ").value(), json({{"a", 1}}));
  EXPECT_FALSE(jwt_claims("h."));
}

}  // namespace
}  // namespace vorlik::services
