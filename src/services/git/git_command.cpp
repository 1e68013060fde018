/*
 * Starts git in two ways. run_git hands over the repository and the arguments as they are, with
 * prompts off, and keeps the failure for the caller; read_git_output goes through a GitInvocation
 * and turns a failure into nothing. The read overloads call one another: the shortest fills in the
 * local limits, the next builds the invocation, and the last runs the process. show_ref_exists
 * comes in both kinds.
 */
#include "services/git/git_command.hpp"

#include "core/text.hpp"
#include "services/git/git_remote.hpp"

namespace vorlik::services {
namespace {

// The repository goes to -C unchanged, ahead of the caller's arguments.
std::vector<std::string> plain_git_arguments(std::string_view repository,
                                             const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-C", std::string(repository)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

}  // namespace

Environment without_prompts(Environment environment) {
  // The parameter is a copy, so the caller's environment keeps its own values.
  environment["GIT_TERMINAL_PROMPT"] = "0";
  // Set and empty: git then asks no helper program at all, not even core.askPass or ssh's.
  environment["GIT_ASKPASS"] = "";
  environment["SSH_ASKPASS"] = "";
  return environment;
}

std::string shown_failure(const ProcessFailure& failure) {
  // run_git passes the runner's message on unchanged, so text meant for display needs to go
  // through here first.
  return redact_remote_urls_in(failure.message);
}

Expected<std::string, ProcessFailure> run_git(const Environment& environment,
                                              std::string_view repository,
                                              const std::vector<std::string>& arguments,
                                              std::uint64_t timeout_ms, std::size_t cap) {
  auto result = run_process(without_prompts(environment), std::nullopt, std::nullopt, "git",
                            plain_git_arguments(repository, arguments), timeout_ms, cap);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::string(trim(result->stdout_text));
}

std::optional<std::string> read_git_output(const GitInvocation& git,
                                           const std::vector<std::string>& arguments,
                                           std::uint64_t timeout_ms, std::size_t cap) {
  auto result = run_process(git.environment, std::nullopt, std::nullopt, "git",
                            git_arguments(git, arguments), timeout_ms, cap);
  if (!result) return std::nullopt;
  std::string_view text = trim(result->stdout_text);
  // A clean `git status --porcelain` prints nothing and so looks like a failed run here; run_git
  // keeps the two apart.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> read_git_output(const Environment& environment,
                                           std::string_view repository,
                                           const std::vector<std::string>& arguments,
                                           std::uint64_t timeout_ms, std::size_t cap) {
  const auto git = untrusted_repo_git(environment, repository, timeout_ms);
  if (!git) return std::nullopt;
  return read_git_output(*git, arguments, timeout_ms, cap);
}

std::optional<std::string> read_git_output(const Environment& environment,
                                           std::string_view repository,
                                           const std::vector<std::string>& arguments) {
  return read_git_output(environment, repository, arguments, git_local_timeout_ms, git_output_cap);
}

bool show_ref_exists(const Environment& environment, std::string_view repository,
                     const std::string& ref) {
  // --verify wants the full name, so "main" is not found where "refs/heads/main" is. A run that
  // fails for another reason, such as the time limit, also reads as absent.
  return run_git(environment, repository, {"show-ref", "--verify", "--quiet", ref},
                 git_local_timeout_ms)
      .has_value();
}

bool show_ref_exists(const GitInvocation& git, const std::string& ref) {
  // read_git_output would not do: with --quiet a ref that exists prints nothing, which it reports
  // the same way as a failure. The exit status carries the answer.
  return run_process(git.environment, std::nullopt, std::nullopt, "git",
                     git_arguments(git, {"show-ref", "--verify", "--quiet", ref}),
                     git_local_timeout_ms, git_output_cap)
      .has_value();
}

}  // namespace vorlik::services
