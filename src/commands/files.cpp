#include "commands/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <system_error>
#include <tuple>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "core/path_scope.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::commands {
namespace {

// Dependency, build and system folders that would drown a listing; matched exactly.
constexpr std::array<std::string_view, 6> kHiddenNames{".git",    "dist",      "build",
                                                       "release", ".DS_Store", "node_modules"};

std::error_code last_error() {
  return {errno, std::system_category()};
}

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

// The kind of an entry without following a link; none when it cannot be told or is neither a
// folder nor a regular file.
std::optional<FileEntryType> entry_type(int folder_fd, const dirent& entry) {
  unsigned char kind = entry.d_type;
  if (kind == DT_UNKNOWN) {
    struct stat info {};
    if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return FileEntryType::dir;
    if (S_ISREG(info.st_mode)) return FileEntryType::file;
    return std::nullopt;
  }
  if (kind == DT_DIR) return FileEntryType::dir;
  if (kind == DT_REG) return FileEntryType::file;
  return std::nullopt;
}

// Refusals for what is not a regular file, from metadata taken without following a link.
Result<void> require_regular_file(mode_t mode) {
  if (S_ISLNK(mode)) return fail(400, "Symlinks are not supported");
  if (S_ISDIR(mode)) return fail(400, "Path is a directory");
  if (!S_ISREG(mode)) return fail(400, "Path is not a file");
  return {};
}

Json entry_to_json(const ProjectFileEntry& entry) {
  return Json{{"name", entry.name},
              {"path", entry.path},
              {"type", entry.type == FileEntryType::dir ? "dir" : "file"}};
}

Json content_to_json(const ProjectFileContent& file) {
  return Json{{"path", file.path},
              {"content", file.content},
              {"truncated", file.truncated},
              {"binary", file.binary},
              {"size", file.size}};
}

void glue_list_project_files(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto dir = read_optional_string(call, "dir");
  if (!dir) return call.responder.reject(dir.error());
  reply(call, list_project_files(*env.state->db, *id, *dir), [](const auto& entries) {
    Json array = Json::array();
    for (const auto& entry : entries) array.push_back(entry_to_json(entry));
    return array;
  });
}

void glue_read_project_file(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto path = read_string(call, "path");
  if (!path) return call.responder.reject(path.error());
  reply(call, read_project_file(*env.state->db, *id, *path), content_to_json);
}

constexpr std::array kFileCommands{
    CommandSpec{"list_project_files", Answered::task, glue_list_project_files},
    CommandSpec{"read_project_file", Answered::task, glue_read_project_file},
};

}  // namespace

bool file_entry_order(const ProjectFileEntry& a, const ProjectFileEntry& b) {
  return sort_key(a) < sort_key(b);
}

Result<std::vector<ProjectFileEntry>> list_files_in_root(const std::filesystem::path& root,
                                                         std::optional<std::string_view> dir) {
  auto folder = TRY(resolve_existing_in_root(root, dir.value_or(".")));
  const std::string folder_text = path_to_text(folder.path);
  UniqueFd fd(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(app_error_from_io(last_error(), folder_text));
  DIR* stream = ::fdopendir(fd.get());
  if (stream == nullptr) return std::unexpected(app_error_from_io(last_error(), folder_text));
  fd.release();
  std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, ::closedir);

  // Paths are shown relative to the canonical root, so a project registered through a
  // symbolic link gets paths that the next call accepts.
  const std::string prefix = relative_display_path(folder.root, folder.path);
  std::vector<ProjectFileEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(app_error_from_io(last_error(), folder_text));
      break;
    }
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = decode_utf8_lossy(raw);
    if (std::ranges::find(kHiddenNames, name) != kHiddenNames.end()) continue;
    auto type = entry_type(::dirfd(stream), *entry);
    if (!type) continue;
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    entries.push_back({std::move(name), std::move(path), *type});
  }

  // Lower-casing is the costly part of a comparison: done once per entry, not per comparison.
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(sort_key(entry));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<ProjectFileEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t index : order) sorted.push_back(std::move(entries[index]));
  return sorted;
}

Result<ProjectFileContent> read_file_in_root(const std::filesystem::path& root,
                                             std::string_view path) {
  auto target = TRY(resolve_existing_in_root(root, path));
  const std::string target_text = path_to_text(target.path);

  struct stat info {};
  if (::lstat(target.path.c_str(), &info) != 0) {
    return std::unexpected(app_error_from_io(last_error(), target_text));
  }
  TRY(require_regular_file(info.st_mode));
  // The file may have been swapped since the check: a link is refused at the open, and what
  // was opened is checked again, so a pipe put in its place never blocks the read.
  UniqueFd fd(::open(target.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return fail(400, "Symlinks are not supported");
    return std::unexpected(app_error_from_io(last_error(), target_text));
  }
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(app_error_from_io(last_error(), target_text));
  }
  TRY(require_regular_file(info.st_mode));

  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::string bytes(std::min<std::uint64_t>(size, max_file_read_bytes), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(app_error_from_io(last_error(), target_text));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);

  ProjectFileContent content;
  content.path = relative_display_path(target.root, target.path);
  content.binary =
      std::string_view(bytes).substr(0, binary_probe_bytes).find('\0') != std::string_view::npos;
  if (!content.binary) content.content = decode_utf8_lossy(bytes);
  content.truncated = size > max_file_read_bytes;
  content.size = size;
  return content;
}

Result<std::vector<ProjectFileEntry>> list_project_files(db::Db& db, std::string_view id,
                                                         std::optional<std::string_view> dir) {
  auto root = TRY(services::project_repo_path(db, id));
  return list_files_in_root(root, dir);
}

Result<ProjectFileContent> read_project_file(db::Db& db, std::string_view id,
                                             std::string_view path) {
  if (path.empty()) return fail(400, "Invalid request: path must not be empty");
  auto root = TRY(services::project_repo_path(db, id));
  return read_file_in_root(root, path);
}

std::span<const CommandSpec> file_commands() {
  return kFileCommands;
}

}  // namespace vorlik::commands
