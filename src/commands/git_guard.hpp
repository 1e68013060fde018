#pragma once

#include <string>

#include "agent/engine/live_run_registry.hpp"
#include "core/error.hpp"

namespace vorlik::commands {

// 409 while an unfinished run works in the repository (its key, exactly); a check, not a lock.
Result<void> ensure_repo_idle(const agent::LiveRunRegistry& registry,
                              const std::string& repository);

}  // namespace vorlik::commands
