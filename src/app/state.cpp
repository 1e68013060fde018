/*
 * Works out the database path and a small set of settings from the environment, and copies the
 * shared settings under a reader lock.
 */
#include "app/state.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/paths.hpp"

namespace vorlik::app {

std::filesystem::path database_path() {
  const char* configured = std::getenv("VORLIK_DB");
  if (configured != nullptr && *configured != '\0') return std::filesystem::path(configured);
  return platform::data_dir() / "vorlik.db";
}

EffectiveSettings settings_from_environment() {
  EffectiveSettings settings;
  settings.db_path = database_path();
  std::error_code ignored;
  // With the error code, is_directory does not throw: a home folder that cannot be examined counts
  // as absent and repo_roots stays empty.
  if (auto home = platform::home_dir(); home && std::filesystem::is_directory(*home, ignored)) {
    settings.repo_roots.push_back(*home);
  }
  return settings;
}

EffectiveSettings settings_snapshot(const AppState& state) {
  std::shared_lock lock(state.settings_lock);
  return state.settings;
}

}  // namespace vorlik::app
