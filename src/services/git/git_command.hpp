#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "core/process.hpp"
#include "core/process_runner.hpp"
#include "services/git/untrusted_git.hpp"

namespace vorlik::services {

inline constexpr std::uint64_t git_local_timeout_ms = 10000;
// For the operations that reach the remote: fetch, push, pull.
inline constexpr std::uint64_t git_remote_timeout_ms = 30000;
inline constexpr std::size_t git_output_cap = 4 * 1024 * 1024;

// `git <untrusted_repo_git overrides> -C <repository> <arguments…>` with the local timeout: its
// trimmed standard output, or nothing when git failed, timed out or printed only white space.
// Failures stay silent. Reads never run a program the repository names.
std::optional<std::string> read_git_output(const Environment& environment,
                                           std::string_view repository,
                                           const std::vector<std::string>& arguments);

// The same with the caller's own time limit and cap per output stream.
std::optional<std::string> read_git_output(const Environment& environment,
                                           std::string_view repository,
                                           const std::vector<std::string>& arguments,
                                           std::uint64_t timeout_ms, std::size_t cap);

// The same through an invocation built once for several reads of one repository.
std::optional<std::string> read_git_output(const GitInvocation& git,
                                           const std::vector<std::string>& arguments,
                                           std::uint64_t timeout_ms, std::size_t cap);

// The environment with every way git or ssh could ask for a password turned off: the window has
// no terminal, and a poll that ran every 30 s would otherwise open a prompt each time.
Environment without_prompts(Environment environment);

// The failure's message with the credentials of every URL in it hidden: remotes configured by
// hand carry tokens, and git repeats the URL in its errors.
std::string shown_failure(const ProcessFailure& failure);

// `git -C <repository> <arguments…>`, without prompts: the trimmed standard output (possibly empty)
// or the runner's failure. For what the user asks of their repository (commit, checkout, fetch…),
// so the repository's hooks and drivers run as they would in the user's own git.
Expected<std::string, ProcessFailure> run_git(const Environment& environment,
                                              std::string_view repository,
                                              const std::vector<std::string>& arguments,
                                              std::uint64_t timeout_ms,
                                              std::size_t cap = git_output_cap);

// Whether the full ref name (refs/heads/…, refs/remotes/origin/…) exists.
bool show_ref_exists(const Environment& environment, std::string_view repository,
                     const std::string& ref);

// The same through an invocation built once for several reads of one repository.
bool show_ref_exists(const GitInvocation& git, const std::string& ref);

}  // namespace vorlik::services
