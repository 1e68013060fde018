#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik::services {

// The trimmed name, or 400 "Branch name is required" / "Invalid branch name". Refuses the shapes
// git would take for an option, a range or a reflog entry before any git runs; names git refuses
// for other reasons are left to git.
Result<std::string> validate_branch_name(std::string_view name);

}  // namespace vorlik::services
