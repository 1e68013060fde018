#include "commands/info.hpp"

namespace vorlik::commands {

std::string_view app_version() {
  return VORLIK_VERSION;
}

AppInfo app_info(const settings::EffectiveSettings& settings) {
  AppInfo info;
  info.version = app_version();
  info.repo_roots = settings.repo_roots;
  info.db_path = settings.db_path;
  return info;
}

Health health(const settings::AppState& state) {
  return Health{settings::settings_snapshot(state).db_path, !state.startup_error.has_value(),
                state.startup_error, state.secret_key_error};
}

void show_main_window(Host& host) {
  auto main = host.window("main");
  if (!main) return;
  main->show();
  main->focus();
}

Expected<void, std::string> set_native_theme(Window& window, std::string_view theme) {
  if (theme == "light") return window.set_theme(NativeTheme::light);
  if (theme == "dark") return window.set_theme(NativeTheme::dark);
  if (theme == "system") return window.set_theme(NativeTheme::system);
  return {};
}

}  // namespace vorlik::commands
