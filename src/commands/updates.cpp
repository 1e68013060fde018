#include "commands/updates.hpp"

#include <array>
#include <atomic>

#include "agent/engine/live_run_registry.hpp"
#include "commands/info.hpp"
#include "commands/updates_contract.hpp"
#include "core/json_shape.hpp"
#include "services/updates/update_check.hpp"
#include "services/updates/update_install.hpp"
#include "services/updates/update_places.hpp"

namespace vorlik::commands {
namespace {

// Shared by every window and call for the life of the process.
services::ManifestCache& manifest_cache() {
  static services::ManifestCache cache;
  return cache;
}

services::UpdateContext update_context(const CommandEnv& env,
                                       std::optional<std::filesystem::path> bundle) {
  return {.bundle = std::move(bundle),
          .db_path = settings::settings_snapshot(*env.state).db_path,
          .build_id = build_id(),
          .client = env.state->http_client,
          .source = release_update_source(),
          .cache = &manifest_cache()};
}

Reply handle_update_check(NoArgs, const Call&, const CommandEnv& env) {
  // A development run reads nothing else.
  auto bundle = services::installed_bundle_dir();
  if (!bundle) return nullptr;
  const auto update = TRY(services::check_for_update(update_context(env, std::move(bundle))));
  if (!update) return nullptr;
  return to_json_value(*update);
}

// Installations are one at a time across every window and call.
std::atomic<bool>& update_in_progress() {
  static std::atomic<bool> flag = false;
  return flag;
}

// On success the application is on its way to restart; the null answer is never read.
Reply handle_update_install(NoArgs, const Call&, const CommandEnv& env) {
  const bool runs_active = agent::has_active_runs(env.live_runs);
  TRY(services::install_update(update_context(env, services::installed_bundle_dir()), runs_active,
                               update_in_progress(), {.host = env.host}));
  return nullptr;
}

constexpr std::array kUpdateCommands{
    command<handle_update_check>(contract::update_check),
    command<handle_update_install>(contract::update_install),
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::span<const CommandSpec> update_commands() {
  return kUpdateCommands;
}

services::UpdateSource release_update_source() {
  services::UpdateSource source;
  const std::string_view site = VORLIK_UPDATE_SITE;
  if (!site.empty()) source.manifest_url = std::string(site) + "/downloads/latest.json";
  // The build refuses a key that is not 64 lowercase hex digits, so every pair reads.
  const std::string_view key = VORLIK_UPDATE_PUBLIC_KEY;
  for (std::size_t i = 0; i + 1 < key.size(); i += 2) {
    source.public_key.push_back(static_cast<char>(hex_digit(key[i]) * 16 + hex_digit(key[i + 1])));
  }
  return source;
}

}  // namespace vorlik::commands
