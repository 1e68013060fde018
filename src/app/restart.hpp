#pragma once

#include <filesystem>
#include <system_error>

#include "core/expected.hpp"
#include "core/process.hpp"

namespace vorlik::app {

// The version probe a new build must answer before the old one is removed: with `--version`
// as its only argument the application prints "vorlik {version} ({build id})" and exits 0,
// before it touches a display, a database or the single-instance guard. True when it answered.
bool answer_version_probe(int argc, char** argv);

// Starts `executable`, without arguments, as a process of its own session that outlives this
// one: the application after an update. It gets this process's environment less the variables
// this process set for itself (`set_for_this_process`), which the new one chooses afresh. Call
// once the exit handling has run and the single-instance guard is released, then end this
// process.
Expected<void, std::error_code> start_detached(const std::filesystem::path& executable,
                                               const Environment& set_for_this_process);

}  // namespace vorlik::app
