#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"

namespace vorlik::agent {

// The Claude Code CLI's own models when it can say (`models list --json`), else the built-in
// ones. One probe per path at a time, remembered 300 s after an answer and 30 s after a failure.
std::vector<std::string> probe_cli_models(const std::string& cli_path,
                                          const Environment& login_env);

// Forgets what the probe learned; the next status check asks the CLI again.
void clear_cli_model_cache();

// The ids of a CLI's model listing: "models", then "data", followed inward; in an array a
// non-empty string, or an object's first present "id", "name" or "model" when it is one.
std::vector<std::string> read_cli_model_list(const json& value);

std::vector<std::string> claude_builtin_models();

}  // namespace vorlik::agent
