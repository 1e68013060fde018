/*
 * Joins the command families' declaration arrays into a single list and works out from it which
 * declared commands no dispatcher table serves. Both lists are built on first use and kept in
 * function-local statics, so the returned spans stay valid until the process ends. The second list
 * depends on the first and on command_names(), so putting a handler in its table takes the command
 * off the list with no edit here.
 */
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "commands/agents_contract.hpp"
#include "commands/app_contract.hpp"
#include "commands/artifacts_contract.hpp"
#include "commands/chatgpt_account_contract.hpp"
#include "commands/declaration.hpp"
#include "commands/dispatcher.hpp"
#include "commands/files_contract.hpp"
#include "commands/flows_contract.hpp"
#include "commands/folders_contract.hpp"
#include "commands/git_contract.hpp"
#include "commands/projects_contract.hpp"
#include "commands/providers_contract.hpp"
#include "commands/repos_contract.hpp"
#include "commands/runs_contract.hpp"
#include "commands/thread_contents_contract.hpp"
#include "commands/threads_contract.hpp"
#include "commands/updates_contract.hpp"
#include "commands/uploads_contract.hpp"
#include "commands/venture_contract.hpp"
#include "commands/websearch_contract.hpp"

namespace vorlik::commands {
namespace {

using namespace contract;

// The families' arrays can differ in length and so in type; the explicit spans give std::array one
// element type to deduce. The order here becomes the order of declared_commands(), and a family
// left out would be absent from both lists.
constexpr std::array kFamilies{
    std::span<const DeclaredCommand>(kAppContract),
    std::span<const DeclaredCommand>(kProjectContract),
    std::span<const DeclaredCommand>(kRepoContract),
    std::span<const DeclaredCommand>(kFileContract),
    std::span<const DeclaredCommand>(kFolderContract),
    std::span<const DeclaredCommand>(kThreadContract),
    std::span<const DeclaredCommand>(kThreadContentContract),
    std::span<const DeclaredCommand>(kArtifactContract),
    std::span<const DeclaredCommand>(kUploadContract),
    std::span<const DeclaredCommand>(kProviderContract),
    std::span<const DeclaredCommand>(kRunContract),
    std::span<const DeclaredCommand>(kFlowContract),
    std::span<const DeclaredCommand>(kAgentContract),
    std::span<const DeclaredCommand>(kChatgptAccountContract),
    std::span<const DeclaredCommand>(kUpdateContract),
    std::span<const DeclaredCommand>(kWebSearchContract),
    std::span<const DeclaredCommand>(kGitContract),
    std::span<const DeclaredCommand>(kVentureContract),
};

std::vector<DeclaredCommand> all_declared() {
  std::vector<DeclaredCommand> all;
  for (const auto family : kFamilies) all.insert(all.end(), family.begin(), family.end());
  return all;
}

std::vector<std::string_view> declared_without_handler() {
  const auto built = command_names();
  std::vector<std::string_view> not_built;
  for (const auto& command : declared_commands()) {
    // Matching is by name alone. With a, b and c declared and a and c in the tables, the result is
    // b; declaration order is kept.
    if (std::ranges::find(built, command.name) == built.end()) not_built.push_back(command.name);
  }
  return not_built;
}

}  // namespace

std::span<const DeclaredCommand> declared_commands() {
  static const std::vector<DeclaredCommand> all = all_declared();
  return all;
}

std::span<const std::string_view> commands_not_built() {
  static const std::vector<std::string_view> not_built = declared_without_handler();
  return not_built;
}

}  // namespace vorlik::commands
