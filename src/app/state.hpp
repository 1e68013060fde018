#pragma once

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vorlik::app {

// The effective configuration. Only the fields the window commands read so far;
// the rest joins as the subsystems that own it arrive.
struct EffectiveSettings {
  std::filesystem::path db_path;
  std::vector<std::filesystem::path> repo_roots;
};

// The managed application state, shared by every command for the life of the process.
struct AppState {
  std::optional<std::string> startup_error;
  mutable std::shared_mutex settings_lock;
  EffectiveSettings settings;
};

// VORLIK_DB when set and not empty, else vorlik.db in the per-user data folder.
std::filesystem::path database_path();

// Stand-in until the full settings reader lands: the database path, and the
// home folder as the only repository root when it exists.
EffectiveSettings settings_from_environment();

// Copies the settings under the read lock, so callers work on their own copy.
EffectiveSettings settings_snapshot(const AppState& state);

}  // namespace vorlik::app
