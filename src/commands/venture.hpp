#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// The venture workflow: its state and next steps, gate decisions and pending scorecards,
// assumptions and experiments, evidence, founder documents and the build hand-off.
std::span<const CommandSpec> venture_commands();

}  // namespace vorlik::commands
