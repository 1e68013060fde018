/*
 * Validates project requests before they reach the database rows, and turns a missing row into a
 * 404. Creation does the most: it tells the two kinds apart, resolves the typed folder against the
 * home folder and checks it on disk before a row is written. Database failures are passed on
 * unchanged, so callers can tell them from refusals by the error alone.
 */
#include "services/projects.hpp"

#include <sys/stat.h>

#include <utility>

#include "core/path_scope.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::services {
namespace {

// Joining appends one "/" unless the base has it; a rest that is itself absolute wins.
std::string join_text(std::string_view base, std::string_view rest) {
  if (rest.starts_with('/')) return std::string(rest);
  std::string joined(base);
  if (!joined.ends_with('/')) joined += '/';
  joined += rest;
  return joined;
}

}  // namespace

// With home "/home/u", both "~/app" and "app" give "/home/u/app", and an absolute path does not
// involve home. Only a "~" alone or before a slash is special; "~bob" is taken as a folder name
// below home.
std::filesystem::path resolve_repo_path(std::string_view typed, const std::filesystem::path& home) {
  std::string_view text = trim(typed);
  if (text == "~") return home;
  if (text.starts_with("~/")) return join_text(home.native(), text.substr(2));
  if (text.starts_with('/')) return normalize_path(std::string(text));
  return normalize_path(join_text(home.native(), text));
}

Result<std::vector<db::Project>> list_projects(db::Db& db) {
  return db::list_project_rows(db);
}

Result<void> write_projects(db::Db& db, std::string& out) {
  return db::write_project_rows(db, out);
}

Result<db::Project> get_project(db::Db& db, std::string_view id) {
  // Two layers of outcome: TRY returns a database failure at once, and an empty optional means
  // that no row has this id.
  auto project = TRY(db::get_project_row(db, id));
  if (!project) return fail(404, "Project not found");
  return std::move(*project);
}

Result<db::Project> create_project(db::Db& db, const CreateProjectInput& input,
                                   const std::filesystem::path& home) {
  if (input.kind != "code" && input.kind != "venture") {
    return fail(400, "Invalid request: unsupported project kind");
  }
  // A venture has no folder to borrow a name from, so its name is required; a repository path or
  // default flow in the input is not used.
  if (input.kind == "venture") {
    std::string_view name = input.name ? trim(*input.name) : std::string_view();
    if (name.empty()) return fail(400, "Invalid request: venture name must not be empty");
    return db::insert_project_row(db, name, std::nullopt, "", "venture", std::nullopt);
  }
  if (!input.repo_path || input.repo_path->empty()) {
    return fail(400, "Invalid request: repoPath must not be empty");
  }
  const std::filesystem::path resolved = resolve_repo_path(*input.repo_path, home);
  const std::string path_text = path_to_text(resolved);
  struct stat info {};
  // stat follows symbolic links, so a link to a folder is accepted and stored under the path as
  // resolved here, not under its target.
  if (::stat(resolved.c_str(), &info) != 0) return fail(400, "Folder does not exist: " + path_text);
  if (!S_ISDIR(info.st_mode)) return fail(400, "Not a folder: " + path_text);

  // Has to outlive `name`, which may become a view of it when the given name is absent or blank.
  const std::string repo_name = final_name_text(resolved);
  std::string_view name = input.name ? trim(*input.name) : std::string_view();
  if (name.empty()) name = repo_name;
  return db::find_or_insert_project_for_folder(db, path_text, name, repo_name,
                                               input.default_flow_id);
}

Result<db::Project> update_project(db::Db& db, std::string_view id,
                                   const UpdateProjectInput& input) {
  if (input.name.empty()) return fail(400, "Invalid request: name must not be empty");
  // The update itself reports whether the row existed, so no separate lookup is needed.
  auto updated = TRY(db::update_project_row(db, id, input.name, input.default_flow_id));
  if (!updated) return fail(404, "Project not found");
  return std::move(*updated);
}

Result<void> delete_project(db::Db& db, const RunsInProgress& runs, std::string_view id) {
  // Asked before the row is touched, so a project with an unfinished run keeps its row and the
  // caller gets 409.
  if (runs.project_has_unfinished_run(id)) {
    return fail(409, "Stop the active agent before deleting this project");
  }
  if (!TRY(db::delete_project_row(db, id))) return fail(404, "Project not found");
  return {};
}

}  // namespace vorlik::services
