/*
 * Turns the effective settings into the address, key, model and headers for one API provider.
 * provider_config reads the provider's descriptor and brings the base address into the form it
 * names, ready for a path to be appended; provider_headers later puts the bearer and the extra
 * headers together. An absent key is not an error here: it just produces no key headers.
 */
#include "agent/providers/api/provider_config.hpp"

#include <fmt/core.h>

#include "core/text.hpp"

namespace vorlik::agent {
namespace {

using records::BaseUrlForm;

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

std::string base_url_in_form(BaseUrlForm form, std::string_view text) {
  switch (form) {
    case BaseUrlForm::anthropic_root:
      return normalize_anthropic_base_url(text);
    case BaseUrlForm::openai_v1:
      return normalize_openai_base_url(text);
    case BaseUrlForm::as_given:
      // The text is passed on untouched, without even trimming; join_base_url still drops trailing
      // slashes when a path is added.
      break;
  }
  return std::string(text);
}

HttpHeader bearer_authorization(std::string_view key) {
  return {"Authorization", fmt::format("Bearer {}", key)};
}

}  // namespace

std::optional<ProviderConfig> provider_config(records::ProviderKind kind,
                                              const settings::EffectiveSettings& settings) {
  const records::ProviderDescriptor& provider = records::provider_descriptor(kind);
  // A descriptor without a wire protocol has no API to configure.
  if (!provider.wire) return std::nullopt;
  const settings::ProviderSettings& values = settings.providers[kind];
  // A model fixed by the descriptor wins over the one in the settings.
  ProviderConfig config{
      .base_url = base_url_in_form(provider.base_url_form, values.base_url),
      .api_key = values.api_key,
      .model = provider.fixed_model.empty() ? values.model : std::string(provider.fixed_model),
      .display_name = provider.display_name,
      .setup_hint = provider.setup_hint,
      .provider = kind,
      .wire = *provider.wire,
  };
  if (kind == records::ProviderKind::chatgpt) config.account_id = settings.chatgpt_account_id;
  if (!provider.extra_header.name.empty()) {
    config.extra_headers.push_back(
        {std::string(provider.extra_header.name), std::string(provider.extra_header.value)});
  }
  // Sent in addition to the bearer, since api_key stays set and provider_headers adds both.
  if (!provider.key_header.empty() && values.api_key)
    config.extra_headers.push_back({std::string(provider.key_header), *values.api_key});
  return config;
}

std::vector<HttpHeader> bearer_headers(const std::optional<std::string>& api_key) {
  if (!api_key) return {};
  return {bearer_authorization(*api_key)};
}

std::vector<HttpHeader> provider_headers(const ProviderConfig& config) {
  std::vector<HttpHeader> headers = bearer_headers(config.api_key);
  headers.insert(headers.end(), config.extra_headers.begin(), config.extra_headers.end());
  return headers;
}

std::vector<HttpHeader> chatgpt_account_headers(std::string_view access_token,
                                                std::string_view account_id) {
  return {bearer_authorization(access_token),
          {"chatgpt-account-id", std::string(account_id)},
          {"OpenAI-Beta", "responses=experimental"},
          {"originator", "codex_cli_rs"}};
}

std::string normalize_anthropic_base_url(std::string_view text) {
  // Slashes go first, or "host/v1/" would slip past the suffix tests below.
  std::string_view url = without_trailing_slashes(trim(text));
  if (url.ends_with("/v1/messages")) {
    url.remove_suffix(12);
  } else if (url.ends_with("/v1")) {
    url.remove_suffix(3);
  }
  // Removing the suffix can expose further slashes, as in "host//v1".
  return std::string(without_trailing_slashes(url));
}

std::string normalize_openai_base_url(std::string_view text) {
  std::string_view url = trim(text);
  // Without a "?" or "#" the search gives npos and the whole text is kept.
  url = url.substr(0, url.find_first_of("?#"));
  url = without_trailing_slashes(url);
  // Keeps an unset address empty instead of turning it into a bare "/openai/v1".
  if (url.empty()) return {};
  constexpr std::string_view v1_root = "/openai/v1";
  // Anything after the root is cut: "host/openai/v1/chat/completions" becomes "host/openai/v1".
  if (const auto found = url.find(v1_root); found != std::string_view::npos)
    return std::string(url.substr(0, found + v1_root.size()));
  // "host/openai/deployments/m" is cut back to "host" before the root is added; a plain "host" is
  // used whole.
  return fmt::format("{}/openai/v1", url.substr(0, url.find("/openai/")));
}

std::string join_base_url(std::string_view base, std::string_view path) {
  // `path` must bring its own leading "/", as none is inserted.
  return fmt::format("{}{}", without_trailing_slashes(base), path);
}

}  // namespace vorlik::agent
