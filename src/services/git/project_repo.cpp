/*
 * Looks up a project's folder in the database and works out a repository's default branch. The
 * order of the branch rules is kept in choose_default_branch alone; read_default_branch only
 * supplies it with answers read from git. The last rule is a constant, so a repository that
 * answers nothing still gets a name.
 */
#include "services/git/project_repo.hpp"

#include "db/repos/projects.hpp"
#include "services/git/branch_name.hpp"
#include "services/git/git_command.hpp"

namespace vorlik::services {

Result<std::string> project_repo_path(db::Db& db, std::string_view project_id) {
  auto project = TRY(db::get_project_row(db, project_id));
  if (!project) return fail(404, "Project not found");
  if (!project->repo_path || project->repo_path->empty()) {
    return fail(404, "Project repository not found");
  }
  return std::move(*project->repo_path);
}

std::string choose_default_branch(const std::optional<std::string>& origin_head,
                                  const std::function<bool(const std::string&)>& has_local_branch,
                                  const std::function<std::optional<std::string>()>& configured) {
  // The remote and the repository's config name these, and the name goes on to be a git
  // argument: one shaped like an option ("-…") is passed over like a missing one.
  const auto usable = [](const std::optional<std::string>& name) {
    return name && validate_branch_name(*name).has_value();
  };
  constexpr std::string_view origin_prefix = "origin/";
  if (origin_head && origin_head->starts_with(origin_prefix)) {
    // Only the first "origin/" is cut, so "origin/feature/x" gives "feature/x" with its own slash
    // kept.
    auto branch = std::optional(origin_head->substr(origin_prefix.size()));
    if (usable(branch)) return std::move(*branch);
  }
  if (has_local_branch("main")) return "main";
  if (has_local_branch("master")) return "master";
  auto named = configured();
  if (usable(named)) return std::move(*named);
  return "main";
}

std::string read_default_branch(const GitInvocation& git) {
  const auto read = [&](const std::vector<std::string>& arguments) {
    return read_git_output(git, arguments, git_local_timeout_ms, git_output_cap);
  };
  // The origin/HEAD read is a plain argument and runs first in any case; the other two are
  // callbacks, so when origin/HEAD names a usable branch git is not asked about local branches or
  // config.
  return choose_default_branch(
      read({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}),
      [&](const std::string& name) { return show_ref_exists(git, "refs/heads/" + name); },
      [&] {
        return read({"config", "--get", "init.defaultBranch"});
      });
}

AppError bad_request(std::string_view message) {
  return AppError{400, std::string(message)};
}

}  // namespace vorlik::services
