#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/provider_table.hpp"

namespace vorlik::settings {

// One provider's effective values. Which of them a provider uses is its descriptor's concern:
// the command-line agents have a CLI path, the API providers an address and a key; for the
// ChatGPT account the key is the signed-in account's access token.
struct ProviderSettings {
  std::string cli_path;
  std::string base_url;
  std::optional<std::string> api_key;
  std::string model;
};

using ProviderSettingsTable = records::ByProvider<ProviderSettings>;

// The effective configuration, computed at start-up and changed afterwards only by the provider
// and account operations. It holds API keys and an access token, so it deliberately has no
// printable or loggable form.
struct EffectiveSettings {
  std::filesystem::path db_path;
  std::filesystem::path designs_dir;
  std::filesystem::path uploads_dir;
  std::vector<std::filesystem::path> repo_roots;
  std::uint32_t repo_scan_depth = 6;
  std::optional<std::string> codex_home;
  // The signed-in ChatGPT account beside its access token (the `chatgpt` provider's key).
  std::optional<std::string> chatgpt_account_id;
  std::optional<std::string> chatgpt_email;
  std::optional<std::string> chatgpt_plan;
  // Where the ChatGPT account signs in and refreshes its tokens (its /oauth/ endpoints).
  std::string chatgpt_auth_url;
  // The loopback port the browser comes back to after a sign-in: the one the service has
  // registered for the client. 0 lets the system choose (tests).
  std::uint16_t chatgpt_callback_port = 1455;
  ProviderSettingsTable providers;
};

// The settings one run was admitted with: shared by its steps and child runs rather than
// copied, keys and all, into each of them. Nothing changes them after admission.
using SettingsSnapshot = std::shared_ptr<const EffectiveSettings>;

// Nothing configured: what a record holds until it is given a run's settings.
SettingsSnapshot empty_settings_snapshot();

// What each stored provider setting falls back to when none is stored: the provider values as
// the environment gave them, before any stored value applied. Only the fields the stored
// settings back are ever read from it. Fixed at start-up.
struct ProviderDefaultsState {
  ProviderSettingsTable providers;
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
