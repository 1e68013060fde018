#include "commands/repos.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "services/git_repos.hpp"

namespace vorlik::commands {
namespace {

void glue_scan_repos(Call& call, const CommandEnv& env) {
  auto refresh = read_bool(call, "refresh");
  if (!refresh) return call.responder.reject(refresh.error());
  reply(call, services::scan_git_repos(*env.state, *refresh));
}

constexpr std::array kRepoCommands{
    CommandSpec{"scan_repos", Answered::task, glue_scan_repos},
};

}  // namespace

std::span<const CommandSpec> repo_commands() {
  return kRepoCommands;
}

}  // namespace vorlik::commands
