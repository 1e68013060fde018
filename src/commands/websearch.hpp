#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// websearch_query, get_websearch_config, update_websearch_config.
std::span<const CommandSpec> websearch_commands();

}  // namespace vorlik::commands
