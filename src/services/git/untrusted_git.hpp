#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"

namespace vorlik::services {

// How git is run on the application's own behalf in a repository whose files it does not trust
// (the repository scan, the change tracker, branch and status reads). A folder on disk is enough
// to carry a `.git/config` naming programs for git to run, so the invocation turns off each way
// a read could reach one:
//   - `core.fsmonitor` (status asks it for changed files): off;
//   - hooks: looked for under /dev/null, where none can be;
//   - signatures: `log.showSignature` off, so `log` never runs `gpg.program`;
//   - filter drivers (`filter.<name>.clean`, `smudge`, `process`, chosen per file by
//     `.gitattributes`, run when status compares a file whose stat data changed): every driver
//     the repository's own config defines is emptied; drivers of the user's global config stay;
//   - submodules: status does not start a git inside them (their config is the repository's
//     too), so only a changed submodule commit shows, not changes within it;
//   - system config off (GIT_CONFIG_NOSYSTEM) and no optional locks taken (GIT_OPTIONAL_LOCKS=0),
//     so the user's own git never meets our index.lock.
// Commands that print patches (diff, log -p, show) must add `--no-ext-diff --no-textconv`: the
// repository's diff drivers are not emptied, as an emptied one fails the command.
struct GitInvocation {
  Environment environment;
  // Everything between "git" and its command: the overrides and "-C <repository>".
  std::vector<std::string> arguments;
};

// Asks git once (`git config`, which runs nothing) which filter drivers the repository defines.
// Nothing when that cannot be known, or a driver's name cannot be overridden: git must then not
// be run there at all.
std::optional<GitInvocation> untrusted_repo_git(const Environment& environment,
                                                std::string_view repository,
                                                std::uint64_t timeout_ms);

enum class RepoLookup {
  discovered,  // from the folder, as git finds a repository
  exact,       // the folder's own `.git` and work tree, named outright
};

// As `untrusted_repo_git`, with the repository's `remote.origin.url` read by the same
// `git config`: the repository scan asks both of many repositories, and each git it starts is
// most of its time.
struct RepoGitAndOrigin {
  GitInvocation git;
  std::optional<std::string> origin_url;
};
std::optional<RepoGitAndOrigin> untrusted_repo_git_and_origin(const Environment& environment,
                                                              std::string_view repository,
                                                              std::uint64_t timeout_ms,
                                                              RepoLookup lookup);

// The fixed overrides alone, which take no `git config` to build: enough for commands that
// convert no work-tree file, such as `log` without patches.
GitInvocation untrusted_history_git(const Environment& environment, std::string_view repository,
                                    RepoLookup lookup);

// The invocation followed by `arguments`, as handed to the process runner.
std::vector<std::string> git_arguments(const GitInvocation& git,
                                       const std::vector<std::string>& arguments);

}  // namespace vorlik::services
