#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/live_run_registry.hpp"
#include "agent/venture/pending_scorecards.hpp"
#include "commands/ipc_types.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {

// What the shell supplies to commands besides the call's own arguments.
struct CommandEnv {
  std::shared_ptr<settings::AppState> state;
  std::shared_ptr<Host> host;
  // The runs that commands must not disturb; copies share one registry.
  agent::LiveRunRegistry live_runs;
  // What each provider setting falls back to when its stored value is deleted.
  std::shared_ptr<const settings::ProviderDefaultsState> provider_defaults =
      std::make_shared<settings::ProviderDefaultsState>();
  // The agents' gate scorecards waiting for the founder's decisions; copies share them with
  // every run the commands start.
  agent::PendingScorecards pending_scorecards;
};

// Takes the call and starts its command. Answers `set_native_theme` before it
// returns; every other command runs as its own task. An unknown name leaves the
// call untouched and unanswered, and returns false.
bool dispatch_command(Call& call, const CommandEnv& env);

// Whether `name` is a command that reads the application state: every command but the window's
// own `show_main_window` and `set_native_theme`.
bool command_needs_app_state(std::string_view name);

// Every command the tables hold, family by family.
std::vector<std::string_view> command_names();

// The shell's rejection of a name that no command has.
std::string command_not_found(std::string_view name);

}  // namespace vorlik::commands
