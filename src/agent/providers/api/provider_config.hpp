#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "records/provider_table.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// What a model call needs to know of one API provider for one step. It holds a key, so it has
// no printable form.
struct ProviderConfig {
  std::string base_url;
  // Absent: the provider is not configured.
  std::optional<std::string> api_key;
  // May be empty; a step's own model overrides it.
  std::string model;
  std::vector<HttpHeader> extra_headers;
  std::string_view display_name;
  std::string_view setup_hint;
  records::ProviderKind provider = records::ProviderKind::openai;
  records::WireProtocol wire = records::WireProtocol::openai_chat;
  // The signed-in account the key belongs to; only the ChatGPT provider has one.
  std::optional<std::string> account_id;
};

// The configuration of an API provider from the effective settings; none for the command-line
// agents. Missing values are left for the chat loop to report.
std::optional<ProviderConfig> provider_config(records::ProviderKind kind,
                                              const settings::EffectiveSettings& settings);

// The key as the bearer token the providers take; none without a key.
std::vector<HttpHeader> bearer_headers(const std::optional<std::string>& api_key);

// What a chat-completions call sends beside its body: the bearer, then the provider's own headers.
std::vector<HttpHeader> provider_headers(const ProviderConfig& config);

// The ChatGPT backend's headers for the signed-in account, the key as a bearer token among them.
std::vector<HttpHeader> chatgpt_account_headers(std::string_view access_token,
                                                std::string_view account_id);

// A user-entered Anthropic address fit for appending "/v1/messages".
std::string normalize_anthropic_base_url(std::string_view text);

// A user-entered Azure OpenAI address turned into the root of its OpenAI-compatible "v1" API.
std::string normalize_openai_base_url(std::string_view text);

// `base` without any trailing "/", then `path`.
std::string join_base_url(std::string_view base, std::string_view path);

}  // namespace vorlik::agent
