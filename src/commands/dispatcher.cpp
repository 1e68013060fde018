#include "commands/dispatcher.hpp"

#include <array>
#include <utility>
#include <vector>

#include "commands/args.hpp"
#include "commands/artifacts.hpp"
#include "commands/command_table.hpp"
#include "commands/files.hpp"
#include "commands/folders.hpp"
#include "commands/info.hpp"
#include "commands/projects.hpp"
#include "commands/repos.hpp"
#include "commands/task.hpp"
#include "commands/thread_contents.hpp"
#include "commands/threads.hpp"
#include "commands/uploads.hpp"

namespace vorlik::commands {

namespace {

void glue_app_info(Call& call, const CommandEnv& env) {
  call.responder.resolve(write_json_record(app_info(settings::settings_snapshot(*env.state))));
}

void glue_health(Call& call, const CommandEnv& env) {
  call.responder.resolve(
      write_json_record(health(env.state->startup_error, settings::settings_snapshot(*env.state))));
}

void glue_show_main_window(Call& call, const CommandEnv& env) {
  if (env.host) show_main_window(*env.host);
  call.responder.resolve(nullptr);
}

void glue_set_native_theme(Call& call, const CommandEnv&) {
  auto theme = read_string(call, "theme");
  if (!theme) return call.responder.reject(theme.error());
  if (!call.window) return call.responder.reject("The calling window is gone");
  auto set = set_native_theme(*call.window, *theme);
  if (!set) return call.responder.reject(set.error());
  call.responder.resolve(nullptr);
}

constexpr std::array kAppCommands{
    CommandSpec{"app_info", Answered::task, glue_app_info},
    CommandSpec{"health", Answered::task, glue_health},
    CommandSpec{"show_main_window", Answered::task, glue_show_main_window},
    CommandSpec{"set_native_theme", Answered::at_once, glue_set_native_theme},
};

// Each command family contributes its table here.
constexpr std::array kFamilies{
    app_commands,    project_commands,        repo_commands,     file_commands,   folder_commands,
    thread_commands, thread_content_commands, artifact_commands, upload_commands,
};

const CommandSpec* find_command(std::string_view name) {
  for (auto family : kFamilies) {
    for (const auto& command : family()) {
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
  if (command == nullptr) return false;
  if (command->answered == Answered::at_once) {
    command->glue(call, env);
    return true;
  }
  spawn_task([glue = command->glue, call = std::move(call), env]() mutable { glue(call, env); });
  return true;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (auto family : kFamilies) {
    for (const auto& command : family()) names.push_back(command.name);
  }
  return names;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace vorlik::commands
