#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "core/json.hpp"
#include "services/provider_config.hpp"

namespace vorlik::commands {

// Every key absent, null or a string; any other value refuses the whole patch.
JsonResult<services::ProviderConfigPatch> read_provider_config_patch(const Json& value);

// get_provider_config, update_provider_config.
std::span<const CommandSpec> provider_commands();

}  // namespace vorlik::commands
