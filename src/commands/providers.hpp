#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// get_provider_config, update_provider_config.
std::span<const CommandSpec> provider_commands();

}  // namespace vorlik::commands
