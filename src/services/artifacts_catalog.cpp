/*
 * Lists, reads, deletes and reveals a project's artifacts and links them to threads, working on
 * database rows and files together. Reading, deleting and revealing check the project first, then
 * the kind or the row, then turn the slug into a path inside the project's folder, and only then
 * open that folder and act beneath its descriptor. The order matters because opening creates a
 * missing folder, so a refused request leaves none behind. TRY returns the first failure to the
 * caller, so later steps do not run.
 */
#include "services/artifacts_catalog.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/confined.hpp"
#include "core/path_scope.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/threads.hpp"
#include "platform/opener.hpp"
#include "services/artifact_files.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

Result<void> require_project(db::Db& db, std::string_view project_id) {
  // Two outcomes are kept apart: a database failure is passed on by TRY as it is, while a query
  // that finds no row becomes the 404.
  if (!TRY(db::get_project_row(db, project_id))) return fail(404, "Project not found");
  return {};
}

Result<db::Thread> require_thread(db::Db& db, std::string_view thread_id) {
  auto thread = TRY(db::get_thread_row(db, thread_id));
  if (!thread) return fail(404, "Thread not found");
  return std::move(*thread);
}

// `request` as an entry directly inside `folder` of the project's folder (the project's folder
// itself when `folder` is empty), given as its path inside the project's folder.
Result<std::string> entry_directly_inside(const fs::path& root, std::string_view project_id,
                                          std::string_view folder, std::string_view request) {
  // System calls end a name at the first NUL, so a slug holding one would name a different file
  // from the one checked here.
  if (request.find('\0') != std::string_view::npos) return fail(400, "Invalid artifact slug");
  const fs::path base = root / project_id / folder;
  const ScopedPath scoped = TRY(resolve_below_root(base, request));
  // Exactly one path component must remain below the base. Inside "specs", "../specs/x.md" comes
  // down to "x.md" and passes, "a/b.md" keeps a slash and is refused, and "../../x.md" has already
  // failed in resolve_below_root.
  if (scoped.below.empty() || scoped.below.find('/') != std::string::npos) {
    return fail(400, "Invalid artifact slug");
  }
  return folder.empty() ? scoped.below : fmt::format("{}/{}", folder, scoped.below);
}

}  // namespace

Result<std::string> parse_artifact_kind(std::string_view kind) {
  if (!is_artifact_kind(kind)) return fail(400, "Invalid artifact kind");
  return std::string(kind);
}

Result<std::string> artifact_file_entry(const fs::path& root, std::string_view project_id,
                                        std::string_view kind, std::string_view slug) {
  // The slug of a "file" artifact is its whole name, extension included ("a.pdf"), so nothing is
  // appended to it.
  if (kind == "file") return artifact_relative_path(kind, slug);
  const auto extension = artifact_kind_extension(kind);
  if (!extension) return fail(400, "Invalid artifact kind");
  // A kind that has an extension must have a folder too, since it is dereferenced here. The
  // extension is added before the path check, so errors name the slug with it: "../../x" is
  // reported as "../../x.md".
  return entry_directly_inside(root, project_id, *artifact_kind_folder(kind),
                               fmt::format("{}.{}", slug, *extension));
}

Result<std::string> artifact_dir_entry(const fs::path& root, std::string_view project_id,
                                       std::string_view slug) {
  return entry_directly_inside(root, project_id, "", slug);
}

Result<std::vector<db::Artifact>> list_artifacts(db::Db& db, const fs::path& root,
                                                 std::string_view project_id) {
  TRY(require_project(db, project_id));
  const auto scanned = TRY(scan_artifact_files(root, project_id));
  std::set<std::string, std::less<>> on_disk;
  // Keyed by kind and slug together, since two kinds can hold the same slug.
  for (const auto& s : scanned) on_disk.insert(artifact_key(s.kind, s.slug));

  std::set<std::string, std::less<>> known;
  std::vector<db::Artifact> answer;
  for (auto& row : TRY(db::list_project_artifact_rows(db, project_id, std::nullopt))) {
    std::string key = artifact_key(row.kind, row.slug);
    // A row whose file is gone is left out of the answer but stays in the table.
    if (on_disk.contains(key)) answer.push_back(std::move(row));
    // Comes last because it moves the key away after its use above.
    known.insert(std::move(key));
  }
  for (const auto& s : scanned) {
    // What passes this test is a file without a row. Its title is read from the file, so a spec
    // starting "# Brand new" is stored as "Brand new".
    if (known.contains(artifact_key(s.kind, s.slug))) continue;
    std::string title = TRY(read_artifact_title(root, project_id, s.kind, s.slug));
    answer.push_back(
        TRY(db::upsert_artifact_row(db, {std::string(project_id), s.kind, s.slug, std::move(title),
                                         std::nullopt, std::nullopt})));
  }
  // Rows with equal times keep their order, with those already known ahead of the ones just added.
  std::ranges::stable_sort(answer, std::greater<>(), &db::Artifact::updated_at);
  return answer;
}

