#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/providers/models/provider_statuses.hpp"
#include "commands/ipc_types.hpp"
#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {

// The application's version, fixed at build time.
std::string_view app_version();

// The build number, fixed at build time and greater for every later release.
std::uint64_t build_id();

struct AppInfo {
  std::string name = "vorlik";
  std::string version;
  // Paths go out as text; bytes that are not UTF-8 are replaced when the answer is written.
  std::vector<std::filesystem::path> repo_roots;
  std::filesystem::path db_path;
  std::string copilot_runtime_url;
};

AppInfo app_info(const settings::EffectiveSettings& settings);

// A failed database opening is data, never an error.
struct Health {
  std::filesystem::path db_path;
  bool ok = false;
  std::optional<std::string> startup_error;
  // A key file that cannot be used does not stop the app, so it leaves `ok` alone.
  std::optional<std::string> secret_key_error;
};

Health health(const settings::AppState& state);

// One model of the flat list the model picker offers.
struct ModelEntry {
  std::string id;
  records::ProviderKind provider = records::ProviderKind::ollama;
  bool available = false;
  bool fast = false;
  bool hidden = false;
  bool is_default = false;
};

// Every status's models in order, nothing merged: an id two providers list appears twice.
std::vector<ModelEntry> model_entries(const std::vector<agent::ProviderStatus>& statuses,
                                      const settings::EffectiveSettings& settings);

// Shows the window "main" and then focuses it; nothing when there is none.
void show_main_window(Host& host);

// "light", "dark" and "system" (exact) set the window's appearance; any other
// text changes nothing. A failure carries the shell's own text.
Result<void> set_native_theme(Window& window, std::string_view theme);

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonShape<commands::AppInfo> {
  using I = commands::AppInfo;
  static constexpr std::string_view name = "AppInfo";
  static constexpr auto fields = std::tuple{
      json_field("name", &I::name),
      json_field("version", &I::version),
      json_field("repoRoots", &I::repo_roots),
      json_field("dbPath", &I::db_path),
      json_field("copilotRuntimeUrl", &I::copilot_runtime_url),
  };
};

template <>
struct JsonShape<commands::ModelEntry> {
  using M = commands::ModelEntry;
  static constexpr std::string_view name = "ModelEntry";
  static constexpr auto fields = std::tuple{
      json_field("id", &M::id),
      json_field("provider", &M::provider),
      json_field("available", &M::available),
      json_field("fast", &M::fast),
      json_field("hidden", &M::hidden),
      json_field("isDefault", &M::is_default),
  };
};

template <>
struct JsonShape<commands::Health> {
  using H = commands::Health;
  static constexpr std::string_view name = "Health";
  static constexpr auto fields = std::tuple{
      json_field("dbPath", &H::db_path),
      json_field("ok", &H::ok),
      json_field("startupError", &H::startup_error),
      json_field("secretKeyError", &H::secret_key_error),
  };
};

}  // namespace vorlik
