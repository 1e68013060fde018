#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlik::records {

// The model providers, in declaration order (the order their names are listed in errors).
enum class ProviderKind {
  ollama,
  codex,
  chatgpt,
  claude,
  openrouter,
  huggingface,
  cerebras,
  anthropic,
  openai,
  azure,
  grok,
};

inline constexpr std::size_t kProviderCount = 11;
static_assert(static_cast<std::size_t>(ProviderKind::grok) + 1 == kProviderCount,
              "kProviderCount counts every kind; a new kind comes last");

constexpr std::size_t provider_index(ProviderKind kind) {
  return static_cast<std::size_t>(kind);
}

// The protocol an API provider's model call speaks; the command-line agents speak none.
enum class WireProtocol : std::uint8_t {
  openai_chat = 0,
  ollama_chat = 1,
  anthropic_messages = 2,
  chatgpt_responses = 3,
};

// The effective value a stored provider setting backs.
enum class ProviderField { cli_path, api_key, base_url };

// One user-editable provider setting. `index` is its place in the fixed order every pass over
// the stored settings walks (and the configuration view lists them in).
struct ProviderSettingKey {
  std::size_t index = 0;
  std::string_view key;  // empty: an unused slot
  ProviderField field = ProviderField::api_key;
};

// Where a command-line agent is looked for at start-up. A fallback beginning "~/" lies in the
// home folder.
struct CliLookup {
  std::string_view program;  // empty: not a command-line agent
  std::string_view variable;
  std::string_view fallback;
};

// How the address a provider's settings hold becomes the root its wire appends paths to.
enum class BaseUrlForm {
  as_given,
  // A user-entered Anthropic address: without "/v1/messages" or "/v1" and trailing slashes.
  anthropic_root,
  // A user-entered Azure OpenAI address: the resource's "/openai/v1" root.
  openai_v1,
};

// Which lookup prices an API provider's steps.
enum class PriceSource {
  none,
  ollama_cloud,
  // The OpenAI table at standard prices, for the ChatGPT account.
  openai_standard,
  // Dated snapshot ids priced as their model, for the OpenAI API and Azure OpenAI.
  openai_api,
  openrouter_catalogue,
  huggingface_catalogue,
  cerebras,
  anthropic,
  xai,
};

struct FixedHeader {
  std::string_view name;  // empty: none
  std::string_view value;
};

// Everything fixed about one provider. Empty texts mean the provider has no such value.
struct ProviderDescriptor {
  ProviderKind kind;
  std::string_view name;  // the wire name, compared exactly
  std::string_view display_name;
  std::optional<WireProtocol> wire;
  std::array<ProviderSettingKey, 2> settings;
  std::string_view default_base_url;
  std::string_view setup_hint;
  std::string_view default_model;
  // Start-up sources that replace the defaults, the first variable that is set winning.
  std::string_view model_variable;
  std::array<std::string_view, 2> key_variables;
  CliLookup cli;
  BaseUrlForm base_url_form = BaseUrlForm::as_given;
  // Sent with every model call of the provider.
  FixedHeader extra_header;
  // A header that carries the API key itself, beside the bearer, when a key is set.
  std::string_view key_header;
  // The model every step uses whatever the settings say.
  std::string_view fixed_model;
  PriceSource price = PriceSource::none;
};

