#pragma once

#include <span>

#include "app/repo_scan_cache.hpp"
#include "commands/command_table.hpp"

namespace vorlik::commands {

// Every key is written, optional values as null.
Json repo_info_to_json(const app::RepoInfo& repo);

// scan_repos.
std::span<const CommandSpec> repo_commands();

}  // namespace vorlik::commands
