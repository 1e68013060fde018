#include "commands/repos.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_shape.hpp"
#include "services/git_repos.hpp"

namespace vorlik::commands {
namespace {

Reply handle_scan_repos(const Call& call, const CommandEnv& env) {
  const auto refresh = TRY(read_bool(call, "refresh"));
  return to_json_value(TRY(services::scan_git_repos(*env.state, refresh)));
}

constexpr std::array kRepoCommands{
    CommandSpec{"scan_repos", Answered::task, handle_scan_repos},
};

}  // namespace

std::span<const CommandSpec> repo_commands() {
  return kRepoCommands;
}

}  // namespace vorlik::commands
