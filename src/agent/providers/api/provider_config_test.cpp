#include "agent/providers/api/provider_config.hpp"

#include <gtest/gtest.h>

namespace vorlik::agent {
namespace {

using records::ProviderKind;

settings::EffectiveSettings settings_with(ProviderKind kind, std::string base_url,
                                          std::optional<std::string> key) {
  settings::EffectiveSettings settings;
  settings.providers[kind] = {
      .base_url = std::move(base_url), .api_key = std::move(key), .model = "some-model"};
  return settings;
}

TEST(ProviderConfig, CarriesTheProvidersFixedFactsAndTheSettingsValues) {
  const auto openrouter = provider_config(
      ProviderKind::openrouter, settings_with(ProviderKind::openrouter, "https://or/api/v1", "k"));
  ASSERT_TRUE(openrouter);
  EXPECT_EQ(openrouter->base_url, "https://or/api/v1");
  EXPECT_EQ(openrouter->api_key, "k");
  EXPECT_EQ(openrouter->model, "some-model");
  EXPECT_EQ(openrouter->display_name, "OpenRouter");
  EXPECT_EQ(openrouter->wire, records::WireProtocol::openai_chat);
  EXPECT_EQ(openrouter->extra_headers, (std::vector<HttpHeader>{{"X-Title", "Vorlik"}}));

  const auto chatgpt = provider_config(ProviderKind::chatgpt,
                                       settings_with(ProviderKind::chatgpt, "https://c", "tok"));
  ASSERT_TRUE(chatgpt);
  EXPECT_EQ(chatgpt->model, "gpt-5.6-sol");
  EXPECT_EQ(chatgpt->setup_hint, "Sign in with your ChatGPT account in Settings → Providers.");
  EXPECT_TRUE(chatgpt->extra_headers.empty());

  EXPECT_FALSE(provider_config(ProviderKind::codex, {}));
  EXPECT_FALSE(provider_config(ProviderKind::claude, {}));
}

TEST(ProviderConfig, AzureSendsItsKeyAsAHeaderOnlyWhenOneIsSet) {
  const auto keyed = provider_config(
      ProviderKind::azure, settings_with(ProviderKind::azure, "https://r.example.com/", "az"));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->base_url, "https://r.example.com/openai/v1");
  EXPECT_EQ(keyed->extra_headers, (std::vector<HttpHeader>{{"api-key", "az"}}));

  const auto keyless = provider_config(
      ProviderKind::azure, settings_with(ProviderKind::azure, "https://r.example.com", {}));
  ASSERT_TRUE(keyless);
  EXPECT_FALSE(keyless->api_key);
  EXPECT_TRUE(keyless->extra_headers.empty());
}

TEST(ProviderConfig, AnthropicAddressesLoseOneApiSuffix) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  https://a.example.com/v1/messages/ ", "https://a.example.com"},
      {"https://a.example.com/v1", "https://a.example.com"},
      {"https://a.example.com/v1/v1", "https://a.example.com/v1"},
      {"https://a.example.com//", "https://a.example.com"},
      {"/", ""},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(normalize_anthropic_base_url(given), expected) << given;
  const auto config = provider_config(
      ProviderKind::anthropic,
      settings_with(ProviderKind::anthropic, "https://a.example.com/v1/messages", "k"));
  EXPECT_EQ(config->base_url, "https://a.example.com");
}

TEST(ProviderConfig, AzureAddressesBecomeTheOpenAiV1Root) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"///", ""},
      {"https://r.example.com/", "https://r.example.com/openai/v1"},
      {" https://r.example.com/openai/deployments/x/chat/completions?api-version=1 ",
       "https://r.example.com/openai/v1"},
      {"https://r.example.com/openai/v1/", "https://r.example.com/openai/v1"},
      {"https://r.example.com/openai/v1/more", "https://r.example.com/openai/v1"},
      {"https://r.example.com?next=/openai/v1", "https://r.example.com/openai/v1"},
      {"https://r.example.com#frag", "https://r.example.com/openai/v1"},
      {"https://r.example.com/openai", "https://r.example.com/openai/openai/v1"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(normalize_openai_base_url(given), expected) << given;
}

TEST(ProviderConfig, JoiningDropsEveryTrailingSlashOfTheBase) {
  EXPECT_EQ(join_base_url("http://h/v1//", "/chat/completions"), "http://h/v1/chat/completions");
  EXPECT_EQ(join_base_url("http://h", "/models"), "http://h/models");
}

}  // namespace
}  // namespace vorlik::agent
