#include "services/git_repos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <string>
#include <tuple>

#include "core/path_scope.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "platform/developer_tools.hpp"
#include "services/git/git_command.hpp"
#include "services/git/git_remote.hpp"
#include "services/git/head_commit_date.hpp"
#include "services/git/untrusted_git.hpp"

namespace vorlik::services {
namespace {

// Dependency, build, media and system folders: never a place where the user keeps work.
constexpr std::array<std::string_view, 37> kSkippedNames{
    "node_modules", ".git",      "dist",           "build",
    "out",          ".next",     ".turbo",         ".cache",
    "Caches",       "vendor",    "venv",           ".venv",
    "__pycache__",  "target",    ".gradle",        "Pods",
    "DerivedData",  "pkg",       "OrbStack",       ".orbstack",
    "Containers",   "Parallels", "VirtualBox VMs", ".docker",
    ".colima",      ".lima",     "Library",        "Applications",
    "Music",        "Movies",    "Pictures",       "Plex",
    "OneDrive",     "Postman",   "Postman Agent",  "Public",
    ".Trash"};
constexpr std::array<std::string_view, 5> kSkippedSuffixes{".app", ".photoslibrary", ".bundle",
                                                           ".framework", ".xcodeproj"};

struct FolderEntry {
  std::string name;  // bytes as listed
  bool is_dir = false;
};

// The folder's entries in listing order; none when it cannot be listed.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return entries;
  }
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(info.st_mode);
    }
    entries.push_back({std::string(name), is_dir});
  }
  ::closedir(stream);
  return entries;
}

