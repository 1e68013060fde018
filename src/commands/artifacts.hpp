#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_artifacts, get_artifact_content, delete_artifact, reveal_artifact_file,
// list_thread_artifacts, set_thread_artifacts, open_preview.
std::span<const CommandSpec> artifact_commands();

}  // namespace vorlik::commands
