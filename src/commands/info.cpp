#include "commands/info.hpp"

namespace vorlik::commands {

namespace {

// Paths go out as text; bytes that are not UTF-8 are replaced when the answer is written.
Json path_text(const std::filesystem::path& path) {
  return Json(path.string());
}

}  // namespace

std::string_view app_version() {
  return VORLIK_VERSION;
}

Json app_info(const settings::EffectiveSettings& settings) {
  Json roots = Json::array();
  for (const auto& root : settings.repo_roots) roots.push_back(path_text(root));
  Json out = Json::object();
  out["name"] = "vorlik";
  out["version"] = app_version();
  out["repoRoots"] = std::move(roots);
  out["dbPath"] = path_text(settings.db_path);
  out["copilotRuntimeUrl"] = "";
  return out;
}

Json health(const std::optional<std::string>& startup_error,
            const settings::EffectiveSettings& settings) {
  Json out = Json::object();
  out["dbPath"] = path_text(settings.db_path);
  out["ok"] = !startup_error.has_value();
  out["startupError"] = startup_error ? Json(*startup_error) : Json(nullptr);
  return out;
}

void show_main_window(Host& host) {
  auto main = host.window("main");
  if (!main) return;
  main->show();
  main->focus();
}

std::expected<void, std::string> set_native_theme(Window& window, std::string_view theme) {
  if (theme == "light") return window.set_theme(NativeTheme::light);
  if (theme == "dark") return window.set_theme(NativeTheme::dark);
  if (theme == "system") return window.set_theme(NativeTheme::system);
  return {};
}

}  // namespace vorlik::commands
