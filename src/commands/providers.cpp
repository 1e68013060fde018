/*
 * Serves the provider commands and reads the credentials patch that one of them takes. The patch
 * reader turns JSON into one slot for each provider setting; the update handler then refuses or
 * applies the patch, and discards cached CLI state if a path changed. Both the reader and the
 * TypeScript declaration walk `kProviderSettings`, so the accepted keys and the declared ones come
 * from one table.
 */
#include "commands/providers.hpp"

#include <array>

#include "agent/engine/live_run_registry.hpp"
#include "agent/providers/cli/codex_app_server.hpp"
#include "agent/providers/models/claude_model_probe.hpp"
#include "agent/providers/models/provider_statuses.hpp"
#include "commands/providers_contract.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {
namespace {

Reply handle_get_provider_config(NoArgs, const Call&, const CommandEnv& env) {
  return to_json_value(
      services::provider_config_view(settings::settings_snapshot(*env.state), *env.state->db));
}

Reply handle_update_provider_config(UpdateProviderConfigArgs args, const Call&,
                                    const CommandEnv& env) {
  const services::ProviderConfigPatch& patch = args.input;
  // Comes before any write, so a refusal leaves the stored settings as they were. It asks about
  // runs in general, whatever their provider, and holds for an empty patch too.
  if (agent::has_active_runs(env.live_runs))
    return fail(409, "Stop active agents before changing provider credentials or CLI paths");
  // A failed patch returns here, before the model cache is cleared or the app-server shut down.
  const auto view = TRY(services::apply_provider_config_patch(*env.state->db, *env.state->settings,
                                                              *env.provider_defaults, patch));
  // The next status check asks the CLI afresh; the next Codex use starts its app-server with the
  // new path.
  if (patch.changes_cli_path()) {
    agent::clear_cli_model_cache();
    agent::shutdown_app_server();
  }
  return to_json_value(view);
}

Reply handle_provider_statuses(NoArgs, const Call&, const CommandEnv& env) {
  settings::AppState& state = *env.state;
  return to_json_value(agent::provider_statuses_after_refresh(*state.db, *state.settings,
                                                              settings::login_environment(state)));
}

constexpr std::array kProviderCommands{
    command<handle_get_provider_config>(contract::get_provider_config),
    command<handle_update_provider_config>(contract::update_provider_config),
    command<handle_provider_statuses>(contract::provider_statuses),
};

}  // namespace

std::span<const CommandSpec> provider_commands() {
  return kProviderCommands;
}

}  // namespace vorlik::commands

namespace vorlik {

JsonResult<services::ProviderConfigPatch> JsonReads<services::ProviderConfigPatch>::read(
    const ordered_json& value) {
  if (!value.is_object())
    return std::unexpected(invalid_type_error(value, "struct ProviderConfigPatch"));
  services::ProviderConfigPatch patch;
  // Slot and setting are paired by index, so `changes` has to follow the order of
  // `kProviderSettings`. Keys outside the table are not looked at and cause no error.
  for (std::size_t index = 0; index < patch.changes.size(); ++index) {
    const std::string_view name = records::kProviderSettings[index].name();
    const auto field = value.find(name);
    // An absent key leaves its slot disengaged, which means no change.
    if (field == value.end()) continue;
    if (field->is_null()) {
      // Null still engages the slot, with a default value, and so stays distinct from an absent
      // key.
      patch.changes[index].emplace();
    } else if (field->is_string()) {
      patch.changes[index].emplace(field->get<std::string>());
    } else {
      return std::unexpected(at_json_key(invalid_type_error(*field, "a string or null"), name));
    }
  }
  return patch;
}

std::string JsonTs<services::ProviderConfigPatch>::declare(TsDeclarations& declarations) {
  std::vector<std::string> members;
  for (const auto& setting : records::kProviderSettings) {
    // The `?` and the `null` are both needed, since leaving a key out and sending null differ; one
    // member reads `openaiApiKey?: string | null`.
    members.push_back(std::string(setting.name()) + "?: string | null");
  }
  return declarations.declare_interface("ProviderConfigPatch", members);
}

}  // namespace vorlik
