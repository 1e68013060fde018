/*
 * Builds the effective settings from environment variables, with defaults for what is unset or
 * unusable. settings_from_environment fixes the database path first, because the designs and
 * uploads folders are derived from it, then fills in the repository settings and each provider's
 * program, address, key and model. Variables are read through read_env_var, so an empty one counts
 * as unset throughout. Bad values lead to a default and not to an error.
 */
#include "settings/settings.hpp"

#include <array>
#include <cstdlib>
#include <span>
#include <system_error>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "platform/paths.hpp"

namespace vorlik::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDefaultScanDepth = 6;
constexpr std::string_view kChatgptAuthUrl = "https://auth.openai.com";

// The error_code form does not throw: a path that cannot be examined, say for lack of permission,
// counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// Unused (empty) names are passed over.
std::optional<std::string> first_env_var(std::span<const std::string_view> names) {
  // The order of the names is their precedence: the first variable that is set wins.
  for (const auto name : names)
    if (!name.empty())
      if (auto value = read_env_var(name)) return value;
  return std::nullopt;
}

// An empty name reads as unset.
std::string env_or(std::string_view name, std::string_view fallback) {
  if (!name.empty())
    if (auto value = read_env_var(name)) return std::move(*value);
  return std::string(fallback);
}

// A decimal number that fits in 32 bits, optionally after one "+"; anything else is the default.
std::uint32_t parse_scan_depth(std::optional<std::string> text) {
  if (!text) return kDefaultScanDepth;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultScanDepth;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kDefaultScanDepth;
    // Summed in 64 bits and checked after each digit, so the sum cannot overflow however long the
    // text is. "4294967295" is accepted; "4294967296" passes the limit and gives the default 6.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return kDefaultScanDepth;
  }
  return static_cast<std::uint32_t>(value);
}

// The folder that holds the database; a path without one falls back to the default data folder.
fs::path data_folder(const fs::path& db_path) {
  // "/srv/app/vorlik.db" gives "/srv/app". The root "/" names no file and takes the default.
  if (db_path.relative_path().empty()) return platform::data_dir();
  return db_path.parent_path();
}

// A leading "~" (with any slashes after it) stands for the home folder.
fs::path expand_home(std::string_view text) {
  if (!text.starts_with('~')) return fs::path(text);
  // The slashes must go: joining a path with an absolute one discards the left side, so "~//src"
  // would end up as "/src" and not under the home folder.
  std::string_view rest = text.substr(1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest.empty() ? home_folder() : home_folder() / rest;
}

std::vector<fs::path> existing_repo_roots() {
  std::vector<fs::path> roots;
  if (const auto text = read_env_var("VORLIK_REPO_ROOTS")) {
    for (auto& root : parse_repo_roots(*text))
      if (path_exists(root)) roots.push_back(std::move(root));
  }
  // Also reached when roots are configured but none of them exists; the home folder is then
  // scanned instead. The result is empty only if that is absent as well.
  if (roots.empty()) {
    const fs::path home = home_folder();
    if (path_exists(home)) roots.push_back(home);
  }
  return roots;
}

}  // namespace

