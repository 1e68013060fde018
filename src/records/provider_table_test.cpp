/*
 * Pins the provider table to literal expectations, so a change to its contents has to be made here
 * too. One test compares the settings rows with a hand-written list, position by position. The
 * other walks the providers and checks how the wire, the command-line program, the default address
 * and the set-up texts depend on each other.
 */
#include "records/provider_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::records {
namespace {

// In this list each key is "provider." followed by the setting's name, as in "provider.grokApiKey"
// and "grokApiKey". A kind may own more than one row: anthropic and azure have both a key and a
// base URL.
TEST(ProviderTable, StoredSettingsKeepTheirFixedOrderAndNames) {
  struct Expected {
    std::string_view key;
    ProviderKind kind;
    ProviderField field;
    std::string_view name;
  };
  const Expected expected[] = {
      {"provider.claudeBinPath", ProviderKind::claude, ProviderField::cli_path, "claudeBinPath"},
      {"provider.codexBinPath", ProviderKind::codex, ProviderField::cli_path, "codexBinPath"},
      {"provider.ollamaApiKey", ProviderKind::ollama, ProviderField::api_key, "ollamaApiKey"},
      {"provider.openrouterApiKey", ProviderKind::openrouter, ProviderField::api_key,
       "openrouterApiKey"},
      {"provider.huggingfaceApiKey", ProviderKind::huggingface, ProviderField::api_key,
       "huggingfaceApiKey"},
      {"provider.cerebrasApiKey", ProviderKind::cerebras, ProviderField::api_key, "cerebrasApiKey"},
      {"provider.anthropicApiKey", ProviderKind::anthropic, ProviderField::api_key,
       "anthropicApiKey"},
      {"provider.anthropicBaseUrl", ProviderKind::anthropic, ProviderField::base_url,
       "anthropicBaseUrl"},
      {"provider.openaiApiKey", ProviderKind::openai, ProviderField::api_key, "openaiApiKey"},
      {"provider.azureApiKey", ProviderKind::azure, ProviderField::api_key, "azureApiKey"},
      {"provider.azureBaseUrl", ProviderKind::azure, ProviderField::base_url, "azureBaseUrl"},
      {"provider.grokApiKey", ProviderKind::grok, ProviderField::api_key, "grokApiKey"},
  };
  // Fatal on purpose: the loop indexes `expected` by the table's size, so a longer table would
  // otherwise read past the end of the array.
  ASSERT_EQ(kProviderSettings.size(), std::size(expected));
  for (std::size_t i = 0; i < kProviderSettings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kProviderSettings[i].key, expected[i].key);
    EXPECT_EQ(kProviderSettings[i].kind, expected[i].kind);
    EXPECT_EQ(kProviderSettings[i].field, expected[i].field);
    EXPECT_EQ(kProviderSettings[i].name(), expected[i].name);
  }
}

TEST(ProviderTable, OnlyTheApiProvidersSpeakAWireAndTellHowToSetThemUp) {
  std::vector<std::string_view> without_wire;
  for (const auto& provider : kProviders) {
    SCOPED_TRACE(std::string(provider.name));
    EXPECT_FALSE(provider.display_name.empty());
    EXPECT_FALSE(provider.setup_hint.empty());
    EXPECT_FALSE(provider.default_model.empty());
    // Names are gathered in the order of `kProviders`, so the comparison after the loop fixes the
    // relative order of the two as well as their identity.
    if (!provider.wire) without_wire.push_back(provider.name);
    // A provider that is reached over HTTP has an address unless the user must enter one.
    if (provider.wire && provider.kind != ProviderKind::azure) {
      EXPECT_TRUE(provider.default_base_url.starts_with("https://"));
    }
    // Exactly one of the two holds for a provider: it has a wire, or it names a program to run.
    // Having both or neither fails.
    EXPECT_EQ(provider.wire.has_value(), provider.cli.program.empty());
  }
  EXPECT_EQ(without_wire, (std::vector<std::string_view>{"codex", "claude"}));
  EXPECT_EQ(provider_descriptor(ProviderKind::azure).default_base_url, "");
}

}  // namespace
}  // namespace vorlik::records
