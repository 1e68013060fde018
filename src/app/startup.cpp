/*
 * Builds the application state from the database, the login shell's environment and the stored
 * settings. start_app captures the login environment on a second thread while it opens the
 * database, then hands both to assemble_app_state. There the settings are built in layers, the
 * environment first and the stored values over it, before everything is moved into the shared
 * state. A database file that cannot be opened is replaced by one in memory and does not stop the
 * start.
 */
#include "app/startup.hpp"

#include <fmt/format.h>

#include <utility>

#include "app/login_env.hpp"
#include "core/http_client.hpp"
#include "core/log.hpp"
#include "core/threads.hpp"
#include "db/open.hpp"
#include "services/chatgpt_auth.hpp"
#include "services/provider_settings.hpp"
#include "services/secrets.hpp"
#include "services/seed.hpp"

namespace vorlik::app {
namespace {

// A login environment without PATH gives the same empty string as one whose PATH is empty.
std::string login_path_of(const Environment& env) {
  const auto path = env.find("PATH");
  return path == env.end() ? std::string() : path->second;
}

// The tokens are loaded before the exclusive lock is taken, so the lock covers only the change to
// the settings in memory. With no stored tokens a null pointer is passed on.
void apply_stored_account(db::Db& db, settings::SharedSettings& settings) {
  const auto db_path = settings::settings_snapshot(settings).db_path;
  const auto stored = services::load_chatgpt_tokens(db, db_path);
  std::unique_lock lock(settings.lock);
  services::apply_chatgpt_account(settings.value, stored ? &stored->tokens : nullptr);
}

void seed_or_warn(db::Db& db, const settings::SharedSettings& settings) {
  if (auto seeded = services::seed_builtins(db, settings::settings_snapshot(settings)); !seeded) {
    log_plain_line("Warning: seeding builtins failed: " + seeded.error().message);
  }
}

// Reported once here rather than at each sealed value that later fails to open.
std::optional<std::string> check_secret_key(const settings::EffectiveSettings& settings) {
  auto problem = services::unusable_secret_key(settings.db_path);
  if (problem) log_line("secrets", "{}; stored keys cannot be opened until it is fixed", *problem);
  return problem;
}

}  // namespace

std::string database_failure_text(const std::filesystem::path& path, std::string_view message) {
  return fmt::format("Vorlik could not safely open its database at {}: {}", path.string(), message);
}

// Success does not mean that the file was opened: a caller learns that from startup_error, which
// is set only for the memory database.
Result<ChosenDatabase> open_database_or_memory(const std::filesystem::path& path) {
  auto opened = db::open_database(path);
  if (opened) return ChosenDatabase{std::move(*opened), std::nullopt};
  std::string why = database_failure_text(path, opened.error().message);
  log_plain_line(why);
  auto memory = db::open_memory_database();
  if (!memory) {
    return fail(500,
                "in-memory recovery database must initialize: " + debug_string(memory.error()));
  }
  return ChosenDatabase{std::move(*memory), std::move(why)};
}

Result<StartedApp> assemble_app_state(ChosenDatabase database, Environment login_env) {
  auto settings = std::make_shared<settings::SharedSettings>();
  settings->value = settings::settings_from_environment(login_path_of(login_env));
  // Taken before the stored values are applied. With "a" in the environment and "b" stored, the
  // settings end with "b" while the defaults keep "a".
  settings::ProviderDefaultsState defaults =
      settings::provider_defaults_from_settings(settings->value);
  db::Db& db = *database.db;
  services::apply_stored_provider_settings(db, *settings, defaults);
  apply_stored_account(db, *settings);
  seed_or_warn(db, *settings);

  auto client = make_http_client(user_agent_header({}));
  if (!client) return fail(500, "HTTP client must build: " + client.error().message);

  auto state = std::make_shared<settings::AppState>();
  state->db = std::move(database.db);
  state->startup_error = std::move(database.startup_error);
  // Must come before the settings pointer is moved into the state, which leaves it null.
  state->secret_key_error = check_secret_key(settings->value);
  state->settings = std::move(settings);
  state->login_env = std::make_shared<const Environment>(std::move(login_env));
  state->http_client = std::move(*client);
  return StartedApp{std::move(state), std::move(defaults)};
}

Result<StartedApp> start_app(const Environment& set_for_this_process) {
  // The login shell may take seconds; the database opens meanwhile.
  auto capture = start_task("login-shell", [set_for_this_process] {
    return capture_login_shell_env(kLoginShellLimit, set_for_this_process);
  });
  if (!capture) {
    return fail(500, "login-shell capture thread must start: " + capture.error().message);
  }
  auto database = open_database_or_memory(settings::database_path());
  Environment login_env;
  try {
    // get() waits for the capture and rethrows what its task threw, which becomes an ordinary
    // failure here.
    login_env = capture->get();
  } catch (...) {
    return fail(500, "login-shell capture thread must not panic");
  }
  // Looked at only after the capture has ended, so a database failure does not return while that
  // thread is still at work.
  if (!database) return std::unexpected(std::move(database.error()));
  return assemble_app_state(std::move(*database), std::move(login_env));
}

}  // namespace vorlik::app
