#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "settings/app_state.hpp"
#include "settings/settings.hpp"

namespace vorlik::app {

// The database the process runs on for its whole life.
struct ChosenDatabase {
  std::shared_ptr<db::Db> db;
  // Why the file could not be opened safely; the process then runs on memory alone.
  std::optional<std::string> startup_error;
};

// What the start-up road hands to the window shell (or the test host).
struct StartedApp {
  std::shared_ptr<settings::AppState> state;
  settings::ProviderDefaultsState provider_defaults;
};

// "Vorlik could not safely open its database at <path>: <message>".
std::string database_failure_text(const std::filesystem::path& path, std::string_view message);

// The database file at `path`, or, when it cannot be opened safely, a fresh database in memory
// with the full schema and the reason printed on standard error and kept. The file is never
// touched further after a failure. Fails only when even the memory database cannot be made.
Result<ChosenDatabase> open_database_or_memory(const std::filesystem::path& path);

// The rest of the road once the database is chosen and the login environment captured: the
// settings (from the process's environment and the login PATH), the stored provider values
// and ChatGPT account, the built-ins (a failure only warns on standard error), the HTTP
// client. Fails only when the HTTP client cannot be built.
Result<StartedApp> assemble_app_state(ChosenDatabase database, Environment login_env);

// The whole road before the window: the login-shell capture on its own thread while the
// database opens, then `assemble_app_state`. A failure means the process cannot go on.
// `set_for_this_process` names the variables the process set for itself, kept from its children.
Result<StartedApp> start_app(const Environment& set_for_this_process = {});

}  // namespace vorlik::app
