/*
 * Builds the answers about the application itself, its health and its models, and carries out two
 * small window actions. The builders copy from settings, state and provider statuses handed to
 * them and keep nothing between calls.
 */
#include "commands/info.hpp"

#include <algorithm>

namespace vorlik::commands {

std::string_view app_version() {
  return VORLIK_VERSION;
}

std::uint64_t build_id() {
  return VORLIK_BUILD_ID;
}

AppInfo app_info(const settings::EffectiveSettings& settings) {
  // The name keeps the default from its declaration, and `copilot_runtime_url` stays empty.
  AppInfo info;
  info.version = app_version();
  info.repo_roots = settings.repo_roots;
  info.db_path = settings.db_path;
  return info;
}

Health health(const settings::AppState& state) {
  // `ok` follows the startup error alone; a secret key error is reported beside it.
  return Health{settings::settings_snapshot(state).db_path, !state.startup_error.has_value(),
                state.startup_error, state.secret_key_error};
}

std::vector<ModelEntry> model_entries(const std::vector<agent::ProviderStatus>& statuses,
                                      const settings::EffectiveSettings& settings) {
  std::vector<ModelEntry> entries;
  for (const agent::ProviderStatus& status : statuses) {
    const records::ProviderKind kind = status.provider;
    // The account's default is pinned whatever the settings say.
    const std::string_view default_model = kind == records::ProviderKind::chatgpt
                                               ? records::provider_descriptor(kind).fixed_model
                                               : std::string_view(settings.providers[kind].model);
    const auto listed = [](const std::vector<std::string>& ids, const std::string& id) {
      return std::ranges::find(ids, id) != ids.end();
    };
    // Entries come from `models` alone: an id found just in `fast_models` or `hidden_models` adds
    // none. An empty default marks nothing, because the comparison below asks for a non-empty one
    // first.
    for (const std::string& id : status.models) {
      entries.push_back(ModelEntry{.id = id,
                                   .provider = kind,
                                   .available = status.available,
                                   .fast = listed(status.fast_models, id),
                                   .hidden = listed(status.hidden_models, id),
                                   .is_default = !default_model.empty() && id == default_model});
    }
  }
  return entries;
}

void show_main_window(Host& host) {
  auto main = host.window("main");
  if (!main) return;
  main->show();
  main->focus();
}

// Compares exactly, so "Dark" falls through to the end and succeeds without touching the window.
Result<void> set_native_theme(Window& window, std::string_view theme) {
  if (theme == "light") return window.set_theme(NativeTheme::light);
  if (theme == "dark") return window.set_theme(NativeTheme::dark);
  if (theme == "system") return window.set_theme(NativeTheme::system);
  return {};
}

}  // namespace vorlik::commands
