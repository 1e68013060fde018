#include "services/git/untrusted_git.hpp"

#include "core/process_runner.hpp"

namespace vorlik::services {
namespace {

constexpr std::size_t kConfigOutputCap = 1024 * 1024;

std::vector<std::string> fixed_overrides(std::string_view repository) {
  return {"-c", "core.fsmonitor=false",    "-c", "core.hooksPath=/dev/null",
          "-c", "log.showSignature=false", "-c", "diff.ignoreSubmodules=dirty",
          "-C", std::string(repository)};
}

// `scope NUL key LF value NUL` records from `git config -z --show-scope --get-regexp`: the
// names of the filter drivers defined outside the user's own global config. Nothing when the
// output is out of form or a name would not survive `-c name=value`.
std::optional<std::vector<std::string>> repository_filter_names(std::string_view output) {
  std::vector<std::string> names;
  while (!output.empty()) {
    const std::size_t scope_end = output.find('\0');
    if (scope_end == std::string_view::npos) return std::nullopt;
    const std::string_view scope = output.substr(0, scope_end);
    output.remove_prefix(scope_end + 1);
    const std::size_t record_end = output.find('\0');
    if (record_end == std::string_view::npos) return std::nullopt;
    const std::string_view key = output.substr(0, output.find('\n'));
    output.remove_prefix(record_end + 1);
    if (scope == "global" || scope == "command") continue;
    // "filter." name "." variable; the name may itself hold dots.
    const std::size_t last_dot = key.rfind('.');
    if (!key.starts_with("filter.") || last_dot <= 7) return std::nullopt;
    const std::string_view name = key.substr(7, last_dot - 7);
    // A name cut short by "=", or whose bytes were not UTF-8 (the runner replaced them), would
    // override another driver than the one git runs.
    if (name.find('=') != std::string_view::npos ||
        name.find("\xEF\xBF\xBD") != std::string_view::npos) {
      return std::nullopt;
    }
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> git_arguments(const GitInvocation& git,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> all = git.arguments;
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

std::optional<GitInvocation> untrusted_repo_git(const Environment& environment,
                                                std::string_view repository,
                                                std::uint64_t timeout_ms) {
  GitInvocation git{.environment = environment, .arguments = fixed_overrides(repository)};
  git.environment["GIT_CONFIG_NOSYSTEM"] = "1";
  git.environment["GIT_OPTIONAL_LOCKS"] = "0";
  const auto listed =
      run_process(git.environment, std::nullopt, std::nullopt, "git",
                  git_arguments(git, {"config", "-z", "--show-scope", "--get-regexp",
                                      R"(^filter\..+\.(clean|smudge|process)$)"}),
                  timeout_ms, kConfigOutputCap);
  std::optional<std::vector<std::string>> names;
  if (listed && listed->stdout_text.size() < kConfigOutputCap) {
    names = repository_filter_names(listed->stdout_text);
  } else if (listed.error().exited_normally && listed.error().exit_code == 1) {
    names.emplace();  // no driver defined anywhere
  }
  if (!names) return std::nullopt;
  // Overrides go ahead of "-C", with the fixed ones.
  auto at = git.arguments.end() - 2;
  for (const std::string& name : *names) {
    for (const char* variable : {"clean", "smudge", "process"}) {
      at = git.arguments.insert(at, {"-c", "filter." + name + "." + variable + "="}) + 2;
    }
    at = git.arguments.insert(at, {"-c", "filter." + name + ".required=false"}) + 2;
  }
  return git;
}

}  // namespace vorlik::services
