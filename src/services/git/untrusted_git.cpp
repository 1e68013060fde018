#include "services/git/untrusted_git.hpp"

#include <filesystem>

#include "core/process_runner.hpp"
#include "core/text.hpp"

namespace vorlik::services {
namespace {

constexpr std::size_t kConfigOutputCap = 1024 * 1024;

constexpr std::string_view kOriginUrlKey = "remote.origin.url";

// The overrides every invocation carries, then where the repository is: found from the folder
// as git finds it, or named outright so that a `.git` which is not a repository is not taken
// for the one enclosing it.
GitInvocation fixed_invocation(const Environment& environment, std::string_view repository,
                               RepoLookup lookup) {
  GitInvocation git{.environment = environment,
                    .arguments = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                  "-c", "log.showSignature=false", "-c",
                                  "diff.ignoreSubmodules=dirty", "-C", std::string(repository)}};
  if (lookup == RepoLookup::exact) {
    const std::filesystem::path folder(repository);
    git.arguments.push_back("--git-dir=" + (folder / ".git").native());
    git.arguments.push_back("--work-tree=" + folder.native());
  }
  git.environment["GIT_CONFIG_NOSYSTEM"] = "1";
  git.environment["GIT_OPTIONAL_LOCKS"] = "0";
  return git;
}

struct RepositoryConfig {
  std::vector<std::string> filter_names;
  std::optional<std::string> origin_url;
};

// `scope NUL key LF value NUL` records from `git config -z --show-scope --get-regexp`: the
// names of the filter drivers defined outside the user's own global config, and the origin's
// URL (the last one given, as `git config --get` answers). Nothing when the output is out of
// form or a driver's name would not survive `-c name=value`.
std::optional<RepositoryConfig> read_repository_config(std::string_view output) {
  RepositoryConfig config;
  while (!output.empty()) {
    const std::size_t scope_end = output.find('\0');
    if (scope_end == std::string_view::npos) return std::nullopt;
    const std::string_view scope = output.substr(0, scope_end);
    output.remove_prefix(scope_end + 1);
    const std::size_t record_end = output.find('\0');
    if (record_end == std::string_view::npos) return std::nullopt;
    const std::string_view record = output.substr(0, record_end);
    output.remove_prefix(record_end + 1);
    const std::size_t key_end = record.find('\n');
    const std::string_view key = record.substr(0, key_end);
    if (key == kOriginUrlKey) {
      const std::string_view url =
          key_end == std::string_view::npos ? std::string_view{} : trim(record.substr(key_end + 1));
      config.origin_url = url.empty() ? std::nullopt : std::optional<std::string>(url);
      continue;
    }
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
    config.filter_names.emplace_back(name);
  }
  return config;
}

}  // namespace

std::vector<std::string> git_arguments(const GitInvocation& git,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> all = git.arguments;
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

GitInvocation untrusted_history_git(const Environment& environment, std::string_view repository,
                                    RepoLookup lookup) {
  return fixed_invocation(environment, repository, lookup);
}

std::optional<RepoGitAndOrigin> untrusted_repo_git_and_origin(const Environment& environment,
                                                              std::string_view repository,
                                                              std::uint64_t timeout_ms,
                                                              RepoLookup lookup) {
  GitInvocation git = fixed_invocation(environment, repository, lookup);
  const auto listed = run_process(
      git.environment, std::nullopt, std::nullopt, "git",
      git_arguments(git, {"config", "-z", "--show-scope", "--get-regexp",
                          R"(^(filter\..+\.(clean|smudge|process)|remote\.origin\.url)$)"}),
      timeout_ms, kConfigOutputCap);
  std::optional<RepositoryConfig> config;
  if (listed && listed->stdout_text.size() < kConfigOutputCap) {
    config = read_repository_config(listed->stdout_text);
  } else if (listed.error().exited_normally && listed.error().exit_code == 1) {
    config.emplace();  // neither a driver nor an origin defined anywhere
  }
  if (!config) return std::nullopt;
  // Overrides go ahead of "-C" and the repository's location, with the fixed ones.
  const auto location_size = lookup == RepoLookup::exact ? 4 : 2;
  auto at = git.arguments.end() - location_size;
  for (const std::string& name : config->filter_names) {
    for (const char* variable : {"clean", "smudge", "process"}) {
      at = git.arguments.insert(at, {"-c", "filter." + name + "." + variable + "="}) + 2;
    }
    at = git.arguments.insert(at, {"-c", "filter." + name + ".required=false"}) + 2;
  }
  return RepoGitAndOrigin{.git = std::move(git), .origin_url = std::move(config->origin_url)};
}

std::optional<GitInvocation> untrusted_repo_git(const Environment& environment,
                                                std::string_view repository,
                                                std::uint64_t timeout_ms) {
  auto found =
      untrusted_repo_git_and_origin(environment, repository, timeout_ms, RepoLookup::discovered);
  if (!found) return std::nullopt;
  return std::move(found->git);
}

}  // namespace vorlik::services
