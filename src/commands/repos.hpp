#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "settings/repo_scan_cache.hpp"

namespace vorlik::commands {

// Every key is written, optional values as null.
Json repo_info_to_json(const settings::RepoInfo& repo);

// scan_repos.
std::span<const CommandSpec> repo_commands();

}  // namespace vorlik::commands
