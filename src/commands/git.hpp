#pragma once

#include <span>
#include <string>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "services/git/git_work.hpp"

namespace vorlik::commands {

// git_status, git_branches, the guarded branch, commit, push and pull commands, and the
// suggestions.
std::span<const CommandSpec> git_commands();

// The workplace of a project's repository: its path, the login environment and GitHub.
Result<services::GitWorkplace> project_workplace(const CommandEnv& env,
                                                 const std::string& project_id);

}  // namespace vorlik::commands
