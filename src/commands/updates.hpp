#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "services/updates/remote_manifest.hpp"

namespace vorlik::commands {

std::span<const CommandSpec> update_commands();

// The download site and signing key this build was made with.
services::UpdateSource release_update_source();

}  // namespace vorlik::commands
