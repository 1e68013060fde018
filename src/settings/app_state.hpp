#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/http_client.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "settings/repo_scan_cache.hpp"
#include "settings/settings.hpp"

namespace vorlik::settings {

// The effective settings behind their read-write lock. Nothing else is taken while it is held
// (see the lock ladder in docs/architecture.md): read a snapshot, work, then write briefly.
struct SharedSettings {
  mutable std::shared_mutex lock;
  EffectiveSettings value;
};

// The managed application state, one per process, borrowed by every command. Tasks that outlive
// a command take copies of the handles they need, or a settings snapshot.
struct AppState {
  std::shared_ptr<db::Db> db;
  // Why the database file could not be opened safely; absent when it was.
  std::optional<std::string> startup_error;
  // Why the existing secret key file cannot be used; stored keys stay sealed until it is fixed.
  std::optional<std::string> secret_key_error;
  std::shared_ptr<SharedSettings> settings;
  // The captured login-shell environment, handed to every child process; never written again.
  std::shared_ptr<const Environment> login_env;
  // The one client of the application (User-Agent "vorlik"); copies share its connections.
  // Built by the start-up road, so only states made in tests go without it.
  std::optional<HttpClient> http_client;
  // Serves repeated scans of the repository roots for a while; lives as long as the process.
  std::shared_ptr<RepoScanCache> repo_scan_cache = std::make_shared<RepoScanCache>();
};

// A copy of the settings taken under the read lock; commands work on the copy.
EffectiveSettings settings_snapshot(const SharedSettings& settings);
EffectiveSettings settings_snapshot(const AppState& state);

// The captured login environment; an empty one for a state made without it.
const Environment& login_environment(const AppState& state);

}  // namespace vorlik::settings
