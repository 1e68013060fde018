#include "commands/providers.hpp"

#include <array>

#include "agent/engine/live_run_registry.hpp"
#include "agent/providers/cli/codex_app_server.hpp"
#include "agent/providers/models/claude_model_probe.hpp"
#include "agent/providers/models/provider_statuses.hpp"
#include "commands/args.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {
namespace {

// The arguments of update_provider_config carry API keys: they are never logged or echoed.
Reply handle_get_provider_config(const Call&, const CommandEnv& env) {
  return to_json_value(
      services::provider_config_view(settings::settings_snapshot(*env.state), *env.state->db));
}

Reply handle_update_provider_config(const Call& call, const CommandEnv& env) {
  const auto patch = TRY(read_record_arg(call, "input", read_provider_config_patch));
  if (agent::has_active_runs(env.live_runs))
    return fail(409, "Stop active agents before changing provider credentials or CLI paths");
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

Reply handle_provider_statuses(const Call&, const CommandEnv& env) {
  settings::AppState& state = *env.state;
  return to_json_value(agent::provider_statuses_after_refresh(*state.db, *state.settings,
                                                              settings::login_environment(state)));
}

constexpr std::array kProviderCommands{
    CommandSpec{"get_provider_config", Answered::task, handle_get_provider_config},
    CommandSpec{"update_provider_config", Answered::task, handle_update_provider_config},
    CommandSpec{"provider_statuses", Answered::task, handle_provider_statuses},
};

}  // namespace

JsonResult<services::ProviderConfigPatch> read_provider_config_patch(const Json& value) {
  if (!value.is_object())
    return std::unexpected(invalid_type_error(value, "struct ProviderConfigPatch"));
  services::ProviderConfigPatch patch;
  for (std::size_t index = 0; index < patch.changes.size(); ++index) {
    const std::string_view name = records::kProviderSettings[index].name();
    const auto field = value.find(name);
    if (field == value.end()) continue;
    if (field->is_null()) {
      patch.changes[index].emplace();
    } else if (field->is_string()) {
      patch.changes[index].emplace(field->get<std::string>());
    } else {
      return std::unexpected(at_json_key(invalid_type_error(*field, "a string or null"), name));
    }
  }
  return patch;
}

std::span<const CommandSpec> provider_commands() {
  return kProviderCommands;
}

}  // namespace vorlik::commands
