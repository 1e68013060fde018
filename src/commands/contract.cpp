#include <array>
#include <span>
#include <vector>

#include "commands/agents_contract.hpp"
#include "commands/app_contract.hpp"
#include "commands/artifacts_contract.hpp"
#include "commands/chatgpt_account_contract.hpp"
#include "commands/declaration.hpp"
#include "commands/files_contract.hpp"
#include "commands/flows_contract.hpp"
#include "commands/folders_contract.hpp"
#include "commands/projects_contract.hpp"
#include "commands/providers_contract.hpp"
#include "commands/repos_contract.hpp"
#include "commands/runs_contract.hpp"
#include "commands/thread_contents_contract.hpp"
#include "commands/threads_contract.hpp"
#include "commands/updates_contract.hpp"
#include "commands/uploads_contract.hpp"

namespace vorlik::commands {
namespace {

using namespace contract;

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
};

std::vector<DeclaredCommand> all_declared() {
  std::vector<DeclaredCommand> all;
  for (const auto family : kFamilies) all.insert(all.end(), family.begin(), family.end());
  return all;
}

constexpr std::array<std::string_view, 33> kNotBuilt{
    "get_websearch_config",
    "update_websearch_config",
    "websearch_query",
    "git_status",
    "git_create_branch",
    "git_commit",
    "git_push",
    "git_pull",
    "git_branches",
    "git_checkout_default",
    "git_pull_default",
    "git_delete_branch",
    "git_suggest_commit",
    "git_suggest_pr",
    "github_pr",
    "github_create_pr",
    "github_merge_pr",
    "list_venture_documents",
    "pick_venture_build_repository",
    "pick_venture_documents",
    "get_venture_document_content",
    "delete_venture_document",
    "list_evidence",
    "list_assumptions",
    "update_assumption_status",
    "get_venture_state",
    "venture_next_steps",
    "list_phase_gates",
    "venture_pending_scorecard",
    "decide_phase_gate",
    "list_experiments",
    "create_experiment",
    "update_experiment",
};

}  // namespace

std::span<const DeclaredCommand> declared_commands() {
  static const std::vector<DeclaredCommand> all = all_declared();
  return all;
}

std::span<const std::string_view> commands_not_built() {
  return kNotBuilt;
}

}  // namespace vorlik::commands