std::optional<std::string> read_env_var(std::string_view name) {
  // Copied into a string because getenv needs a terminated name.
  const char* value = std::getenv(std::string(name).c_str());
  // Text that is not valid UTF-8 counts as unset, so callers may rely on the encoding of what they
  // get.
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

SettingsSnapshot empty_settings_snapshot() {
  // Made on the first call and shared by later ones; being const, it can be handed out without a
  // lock.
  static const SettingsSnapshot empty = std::make_shared<const EffectiveSettings>();
  return empty;
}

fs::path home_folder() {
  return platform::home_dir().value_or("/");
}

// A component must not begin with "/", since appending an absolute path replaces what came before.
fs::path home_path(std::initializer_list<std::string_view> components) {
  fs::path path = home_folder();
  for (const auto component : components) path /= component;
  return path;
}

fs::path database_path() {
  if (auto configured = read_env_var("VORLIK_DB")) return fs::path(*configured);
  return platform::data_dir() / "vorlik.db";
}

std::vector<fs::path> parse_repo_roots(std::string_view text) {
  std::vector<fs::path> roots;
  // Takes one piece per round, up to the next ":" or ",". "~/src, /work:" gives the home folder's
  // "src" and "/work"; the empty piece after the last separator is skipped. Existence is not
  // checked here.
  while (true) {
    const auto separator = text.find_first_of(":,");
    const std::string_view piece = trim(text.substr(0, separator));
    if (!piece.empty()) {
      roots.push_back(expand_home(piece));
    }
    if (separator == std::string_view::npos) return roots;
    text.remove_prefix(separator + 1);
  }
}

// Gathers candidates by precedence and returns the first that exists: the path from `variable`,
// the first hit along `login_path`, then the usual install folders. A configured path that does
// not exist is passed over without an error. `fallback` is returned unchecked, so the result may
// name a missing program.
std::string find_cli(std::string_view program, std::string_view variable, std::string_view fallback,
                     std::string_view login_path) {
  std::vector<fs::path> candidates;
  if (auto configured = read_env_var(variable)) candidates.emplace_back(*configured);
  for (std::string_view rest = login_path;;) {
    const auto colon = rest.find(':');
    const auto folder = rest.substr(0, colon);
    // Empty entries, as in "/a::/b", are skipped; joined with the program they would name a file
    // in the working directory.
    if (!folder.empty() && path_exists(fs::path(folder) / program)) {
      candidates.push_back(fs::path(folder) / program);
      break;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  candidates.push_back(home_path({".local", "bin", program}));
  candidates.push_back(fs::path("/opt/homebrew/bin") / program);
  candidates.push_back(fs::path("/usr/local/bin") / program);
  for (const auto& candidate : candidates)
    if (path_exists(candidate)) return path_to_text(candidate);
  return std::string(fallback);
}

EffectiveSettings settings_from_environment(std::string_view login_path) {
  EffectiveSettings s;
  s.db_path = database_path();
  // With VORLIK_DB set to "/srv/app/vorlik.db", designs go to "/srv/app/designs" unless their own
  // variable is set.
  const fs::path data = data_folder(s.db_path);
  s.designs_dir = read_env_var("VORLIK_DESIGNS_DIR").value_or((data / "designs").string());
  s.uploads_dir = read_env_var("VORLIK_UPLOADS_DIR").value_or((data / "uploads").string());
  s.repo_roots = existing_repo_roots();
  s.repo_scan_depth = parse_scan_depth(read_env_var("VORLIK_REPO_SCAN_DEPTH"));
  // The application's own variable comes first and so overrides the general CODEX_HOME.
  s.codex_home = first_env_var(std::array<std::string_view, 2>{"VORLIK_CODEX_HOME", "CODEX_HOME"});
  s.chatgpt_auth_url = kChatgptAuthUrl;
  for (const auto& provider : records::kProviders) {
    ProviderSettings& p = s.providers[provider.kind];
    // A provider without a command-line program keeps its `cli_path` untouched.
    if (!provider.cli.program.empty()) {
      p.cli_path = find_cli(provider.cli.program, provider.cli.variable,
                            path_to_text(expand_home(provider.cli.fallback)), login_path);
    }
    p.base_url = provider.default_base_url;
    // Stays empty when none of the provider's variables is set, whereas the model falls back to
    // the provider's default.
    p.api_key = first_env_var(provider.key_variables);
    p.model = env_or(provider.model_variable, provider.default_model);
  }
  return s;
}

ProviderDefaultsState provider_defaults_from_settings(const EffectiveSettings& s) {
  return ProviderDefaultsState{.providers = s.providers};
}

}  // namespace vorlik::settings
