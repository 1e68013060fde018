/*
 * Lists one folder or reads the start of one file inside a project's repository. Both paths first
 * resolve the request against the root, then open the root, and reach the target from that open
 * root with links held inside it. Contents and shown paths are taken from the opened descriptors,
 * not by looking the name up again. The project functions at the end only turn an id into a root
 * folder and pass it on.
 */
#include "services/project_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>

#include "core/confined.hpp"
#include "core/confined_request.hpp"
#include "core/path_scope.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::services {
namespace {
// Dependency, build and system folders that would drown a listing; matched exactly.
constexpr std::array<std::string_view, 6> kHiddenNames{".git",    "dist",      "build",
                                                       "release", ".DS_Store", "node_modules"};

// false sorts before true, which puts folders first. `name` is a view into the entry the key was
// made from, so that entry must neither move nor change while the key is in use.
struct SortKey {
  bool is_file;
  std::string lower;
  std::string_view name;

  friend bool operator<(const SortKey& a, const SortKey& b) {
    return std::tie(a.is_file, a.lower, a.name) < std::tie(b.is_file, b.lower, b.name);
  }
};

SortKey sort_key(const ProjectFileEntry& entry) {
  return {entry.type == FileEntryType::file, to_lower(entry.name), entry.name};
}

// The target's path relative to where the kernel says the root is now, so a project registered
// through a symbolic link gets paths that the next call accepts; the request's own path below
// the root when the kernel cannot tell.
std::string shown_path(const ConfinedDir& root, int target_fd, std::string_view below) {
  const auto root_path = descriptor_path(root.fd.get());
  const auto target_path = descriptor_path(target_fd);
  if (!root_path || !target_path) return decode_utf8_lossy(below);
  return relative_display_path(*root_path, *target_path);
}

}  // namespace

// Builds two keys, with two lower-cased copies, on every call; the listing below keeps its keys
// instead.
bool file_entry_order(const ProjectFileEntry& a, const ProjectFileEntry& b) {
  return sort_key(a) < sort_key(b);
}

Result<std::vector<ProjectFileEntry>> list_files_in_root(const std::filesystem::path& root,
                                                         std::optional<std::string_view> dir) {
  const std::string_view request = dir.value_or(".");
  // Must succeed before anything is opened: `scoped.below` is the part that is opened from the
  // root, `scoped.path` the full path that error texts show.
  const ScopedPath scoped = TRY(resolve_below_root(root, request));
  const ConfinedDir repository = TRY(open_request_root(root, LinkPolicy::stay_inside));
  const std::string folder_text = path_to_text(scoped.path);
  // O_DIRECTORY makes the open fail on a regular file, which is how a request for "src/x.c" ends
  // as "Not a directory".
  auto folder = open_beneath(repository, scoped.below, O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(confined_error(folder.error(), request, folder_text));
  auto listed = list_folder(folder->get());
  if (!listed) return std::unexpected(app_error_from_io(listed.error(), folder_text));

  const std::string prefix = shown_path(repository, folder->get(), scoped.below);
  std::vector<ProjectFileEntry> entries;
  for (const auto& entry : *listed) {
    // Symbolic links, pipes, sockets and devices are of neither kind and drop out here.
    if (entry.kind != EntryKind::folder && entry.kind != EntryKind::file) continue;
    std::string name = decode_utf8_lossy(entry.name);
    if (std::ranges::find(kHiddenNames, name) != kHiddenNames.end()) continue;
    // The prefix is empty for the root itself, where joining would give "/src" instead of "src".
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    const auto type = entry.kind == EntryKind::folder ? FileEntryType::dir : FileEntryType::file;
    entries.push_back({std::move(name), std::move(path), type});
  }

  // Lower-casing is the costly part of a comparison: done once per entry, not per comparison.
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(sort_key(entry));
  // Positions are sorted, not entries, because the keys hold views of the entries' names. For
  // names b, a the order becomes 1, 0.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<ProjectFileEntry> sorted;
  sorted.reserve(entries.size());
  // Moving is allowed only now: it empties the names that the keys refer to, and no key is read
  // after the sort.
  for (std::size_t index : order) sorted.push_back(std::move(entries[index]));
  return sorted;
}

Result<ProjectFileContent> read_file_in_root(const std::filesystem::path& root,
                                             std::string_view path) {
  const ScopedPath scoped = TRY(resolve_below_root(root, path));
  const ConfinedDir repository = TRY(open_request_root(root, LinkPolicy::stay_inside));
  const std::string target_text = path_to_text(scoped.path);
  auto file = open_file_beneath(repository, scoped.below);
  if (!file) return std::unexpected(confined_error(file.error(), path, target_text));

  // The size comes from the opened file's own record. With 400'001 bytes, 400'000 are read,
  // `truncated` is set and `size` still reports 400'001.
  const auto size = static_cast<std::uint64_t>(file->info.st_size);
  auto bytes = read_up_to(file->fd.get(), std::min<std::uint64_t>(size, max_file_read_bytes));
  if (!bytes) return std::unexpected(app_error_from_io(bytes.error(), target_text));

  ProjectFileContent content;
  content.path = shown_path(repository, file->fd.get(), scoped.below);
  // A zero byte at offset 8'191 makes the file binary, one at 8'192 is past the probe. substr
  // stops at the end of shorter files, so an empty file counts as text.
  content.binary =
      std::string_view(*bytes).substr(0, binary_probe_bytes).find('\0') != std::string_view::npos;
  // Bytes that are not UTF-8 become replacement characters, so the text can be longer than the
  // bytes read.
  if (!content.binary) content.content = decode_utf8_lossy(*bytes);
  content.truncated = size > max_file_read_bytes;
  content.size = size;
  return content;
}

Result<std::vector<ProjectFileEntry>> list_project_files(db::Db& db, std::string_view id,
                                                         std::optional<std::string_view> dir) {
  auto root = TRY(project_repo_path(db, id));
  return list_files_in_root(root, dir);
}

Result<ProjectFileContent> read_project_file(db::Db& db, std::string_view id,
                                             std::string_view path) {
  // Refused before the database is asked. A listing takes an empty path as the root, but a read
  // has to name a file.
  if (path.empty()) return fail(400, "Invalid request: path must not be empty");
  auto root = TRY(project_repo_path(db, id));
  return read_file_in_root(root, path);
}

}  // namespace vorlik::services
