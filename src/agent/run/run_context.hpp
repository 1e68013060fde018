#pragma once

#include <string>

#include "agent/run/run_kind.hpp"
#include "core/error.hpp"

// The pieces of the text a run's steps receive beside their prompt, which the kinds put together.
namespace vorlik::agent {

// "# Attached project artifacts" with each artifact linked to the thread, or nothing without any.
Result<std::string> attached_artifacts_section(const RunDriveInput& input);

// The project's artifact workspace: its folder, made if need be, and what it holds.
Result<std::string> workspace_section(const RunDriveInput& input);

// Joins two pieces with a blank line, or takes the piece when `text` is empty.
void append_piece(std::string& text, std::string_view piece);

}  // namespace vorlik::agent
