#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "db/repos/projects.hpp"

namespace vorlik::services {

// Attaches the chosen folder to the venture as its build repository: the folder must be the
// root of a git work tree, or outside any (it is then made one with `git init`), and no other
// project's. The repository path is the folder's canonical path, its name the folder's name.
// Git runs like every other git of the application: the login environment, a time limit,
// captured output.
Result<db::Project> attach_venture_build_repository(db::Db& db, const Environment& environment,
                                                    std::string_view project_id,
                                                    const std::filesystem::path& chosen);

}  // namespace vorlik::services
