#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"

namespace vorlik::agent {

// How the change tracker runs git: `git -c core.fsmonitor=false -C <root> <arguments…>` with
// exactly `environment` plus GIT_OPTIONAL_LOCKS=0, no input, standard error discarded, in a
// process group of its own that is killed whole when the bound passes, so a hanging git (or
// anything it started) never outlives the call.
struct TrackerGit {
  std::filesystem::path root;
  Environment environment;
  std::chrono::milliseconds timeout{8000};
};

// Hands standard output to `sink` as it arrives; true only when git exited with 0 in time.
bool stream_git(const TrackerGit& git, const std::vector<std::string>& arguments,
                const std::function<void(std::string_view)>& sink);

// The whole standard output, or none when git failed, timed out or wrote more than `cap` bytes.
std::optional<std::string> git_output(const TrackerGit& git,
                                      const std::vector<std::string>& arguments,
                                      std::size_t cap = 256 * 1024 * 1024);

}  // namespace vorlik::agent
