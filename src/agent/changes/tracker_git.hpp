#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "services/git/untrusted_git.hpp"

namespace vorlik::agent {

// How the change tracker runs git: through the invocation that runs nothing the repository
// names, no input, standard error discarded, in a process group of its own that is killed whole
// when the bound passes, so a hanging git (or anything it started) never outlives the call.
struct TrackerGit {
  std::filesystem::path root;
  // None when git cannot be run safely there: every call then fails.
  std::optional<services::GitInvocation> invocation;
  std::chrono::milliseconds timeout{8000};
};

// Asks git once which of the repository's drivers to turn off, for every later call.
TrackerGit tracker_git(std::filesystem::path root, const Environment& login_env,
                       std::chrono::milliseconds timeout);

// Hands standard output to `sink` as it arrives; true only when git exited with 0 in time.
bool stream_git(const TrackerGit& git, const std::vector<std::string>& arguments,
                const std::function<void(std::string_view)>& sink);

// The whole standard output, or none when git failed, timed out or wrote more than `cap` bytes.
std::optional<std::string> git_output(const TrackerGit& git,
                                      const std::vector<std::string>& arguments,
                                      std::size_t cap = 256 * 1024 * 1024);

// One `git cat-file --batch -z` answering for many objects, so a recording pays for one git
// rather than one per path. Each answer is bounded by the git's timeout; a git that fails, hangs
// or answers out of form is killed with its group, and so is one still running when the reader
// goes.
class GitObjectReader {
 public:
  enum class Outcome { found, missing, failed };

  explicit GitObjectReader(const TrackerGit& git);
  GitObjectReader(GitObjectReader&&) noexcept;
  GitObjectReader& operator=(GitObjectReader&&) = delete;
  ~GitObjectReader();

  // Asks for the object `name`; answers come in the order asked, so several may be asked ahead
  // of reading them (a few dozen: the questions wait in a pipe).
  void ask(std::string_view name);
  // Hands the content of the first object asked and not yet answered to `sink` as it arrives,
  // when it is of `type` ("blob", "tree"); an object of another type counts as missing. Once an
  // answer has failed every later one fails at once.
  Outcome answer(std::string_view type, const std::function<void(std::string_view)>& sink);

 private:
  struct Batch;
  std::unique_ptr<Batch> batch_;
};

}  // namespace vorlik::agent
