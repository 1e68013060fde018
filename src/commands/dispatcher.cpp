/*
 * Looks up a call's name in the command tables, runs the handler and delivers its reply, either
 * before dispatch_command returns or in a spawned task. The handlers of the application's own
 * commands live here too. They receive arguments already read from the call, since command<> wraps
 * them with the reader of their declaration. A command can be reached once its family's table
 * function is in the list of families.
 */
#include "commands/dispatcher.hpp"

#include <array>
#include <utility>
#include <vector>

#include "commands/agents.hpp"
#include "commands/app_contract.hpp"
#include "commands/artifacts.hpp"
#include "commands/chatgpt_account.hpp"
#include "commands/command_table.hpp"
#include "commands/files.hpp"
#include "commands/flows.hpp"
#include "commands/folders.hpp"
#include "commands/git.hpp"
#include "commands/github.hpp"
#include "commands/info.hpp"
#include "commands/projects.hpp"
#include "commands/providers.hpp"
#include "commands/repos.hpp"
#include "commands/runs.hpp"
#include "commands/task.hpp"
#include "commands/thread_contents.hpp"
#include "commands/threads.hpp"
#include "commands/updates.hpp"
#include "commands/uploads.hpp"
#include "commands/venture.hpp"
#include "commands/websearch.hpp"
#include "core/json_shape.hpp"

namespace vorlik::commands {

namespace {

Reply handle_app_info(NoArgs, const Call&, const CommandEnv& env) {
  return to_json_value(app_info(settings::settings_snapshot(*env.state)));
}

Reply handle_health(NoArgs, const Call&, const CommandEnv& env) {
  return to_json_value(health(*env.state));
}

Reply handle_list_models(NoArgs, const Call&, const CommandEnv& env) {
  // One snapshot serves both the provider statuses and the model entries, so a settings change in
  // between cannot make them disagree.
  const settings::EffectiveSettings settings = settings::settings_snapshot(*env.state);
  return to_json_value(model_entries(
      agent::collect_provider_statuses(settings, settings::login_environment(*env.state)),
      settings));
}

Reply handle_show_main_window(NoArgs, const Call&, const CommandEnv& env) {
  // A missing host is not an error: the call still resolves with null.
  if (env.host) show_main_window(*env.host);
  return nullptr;
}

Reply handle_set_native_theme(SetNativeThemeArgs args, const Call& call, const CommandEnv&) {
  if (!call.window) return reject_text("The calling window is gone");
  if (auto set = set_native_theme(*call.window, args.theme); !set)
    return reject_text(set.error().message);
  return nullptr;
}

// Handlers run as tasks unless the entry says otherwise; set_native_theme is marked at_once, so it
// runs on the dispatching thread.
constexpr std::array kAppCommands{
    command<handle_app_info>(contract::app_info),
    command<handle_health>(contract::health),
    command<handle_list_models>(contract::list_models),
    command<handle_show_main_window>(contract::show_main_window),
    command<handle_set_native_theme>(contract::set_native_theme, Answered::at_once),
};

// Each command family contributes its table here.
constexpr std::array kFamilies{
    app_commands,
    project_commands,
    repo_commands,
    git_commands,
    github_commands,
    file_commands,
    folder_commands,
    thread_commands,
    thread_content_commands,
    artifact_commands,
    upload_commands,
    provider_commands,
    run_commands,
    flow_commands,
    agent_commands,
    chatgpt_account_commands,
    update_commands,
    websearch_commands,
    venture_commands,
};

const CommandSpec* find_command(std::string_view name) {
  for (auto family : kFamilies) {
    for (const auto& command : family()) {
      // The pointer refers to the table's own entry, not to the temporary span, so it can be used
      // after the loop.
      if (command.name == name) return &command;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const CommandSpec> app_commands() {
  return kAppCommands;
}

bool dispatch_command(Call& call, const CommandEnv& env) {
  const CommandSpec* command = find_command(call.name);
  // Returns before the call is moved from, so the caller can still reject it, for instance with
  // command_not_found().
  if (command == nullptr) return false;
  if (command->answered == Answered::at_once) {
    answer(call, command->handler(call, env));
    return true;
  }
  // The task may outlive this function, so it owns what it uses: the call is moved in, env is
  // copied with its shared pointers, and the handler pointer is taken out of the table entry. From
  // here on the caller's call is moved from.
  spawn_task([handler = command->handler, call = std::move(call), env]() mutable {
    answer(call, handler(call, env));
  });
  return true;
}

bool command_needs_app_state(std::string_view name) {
  // An unknown name gives false too: `health` gives true, while `show_main_window` and `nope` give
  // false.
  return find_command(name) != nullptr && name != contract::show_main_window.name &&
         name != contract::set_native_theme.name;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (auto family : kFamilies) {
    // Duplicates are kept, which lets the contract test notice a name held twice.
    for (const auto& command : family()) names.push_back(command.name);
  }
  return names;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace vorlik::commands
