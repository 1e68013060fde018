#include "commands/dispatcher.hpp"

#include <array>
#include <utility>

#include "commands/args.hpp"
#include "commands/info.hpp"
#include "commands/task.hpp"

namespace vorlik::commands {

namespace {

using Glue = void (*)(Call&, const CommandEnv&);

enum class Answered { task, at_once };

struct Command {
  std::string_view name;
  Answered answered;
  Glue glue;
};

void glue_app_info(Call& call, const CommandEnv& env) {
  call.responder.resolve(app_info(app::settings_snapshot(*env.state)));
}

void glue_health(Call& call, const CommandEnv& env) {
  call.responder.resolve(health(env.state->startup_error, app::settings_snapshot(*env.state)));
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

// Each later command family adds its rows here.
constexpr std::array kCommands{
    Command{"app_info", Answered::task, glue_app_info},
    Command{"health", Answered::task, glue_health},
    Command{"show_main_window", Answered::task, glue_show_main_window},
    Command{"set_native_theme", Answered::at_once, glue_set_native_theme},
};

const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(Call& call, const CommandEnv& env) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  if (command->answered == Answered::at_once) {
    command->glue(call, env);
    return true;
  }
  spawn_task([glue = command->glue, call = std::move(call), env]() mutable { glue(call, env); });
  return true;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace vorlik::commands