// Adding a provider means adding its kind above and its descriptor here, nothing else.
inline constexpr std::array<ProviderDescriptor, kProviderCount> kProviders = {{
    {.kind = ProviderKind::ollama,
     .name = "ollama",
     .display_name = "Ollama Cloud",
     .wire = WireProtocol::ollama_chat,
     .settings = {{{2, "provider.ollamaApiKey", ProviderField::api_key}}},
     .default_base_url = "https://ollama.com",
     .setup_hint =
         "Add your Ollama Cloud API key in Settings (get one at https://ollama.com/settings/keys).",
     .default_model = "qwen3.5:397b-cloud",
     .model_variable = "VORLIK_OLLAMA_MODEL",
     .key_variables = {"VORLIK_OLLAMA_API_KEY", "OLLAMA_API_KEY"},
     .price = PriceSource::ollama_cloud},
    {.kind = ProviderKind::codex,
     .name = "codex",
     .display_name = "Codex",
     .settings = {{{1, "provider.codexBinPath", ProviderField::cli_path}}},
     .setup_hint =
         "Sign in with `codex login`, or set the Codex CLI path in Settings if it isn't found.",
     .default_model = "gpt-5.6-sol",
     .model_variable = "VORLIK_CODEX_MODEL",
     .cli = {"codex", "VORLIK_CODEX_BIN", "codex"}},
    {.kind = ProviderKind::chatgpt,
     .name = "chatgpt",
     .display_name = "ChatGPT",
     .wire = WireProtocol::chatgpt_responses,
     .default_base_url = "https://chatgpt.com/backend-api/codex",
     .setup_hint = "Sign in with your ChatGPT account in Settings → Providers.",
     .default_model = "gpt-5.6-sol",
     .fixed_model = "gpt-5.6-sol",
     .price = PriceSource::openai_standard},
    {.kind = ProviderKind::claude,
     .name = "claude",
     .display_name = "Claude Code",
     .settings = {{{0, "provider.claudeBinPath", ProviderField::cli_path}}},
     .setup_hint = "Install Claude Code (npm install -g @anthropic-ai/claude-code) and run "
                   "`claude login`, or set the CLI path in Settings.",
     .default_model = "claude-opus-4-8",
     .model_variable = "VORLIK_CLAUDE_MODEL",
     .cli = {"claude", "VORLIK_CLAUDE_BIN", "~/.local/bin/claude"}},
    {.kind = ProviderKind::openrouter,
     .name = "openrouter",
     .display_name = "OpenRouter",
     .wire = WireProtocol::openai_chat,
     .settings = {{{3, "provider.openrouterApiKey", ProviderField::api_key}}},
     .default_base_url = "https://openrouter.ai/api/v1",
     .setup_hint =
         "Add your OpenRouter API key in Settings (get one at https://openrouter.ai/keys).",
     .default_model = "qwen/qwen3-coder",
     .model_variable = "VORLIK_OPENROUTER_MODEL",
     .key_variables = {"VORLIK_OPENROUTER_API_KEY", "OPENROUTER_API_KEY"},
     .extra_header = {"X-Title", "Vorlik"},
     .price = PriceSource::openrouter_catalogue},
    {.kind = ProviderKind::huggingface,
     .name = "huggingface",
     .display_name = "Hugging Face",
     .wire = WireProtocol::openai_chat,
     .settings = {{{4, "provider.huggingfaceApiKey", ProviderField::api_key}}},
     .default_base_url = "https://router.huggingface.co/v1",
     .setup_hint = "Add your Hugging Face access token in Settings (create one at "
                   "https://huggingface.co/settings/tokens).",
     .default_model = "Qwen/Qwen3-Coder-480B-A35B-Instruct",
     .model_variable = "VORLIK_HF_MODEL",
     .key_variables = {"VORLIK_HF_TOKEN", "HF_TOKEN"},
     .price = PriceSource::huggingface_catalogue},
    {.kind = ProviderKind::cerebras,
     .name = "cerebras",
     .display_name = "Cerebras",
     .wire = WireProtocol::openai_chat,
     .settings = {{{5, "provider.cerebrasApiKey", ProviderField::api_key}}},
     .default_base_url = "https://api.cerebras.ai/v1",
     .setup_hint = "Add your Cerebras API key in Settings (get one at https://cloud.cerebras.ai).",
     .default_model = "gpt-oss-120b",
     .model_variable = "VORLIK_CEREBRAS_MODEL",
     .key_variables = {"VORLIK_CEREBRAS_API_KEY", "CEREBRAS_API_KEY"},
     .price = PriceSource::cerebras},
    {.kind = ProviderKind::anthropic,
     .name = "anthropic",
     .display_name = "Anthropic",
     .wire = WireProtocol::anthropic_messages,
     .settings = {{{6, "provider.anthropicApiKey", ProviderField::api_key},
                   {7, "provider.anthropicBaseUrl", ProviderField::base_url}}},
     .default_base_url = "https://api.anthropic.com",
     .setup_hint = "Add your Anthropic API key in Settings (create one at "
                   "https://console.anthropic.com/settings/keys).",
     .default_model = "claude-opus-4-8",
     .base_url_form = BaseUrlForm::anthropic_root,
     .price = PriceSource::anthropic},
    {.kind = ProviderKind::openai,
     .name = "openai",
     .display_name = "OpenAI",
     .wire = WireProtocol::openai_chat,
     .settings = {{{8, "provider.openaiApiKey", ProviderField::api_key}}},
     .default_base_url = "https://api.openai.com/v1",
     .setup_hint = "Add your OpenAI API key in Settings (get one at "
                   "https://platform.openai.com/api-keys).",
     .default_model = "gpt-5.5",
     .price = PriceSource::openai_api},
    {.kind = ProviderKind::azure,
     .name = "azure",
     .display_name = "Azure OpenAI",
     .wire = WireProtocol::openai_chat,
     .settings = {{{9, "provider.azureApiKey", ProviderField::api_key},
                   {10, "provider.azureBaseUrl", ProviderField::base_url}}},
     .setup_hint = "Add your Azure OpenAI endpoint URL and API key in Settings (from your Azure "
                   "OpenAI resource in https://portal.azure.com).",
     .default_model = "gpt-5.5",
     .base_url_form = BaseUrlForm::openai_v1,
     .key_header = "api-key",
     .price = PriceSource::openai_api},
    {.kind = ProviderKind::grok,
     .name = "grok",
     .display_name = "Grok",
     .wire = WireProtocol::openai_chat,
     .settings = {{{11, "provider.grokApiKey", ProviderField::api_key}}},
     .default_base_url = "https://api.x.ai/v1",
     .setup_hint = "Add your xAI API key in Settings (get one at https://console.x.ai).",
     .default_model = "grok-4.5",
     .price = PriceSource::xai},
}};

