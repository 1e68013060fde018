/*
 * Answers a repository scan as JSON and pairs the handler with its declaration in a command table;
 * a failed scan leaves through TRY as the error reply.
 */
#include "commands/repos.hpp"

#include <array>

#include "commands/repos_contract.hpp"
#include "core/json_shape.hpp"
#include "services/git_repos.hpp"

namespace vorlik::commands {
namespace {

Reply handle_scan_repos(ScanReposArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::scan_git_repos(*env.state, args.refresh)));
}

constexpr std::array kRepoCommands{
    command<handle_scan_repos>(contract::scan_repos),
};

}  // namespace

// The span points into a constexpr array of static storage, so it stays valid after the call.
std::span<const CommandSpec> repo_commands() {
  return kRepoCommands;
}

}  // namespace vorlik::commands
