#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlik::settings {

// The effective configuration, computed at start-up and changed afterwards only by the provider
// and account operations. It holds API keys and an access token, so it deliberately has no
// printable or loggable form.
struct EffectiveSettings {
  std::filesystem::path db_path;
  std::filesystem::path designs_dir;
  std::filesystem::path uploads_dir;
  std::vector<std::filesystem::path> repo_roots;
  std::uint32_t repo_scan_depth = 6;
  std::string claude_bin_path;
  std::string claude_model;
  std::string codex_bin_path;
  std::optional<std::string> codex_home;
  std::string codex_model;
  std::string chatgpt_base_url;
  std::optional<std::string> chatgpt_access_token;
  std::optional<std::string> chatgpt_account_id;
  std::optional<std::string> chatgpt_email;
  std::optional<std::string> chatgpt_plan;
  std::string ollama_base_url;
  std::optional<std::string> ollama_api_key;
  std::string ollama_model;
  std::string openrouter_base_url;
  std::optional<std::string> openrouter_api_key;
  std::string openrouter_model;
  std::string huggingface_base_url;
  std::optional<std::string> huggingface_api_key;
  std::string huggingface_model;
  std::string cerebras_base_url;
  std::optional<std::string> cerebras_api_key;
  std::string cerebras_model;
  std::string anthropic_base_url;
  std::optional<std::string> anthropic_api_key;
  std::string anthropic_model;
  std::string openai_base_url;
  std::optional<std::string> openai_api_key;
  std::string openai_model;
  std::string azure_base_url;
  std::optional<std::string> azure_api_key;
  std::string azure_model;
  std::string grok_base_url;
  std::optional<std::string> grok_api_key;
  std::string grok_model;
};

// What each of the twelve provider settings falls back to when none is stored, in the order of
// the provider setting keys. Fixed at start-up.
struct ProviderDefaultsState {
  std::string claude_bin_path;
  std::string codex_bin_path;
  std::optional<std::string> ollama_api_key;
  std::optional<std::string> openrouter_api_key;
  std::optional<std::string> huggingface_api_key;
  std::optional<std::string> cerebras_api_key;
  std::optional<std::string> anthropic_api_key;
  std::string anthropic_base_url;
  std::optional<std::string> openai_api_key;
  std::optional<std::string> azure_api_key;
  std::string azure_base_url;
  std::optional<std::string> grok_api_key;
};

// A variable of the process's environment when it is set, valid UTF-8 and not empty.
std::optional<std::string> read_env_var(std::string_view name);

// HOME when set and not empty, else the account's home folder, else "/".
std::filesystem::path home_folder();
std::filesystem::path home_path(std::initializer_list<std::string_view> components);

// VORLIK_DB when set (unchanged, no tilde expansion), else vorlik.db in the per-user data folder.
std::filesystem::path database_path();

// One path per piece of `text` split at ':' and ','; pieces are trimmed, empty ones skipped,
// and a leading "~" (with any slashes after it) stands for the home folder.
std::vector<std::filesystem::path> parse_repo_roots(std::string_view text);

// The first of: the variable's value, `program` in a folder of `login_path`, ~/.local/bin,
// /opt/homebrew/bin and /usr/local/bin that exists; `fallback` when none does.
std::string find_cli(std::string_view program, std::string_view variable, std::string_view fallback,
                     std::string_view login_path);

// The start-up sources of every field, before stored provider values and the account apply.
EffectiveSettings settings_from_environment(std::string_view login_path);

ProviderDefaultsState provider_defaults_from_settings(const EffectiveSettings& settings);

}  // namespace vorlik::settings