// Components compared as bytes, so "/a/b/" and "/a/b" are the same repository.
std::vector<std::string_view> components(const std::string& text) {
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  if (rest.starts_with('/')) parts.push_back("/");
  while (!rest.empty()) {
    std::size_t end = std::min(rest.find('/'), rest.size());
    std::string_view name = rest.substr(0, end);
    if (!name.empty() && name != ".") parts.push_back(name);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return parts;
}

void sort_unique_by_components(std::vector<std::filesystem::path>& paths) {
  std::ranges::sort(paths, [](const auto& a, const auto& b) {
    return components(a.native()) < components(b.native());
  });
  auto same = [](const auto& a, const auto& b) {
    return components(a.native()) == components(b.native());
  };
  paths.erase(std::unique(paths.begin(), paths.end(), same), paths.end());
}

std::string description(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Runs `job(i)` for every i below `count` on threads of their own; a thread that cannot start,
// or the first job (in index order) that threw, is the scan's failure.
template <typename F>
Result<void> scan_in_parallel(const std::string& name, std::size_t count, F job) {
  std::vector<std::exception_ptr> failures(count);
  auto started = run_in_parallel(name, count, [&](std::size_t i) {
    try {
      job(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  if (!started) return fail(500, "Repo scan failed: " + started.error().message);
  for (const auto& failure : failures) {
    if (failure) return fail(500, "Repo scan failed: " + description(failure));
  }
  return {};
}

// Every root walked at once, one thread each; the lists joined in root order.
Result<std::vector<std::filesystem::path>> walk_roots(
    const std::vector<std::filesystem::path>& roots, std::uint32_t depth) {
  std::vector<std::vector<std::filesystem::path>> found(roots.size());
  TRY(scan_in_parallel("repo-walk", roots.size(),
                       [&](std::size_t i) { walk_for_repos(roots[i], 0, depth, found[i]); }));
  std::vector<std::filesystem::path> all;
  for (auto& paths : found) all.insert(all.end(), paths.begin(), paths.end());
  return all;
}

// `kRepoFactWorkers` threads take the repositories in turn; each result lands at its own index.
Result<std::vector<settings::RepoInfo>> gather_facts(
    const std::vector<std::filesystem::path>& paths, const Environment& environment,
    std::chrono::milliseconds git_timeout) {
  // Asked only when there is a repository to look at: the answer is kept for the process.
  const bool tools = !paths.empty() && platform::developer_tools_available(environment);
  std::vector<settings::RepoInfo> infos(paths.size());
  std::atomic<std::size_t> next{0};
  TRY(scan_in_parallel("repo-facts", std::min(kRepoFactWorkers, paths.size()), [&](std::size_t) {
    for (std::size_t index = next++; index < paths.size(); index = next++) {
      infos[index] = repo_git_facts(paths[index], environment, tools, git_timeout);
    }
  }));
  return infos;
}

void sort_for_display(std::vector<settings::RepoInfo>& repos) {
  std::vector<std::string> lowered;
  lowered.reserve(repos.size());
  for (const auto& repo : repos) lowered.push_back(to_lower(repo.name));
  std::vector<std::size_t> order(repos.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return std::tuple(!repos[a].is_github, std::string_view(lowered[a]),
                      std::string_view(repos[a].name)) <
           std::tuple(!repos[b].is_github, std::string_view(lowered[b]),
                      std::string_view(repos[b].name));
  });
  std::vector<settings::RepoInfo> sorted;
  sorted.reserve(repos.size());
  for (std::size_t index : order) sorted.push_back(std::move(repos[index]));
  repos = std::move(sorted);
}

bool cache_serves(const settings::RepoScanCache& cache) {
  if (!cache.repos) return false;
  auto now = std::chrono::steady_clock::now();
  auto age = now > cache.completed_at ? now - cache.completed_at
                                      : std::chrono::steady_clock::duration::zero();
  return std::chrono::duration_cast<std::chrono::seconds>(age) < kRepoScanCacheAge;
}

// The branch and whether the tree is dirty, from `git status --porcelain --branch`: its first
// line names the branch ("## main...origin/main [ahead 1]"; "## HEAD (no branch)" when detached,
// as `rev-parse --abbrev-ref` names it; "## No commits yet on main" before the first commit,
// which has none), any line after it is a changed path. Porcelain headers are never translated.
std::pair<std::optional<std::string>, bool> branch_and_dirt(
    const std::optional<std::string>& status) {
  if (!status || !status->starts_with("## ")) return {std::nullopt, false};
  const std::size_t line_end = status->find('\n');
  const std::string_view head = std::string_view(*status).substr(3, line_end - 3);
  const bool dirty = line_end != std::string::npos;
  if (head.starts_with("No commits yet on ") || head.starts_with("Initial commit on "))
    return {std::nullopt, dirty};
  if (head == "HEAD (no branch)") return {"HEAD", dirty};
  return {std::string(head.substr(0, std::min(head.find("..."), head.find(' ')))), dirty};
}

}  // namespace

bool walk_enters(std::string_view name) {
  if (name.starts_with('.')) return false;
  if (std::ranges::find(kSkippedNames, name) != kSkippedNames.end()) return false;
  return std::ranges::none_of(kSkippedSuffixes,
                              [&](std::string_view suffix) { return name.ends_with(suffix); });
}

void walk_for_repos(const std::filesystem::path& folder, std::uint32_t level,
                    std::uint32_t max_level, std::vector<std::filesystem::path>& found) {
  const auto entries = list_folder(folder);
  for (const auto& entry : entries) {
    if (entry.name == ".git" && entry.is_dir) {
      found.push_back(folder);
      return;
    }
  }
  if (level >= max_level) return;
  for (const auto& entry : entries) {
    if (!entry.is_dir || !walk_enters(decode_utf8_lossy(entry.name))) continue;
    walk_for_repos(folder / entry.name, level + 1, max_level, found);
  }
}

settings::RepoInfo repo_git_facts(const std::filesystem::path& repository,
                                  const Environment& environment, bool developer_tools,
                                  std::chrono::milliseconds git_timeout) {
  settings::RepoInfo info{.path = path_to_text(repository), .name = final_name_text(repository)};
  if (!developer_tools) return info;

  // The repository is named outright: a folder whose ".git" is not a repository must not be
  // reported with the facts of whatever repository encloses it. Each git is a process start,
  // most of a scan's time: the origin comes with the config read that makes status safe, the
  // branch with the status, and the last commit is read from the repository's files meanwhile
  // (git is asked only when they cannot answer).
  const auto timeout_ms = static_cast<std::uint64_t>(git_timeout.count());
  const auto path = repository.native();
  std::optional<RepoGitAndOrigin> safe;
  std::optional<std::string> last_commit;
  const auto ask = [&](std::size_t i) {
    if (i == 0) {
      safe = untrusted_repo_git_and_origin(environment, path, timeout_ms, RepoLookup::exact);
    } else {
      last_commit = read_head_commit_date(repository / ".git");
      if (last_commit) return;
      last_commit = read_git_output(untrusted_history_git(environment, path, RepoLookup::exact),
                                    {"log", "-1", "--format=%cI"}, timeout_ms, kRepoGitOutputCap);
    }
  };
  if (!run_in_parallel("repo-git", 2, ask)) {
    // Without threads the same questions are asked one after another.
    ask(0);
    ask(1);
  }
  if (!safe) return info;
  const auto status = read_git_output(safe->git, {"status", "--porcelain", "--branch"}, timeout_ms,
                                      kRepoGitOutputCap);
  const auto& remote_url = safe->origin_url;
  if (auto github = parse_git_remote(remote_url)) {
    info.is_github = true;
    info.github_owner = std::move(github->owner);
    info.github_repo = std::move(github->repo);
  }
  if (remote_url) info.remote_url = redact_remote_url(*remote_url);
  std::tie(info.branch, info.dirty) = branch_and_dirt(status);
  info.last_commit_at = std::move(last_commit);
  return info;
}

Result<std::vector<settings::RepoInfo>> scan_git_repos(const settings::AppState& state,
                                                       bool refresh,
                                                       std::chrono::milliseconds git_timeout) {
  // Read before the cache lock, which is held for a whole scan and takes no other lock.
  const auto settings = settings::settings_snapshot(state);
  settings::RepoScanCache& cache = *state.repo_scan_cache;
  std::lock_guard lock(cache.lock);
  if (!refresh && cache_serves(cache)) return *cache.repos;

  auto paths = TRY(walk_roots(settings.repo_roots, settings.repo_scan_depth));
  sort_unique_by_components(paths);
  const Environment environment = state.login_env ? *state.login_env : Environment{};
  auto repos = TRY(gather_facts(paths, environment, git_timeout));
  sort_for_display(repos);

  cache.repos = repos;
  cache.completed_at = std::chrono::steady_clock::now();
  return repos;
}

}  // namespace vorlik::services
