#include "settings/settings.hpp"

#include <cstdlib>
#include <system_error>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "platform/paths.hpp"

namespace vorlik::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDefaultScanDepth = 6;

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

std::optional<std::string> first_env_var(std::initializer_list<std::string_view> names) {
  for (const auto name : names)
    if (auto value = read_env_var(name)) return value;
  return std::nullopt;
}

std::string env_or(std::string_view name, std::string_view fallback) {
  return read_env_var(name).value_or(std::string(fallback));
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
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return kDefaultScanDepth;
  }
  return static_cast<std::uint32_t>(value);
}

// The folder that holds the database; a path without one falls back to the default data folder.
fs::path data_folder(const fs::path& db_path) {
  if (db_path.relative_path().empty()) return platform::data_dir();
  return db_path.parent_path();
}

std::vector<fs::path> existing_repo_roots() {
  std::vector<fs::path> roots;
  if (const auto text = read_env_var("VORLIK_REPO_ROOTS")) {
    for (auto& root : parse_repo_roots(*text))
      if (path_exists(root)) roots.push_back(std::move(root));
  }
  if (roots.empty()) {
    const fs::path home = home_folder();
    if (path_exists(home)) roots.push_back(home);
  }
  return roots;
}

}  // namespace

std::optional<std::string> read_env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

fs::path home_folder() {
  return platform::home_dir().value_or("/");
}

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
  while (true) {
    const auto separator = text.find_first_of(":,");
    const std::string_view piece = trim(text.substr(0, separator));
    if (!piece.empty()) {
      if (piece.starts_with('~')) {
        std::string_view rest = piece.substr(1);
        while (rest.starts_with('/')) rest.remove_prefix(1);
        roots.push_back(rest.empty() ? home_folder() : home_folder() / rest);
      } else {
        roots.emplace_back(piece);
      }
    }
    if (separator == std::string_view::npos) return roots;
    text.remove_prefix(separator + 1);
  }
}

std::string find_cli(std::string_view program, std::string_view variable, std::string_view fallback,
                     std::string_view login_path) {
  std::vector<fs::path> candidates;
  if (auto configured = read_env_var(variable)) candidates.emplace_back(*configured);
  for (std::string_view rest = login_path;;) {
    const auto colon = rest.find(':');
    const auto folder = rest.substr(0, colon);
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
  const fs::path data = data_folder(s.db_path);
  s.designs_dir = read_env_var("VORLIK_DESIGNS_DIR").value_or((data / "designs").string());
  s.uploads_dir = read_env_var("VORLIK_UPLOADS_DIR").value_or((data / "uploads").string());
  s.repo_roots = existing_repo_roots();
  s.repo_scan_depth = parse_scan_depth(read_env_var("VORLIK_REPO_SCAN_DEPTH"));
  s.claude_bin_path = find_cli("claude", "VORLIK_CLAUDE_BIN",
                               path_to_text(home_path({".local", "bin", "claude"})), login_path);
  s.claude_model = env_or("VORLIK_CLAUDE_MODEL", "claude-opus-4-8");
  s.codex_bin_path = find_cli("codex", "VORLIK_CODEX_BIN", "codex", login_path);
  s.codex_home = first_env_var({"VORLIK_CODEX_HOME", "CODEX_HOME"});
  s.codex_model = env_or("VORLIK_CODEX_MODEL", "gpt-5.6-sol");
  s.chatgpt_base_url = "https://chatgpt.com/backend-api/codex";
  s.ollama_base_url = "https://ollama.com";
  s.ollama_api_key = first_env_var({"VORLIK_OLLAMA_API_KEY", "OLLAMA_API_KEY"});
  s.ollama_model = env_or("VORLIK_OLLAMA_MODEL", "qwen3.5:397b-cloud");
  s.openrouter_base_url = "https://openrouter.ai/api/v1";
  s.openrouter_api_key = first_env_var({"VORLIK_OPENROUTER_API_KEY", "OPENROUTER_API_KEY"});
  s.openrouter_model = env_or("VORLIK_OPENROUTER_MODEL", "qwen/qwen3-coder");
  s.huggingface_base_url = "https://router.huggingface.co/v1";
  s.huggingface_api_key = first_env_var({"VORLIK_HF_TOKEN", "HF_TOKEN"});
  s.huggingface_model = env_or("VORLIK_HF_MODEL", "Qwen/Qwen3-Coder-480B-A35B-Instruct");
  s.cerebras_base_url = "https://api.cerebras.ai/v1";
  s.cerebras_api_key = first_env_var({"VORLIK_CEREBRAS_API_KEY", "CEREBRAS_API_KEY"});
  s.cerebras_model = env_or("VORLIK_CEREBRAS_MODEL", "gpt-oss-120b");
  s.anthropic_base_url = "https://api.anthropic.com";
  s.anthropic_model = "claude-opus-4-8";
  s.openai_base_url = "https://api.openai.com/v1";
  s.openai_model = "gpt-5.5";
  s.azure_model = "gpt-5.5";
  s.grok_base_url = "https://api.x.ai/v1";
  s.grok_model = "grok-4.5";
  return s;
}

ProviderDefaultsState provider_defaults_from_settings(const EffectiveSettings& s) {
  return ProviderDefaultsState{
      .claude_bin_path = s.claude_bin_path,
      .codex_bin_path = s.codex_bin_path,
      .ollama_api_key = s.ollama_api_key,
      .openrouter_api_key = s.openrouter_api_key,
      .huggingface_api_key = s.huggingface_api_key,
      .cerebras_api_key = s.cerebras_api_key,
      .anthropic_api_key = s.anthropic_api_key,
      .anthropic_base_url = s.anthropic_base_url,
      .openai_api_key = s.openai_api_key,
      .azure_api_key = s.azure_api_key,
      .azure_base_url = s.azure_base_url,
      .grok_api_key = s.grok_api_key,
  };
}

}  // namespace vorlik::settings
