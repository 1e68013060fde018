#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// github_pr, github_create_pr, github_merge_pr: not guarded, so they run beside an agent.
std::span<const CommandSpec> github_commands();

}  // namespace vorlik::commands
