#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "settings/repo_scan_cache.hpp"

namespace vorlik::commands {

// scan_repos.
std::span<const CommandSpec> repo_commands();

}  // namespace vorlik::commands
