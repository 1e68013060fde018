#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"
#include "settings/app_state.hpp"
#include "settings/repo_scan_cache.hpp"

namespace vorlik::services {

// A scan younger than this serves calls that do not ask for a fresh one.
inline constexpr std::chrono::seconds kRepoScanCacheAge{20};
// Repositories examined at the same time; each runs its four git commands at once.
inline constexpr std::size_t kRepoFactWorkers = 8;
inline constexpr std::chrono::milliseconds kRepoGitTimeout{8000};
inline constexpr std::size_t kRepoGitOutputCap = 1024 * 1024;

// Whether the walk may enter a folder of this name (the roots themselves are never tested).
bool walk_enters(std::string_view name);

// Appends every folder at or below `folder` (down to `max_level`) that holds a ".git" folder.
// A repository is not entered, links are never followed, and what cannot be read is passed over.
void walk_for_repos(const std::filesystem::path& folder, std::uint32_t level,
                    std::uint32_t max_level, std::vector<std::filesystem::path>& found);

// What git says about one repository, read-only: no fsmonitor program runs and no index lock is
// taken. Without developer tools nothing runs and every fact is empty. Never fails.
settings::RepoInfo repo_git_facts(const std::filesystem::path& repository,
                                  const Environment& environment, bool developer_tools,
                                  std::chrono::milliseconds git_timeout = kRepoGitTimeout);

// The repositories under the configured roots, GitHub ones first, then by name without regard
// to case. Served from the state's cache unless `refresh` or the cache is too old.
Result<std::vector<settings::RepoInfo>> scan_git_repos(
    const settings::AppState& state, bool refresh,
    std::chrono::milliseconds git_timeout = kRepoGitTimeout);

}  // namespace vorlik::services