constexpr const ProviderDescriptor& provider_descriptor(ProviderKind kind) {
  return kProviders[provider_index(kind)];
}

// The settings a descriptor declares, without its unused slots.
constexpr std::span<const ProviderSettingKey> setting_keys(const ProviderDescriptor& provider) {
  std::size_t used = 0;
  while (used < provider.settings.size() && !provider.settings[used].key.empty()) ++used;
  return std::span(provider.settings).first(used);
}

// A stored provider setting together with the provider whose field it backs.
struct ProviderSetting {
  std::string_view key;
  ProviderKind kind = ProviderKind::ollama;
  ProviderField field = ProviderField::api_key;

  // The setting's name in the configuration patch and view: its key without "provider.".
  constexpr std::string_view name() const { return key.substr(key.find('.') + 1); }
};

namespace detail {

consteval std::size_t count_provider_settings() {
  std::size_t count = 0;
  for (const auto& provider : kProviders) count += setting_keys(provider).size();
  return count;
}

template <std::size_t Count>
consteval std::array<ProviderSetting, Count> provider_settings_in_order() {
  std::array<ProviderSetting, Count> ordered{};
  std::array<bool, Count> placed{};
  for (const auto& provider : kProviders) {
    for (const auto& setting : setting_keys(provider)) {
      // A repeated or out-of-range index stops compilation here.
      if (setting.index >= Count || placed[setting.index]) throw "provider setting index";
      placed[setting.index] = true;
      ordered[setting.index] = {setting.key, provider.kind, setting.field};
    }
  }
  return ordered;
}

consteval std::array<std::string_view, kProviderCount> provider_names() {
  std::array<std::string_view, kProviderCount> names{};
  for (std::size_t i = 0; i < kProviderCount; ++i) {
    if (provider_index(kProviders[i].kind) != i) throw "providers out of kind order";
    names[i] = kProviders[i].name;
  }
  return names;
}

}  // namespace detail

// The user-editable provider settings, in their fixed order.
inline constexpr auto kProviderSettings =
    detail::provider_settings_in_order<detail::count_provider_settings()>();

// The wire names, indexed by kind.
inline constexpr std::array<std::string_view, kProviderCount> kProviderWireNames =
    detail::provider_names();

// One value per provider, indexed by kind.
template <typename T>
struct ByProvider {
  std::array<T, kProviderCount> values{};

  T& operator[](ProviderKind kind) { return values[provider_index(kind)]; }
  const T& operator[](ProviderKind kind) const { return values[provider_index(kind)]; }
};

}  // namespace vorlik::records
