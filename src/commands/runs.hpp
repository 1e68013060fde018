#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// run_agent, stop_run, is_running, subscribe_run.
std::span<const CommandSpec> run_commands();

}  // namespace vorlik::commands
