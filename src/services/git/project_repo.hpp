#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/db.hpp"
#include "services/git/untrusted_git.hpp"

namespace vorlik::services {

// The project's `repo_path` exactly as stored, not canonicalised and not checked on the disk.
// 404 "Project not found", or "Project repository not found" for a project without a folder.
Result<std::string> project_repo_path(db::Db& db, std::string_view project_id);

// The first of: origin/HEAD's branch, a local main, a local master, init.defaultBranch, "main".
// Git failures only move on to the next rule. Every read goes through the caller's invocation,
// so its config check is not made again for each.
std::string read_default_branch(const GitInvocation& git);

// The same rules on answers the caller already has or asks its own way: what
// `symbolic-ref --short refs/remotes/origin/HEAD` printed, whether a local branch exists, and
// `init.defaultBranch`, asked only when every rule before it gave nothing.
std::string choose_default_branch(const std::optional<std::string>& origin_head,
                                  const std::function<bool(const std::string&)>& has_local_branch,
                                  const std::function<std::optional<std::string>()>& configured);

// 400 with exactly `message`.
AppError bad_request(std::string_view message);

}  // namespace vorlik::services
