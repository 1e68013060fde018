#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/process.hpp"

namespace vorlik::app {

// How long start-up waits for the user's login shell before it goes on without it.
inline constexpr std::chrono::milliseconds kLoginShellLimit{9000};

// The environment the user's interactive login shell sets up, merged over the inherited one,
// with PATH completed by the usual tool folders. Never fails: a shell that cannot start, prints
// nothing usable or outlives `limit` (its whole process group is then killed) yields the
// inherited environment with the completed PATH. The process's own environment is not changed.
// Variables this process set for itself (`set_for_this_process`) are left out while they still
// hold the value it gave them: they are for its own libraries, not for what the user runs.
Environment capture_login_shell_env(std::chrono::milliseconds limit = kLoginShellLimit,
                                    const Environment& set_for_this_process = {});

// The variables printed between the first and the last sentinel, NUL-separated; none when
// there is no such pair or nothing between them reads as a variable.
std::optional<Environment> parse_login_shell_output(std::string_view output);

// `login_path`'s entries, then `inherited_path`'s, then the fixed tool folders under `home`,
// each once and in its first position, without empty entries.
std::string complete_path(std::string_view login_path, std::string_view inherited_path,
                          const std::filesystem::path& home);

}  // namespace vorlik::app