Result<std::string> get_artifact_content(db::Db& db, const fs::path& root,
                                         std::string_view project_id, std::string_view kind,
                                         std::string_view slug) {
  TRY(require_project(db, project_id));
  TRY(parse_artifact_kind(kind));
  // Decided by the kind alone, so an image gets this answer even when no such artifact exists.
  if (kind == "file" || kind == "image" || kind == "prototype") {
    return fail(400, "This artifact is not available in the text viewer");
  }
  const std::string entry = TRY(artifact_file_entry(root, project_id, kind, slug));
  const ArtifactsDir project = TRY(open_artifacts_dir(root, project_id));
  return read_artifact_text(project, entry);
}

Result<void> delete_artifact(db::Db& db, const fs::path& root, std::string_view project_id,
                             std::string_view kind, std::string_view slug) {
  TRY(require_project(db, project_id));
  TRY(parse_artifact_kind(kind));
  // The row is looked up before the slug is used as a path: "../../x" is a 404 without a row, and
  // is refused by the path check only when such a row exists.
  if (!TRY(db::find_artifact_by_slug(db, project_id, kind, slug))) {
    return fail(404, "Artifact not found");
  }
  // A prototype is a whole folder directly in the project's folder; the other kinds are a single
  // file.
  const std::string entry = kind == "prototype"
                                ? TRY(artifact_dir_entry(root, project_id, slug))
                                : TRY(artifact_file_entry(root, project_id, kind, slug));
  const ArtifactsDir project = TRY(open_artifacts_dir(root, project_id));
  // Removed through its folder's descriptor: a link goes as itself, never what it points at.
  auto removed = remove_beneath(project.dir, entry);
  // A file already gone counts as removed, so its row can still be deleted, and a call that failed
  // after this step can be repeated. Other failures return before the row is touched.
  if (!removed && removed.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(artifact_file_error(project, removed.error(), entry));
  }
  return db::delete_artifact_row(db, project_id, kind, slug);
}

Result<fs::path> artifact_file_to_reveal(db::Db& db, const fs::path& root,
                                         std::string_view project_id, std::string_view slug) {
  TRY(require_project(db, project_id));
  if (!TRY(db::find_artifact_by_slug(db, project_id, "file", slug))) {
    return fail(404, "Artifact not found");
  }
  const std::string entry = TRY(artifact_file_entry(root, project_id, "file", slug));
  const ArtifactsDir project = TRY(open_artifacts_dir(root, project_id));
  // O_PATH only identifies the file and needs no permission to read it.
  auto file = open_beneath(project.dir, entry, O_PATH);
  struct stat info {};
  // A folder or other non-regular entry gets the same 404 as a missing file. The test of `file`
  // must come first, as fstat uses its descriptor.
  if (!file || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail(404, "Artifact file not found");
  }
  // Asked of the open descriptor, so the path belongs to the very file just checked, not to
  // whatever now bears its name.
  auto path = descriptor_path(file->get());
  if (!path) return fail(500, "Could not reveal artifact: its location cannot be told");
  return std::move(*path);
}

Result<void> reveal_artifact_file(db::Db& db, const fs::path& root, std::string_view project_id,
                                  std::string_view slug) {
  const fs::path path = TRY(artifact_file_to_reveal(db, root, project_id, slug));
  // Errors from finding the path have already been returned unchanged; only a failure of the file
  // manager gets this prefix.
  if (auto shown = platform::reveal_path(path); !shown) {
    return fail(500, "Could not reveal artifact: " + shown.error().message);
  }
  return {};
}

Result<std::vector<db::Artifact>> list_thread_artifacts(db::Db& db, std::string_view thread_id) {
  // Without this check an unknown thread would look like one with no artifacts.
  TRY(require_thread(db, thread_id));
  return db::list_thread_artifact_rows(db, thread_id);
}

Result<std::vector<db::Artifact>> set_thread_artifacts(
    db::Db& db, std::string_view thread_id, const std::vector<std::string>& artifact_ids) {
  const db::Thread thread = TRY(require_thread(db, thread_id));
  // Every id is checked before any link changes, so one bad id leaves the earlier links as they
  // were.
  for (const auto& id : artifact_ids) {
    const auto artifact = TRY(db::get_artifact_row(db, id));
    if (!artifact) return fail(404, "Artifact not found: " + id);
    if (artifact->project_id != thread.project_id) {
      return fail(400, "Artifact belongs to a different project");
    }
  }
  TRY(db::replace_thread_artifact_rows(db, thread_id, artifact_ids));
  // Read back instead of echoing the request, since an id given twice is linked once: b, a, b
  // comes back as b, a.
  return db::list_thread_artifact_rows(db, thread_id);
}

}  // namespace vorlik::services
