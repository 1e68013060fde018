/*
 * Ties a chosen folder to a venture as its git repository. The folder is first brought to its
 * canonical path, which serves for the check against other projects, the comparison with git's own
 * answer and the stored value. A folder in no work tree is initialised, the root of one is used as
 * it is, and a folder deeper inside one is refused. The database row is written last, once git has
 * succeeded.
 */
#include "services/venture_build_repo.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/git/git_command.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

// The top of the work tree holding `folder`, or none when it is in none.
Result<std::optional<fs::path>> find_git_toplevel(const Environment& environment,
                                                  const fs::path& folder) {
  auto top = run_git(environment, path_to_text(folder), {"rev-parse", "--show-toplevel"},
                     git_local_timeout_ms);
  if (!top) {
    const ProcessFailure& failure = top.error();
    // Git ran and exited with a failure, which is read as "not in a work tree". Failures of the
    // other sort, such as git not starting, say nothing about the folder and become an error, so
    // they do not lead to a `git init`.
    if (failure.exited_normally) return std::nullopt;
    return fail(400, "Could not inspect Git repository: " + failure.message);
  }
  std::error_code error;
  // The caller compares this with its own canonical folder, so links must be resolved on both
  // sides for equal folders to compare equal.
  fs::path canonical = fs::canonical(fs::path(*top), error);
  if (error) return fail(400, "Could not resolve Git repository root: " + error.message());
  return canonical;
}

Result<void> init_git_repository(const Environment& environment, const fs::path& folder) {
  auto made = run_git(environment, path_to_text(folder), {"init"}, git_local_timeout_ms);
  if (made) return {};
  const ProcessFailure& failure = made.error();
  if (!failure.exited_normally) {
    return fail(400, "Could not initialize Git repository: " + failure.message);
  }
  // Git's own words are passed on here, trimmed because stderr output usually ends in a line
  // break.
  return fail(400, "git init failed: " + std::string(trim(failure.stderr_text)));
}

// The root folder "/" has an empty file name, and a name need not be valid UTF-8; both get the
// fixed name.
std::string repository_name(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return "venture-build";
  return name;
}

}  // namespace

Result<db::Project> attach_venture_build_repository(db::Db& db, const Environment& environment,
                                                    std::string_view project_id,
                                                    const fs::path& chosen) {
  std::error_code error;
  if (!fs::is_directory(chosen, error)) return fail(400, "Build repository must be a folder");
  const fs::path folder = fs::canonical(chosen, error);
  if (error) return fail(400, "Could not resolve build repository: " + error.message());
  const std::string repo_path = path_to_text(folder);
  // Spares the git work; the attach checks again under the lock that writes.
  if (TRY(db::repo_path_taken_by_other(db, repo_path, project_id))) {
    return fail(409, "This repository is already attached to another project");
  }
  if (const auto top = TRY(find_git_toplevel(environment, folder))) {
    // For "/work/repo/src" git reports "/work/repo", so the paths differ and the message names the
    // root to select instead.
    if (*top != folder) {
      return fail(400, "Selected folder is inside the Git repository at " + path_to_text(*top) +
                           ". Select the repository root instead.");
    }
  } else {
    TRY(init_git_repository(environment, folder));
  }
  auto project =
      TRY(db::attach_build_repository(db, project_id, repo_path, repository_name(folder)));
  // The call worked but gave no project, as happens when the id belongs to a code project and not
  // to a venture.
  if (!project) return fail(404, "Venture not found");
  return std::move(*project);
}

}  // namespace vorlik::services
