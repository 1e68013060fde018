/*
 * Lists, for the front end's type declarations, what each command answers, and separately the
 * names of commands that are not built yet. The first table pairs a name with a function that
 * produces the type's declaration on demand; the second holds names alone. Both are compile-time
 * constants handed out as spans. The many includes bring in the record types that the first table
 * names.
 */
#include "commands/answers.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include "commands/artifacts.hpp"
#include "commands/info.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/agents.hpp"
#include "db/repos/artifacts.hpp"
#include "db/repos/flows.hpp"
#include "db/repos/folders.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/thread_changes.hpp"
#include "db/repos/threads.hpp"
#include "services/chatgpt_login.hpp"
#include "services/project_files.hpp"
#include "services/provider_config.hpp"
#include "services/updates/update_manifest.hpp"
#include "services/uploads.hpp"
#include "settings/repo_scan_cache.hpp"

namespace vorlik::commands {
namespace {

// Short names for the table below: a list becomes a vector, and Null stands for commands that
// answer JSON null.
template <typename T>
using List = std::vector<T>;
using Null = std::nullptr_t;

// Each entry stores the command name and a pointer to a function made for its type. For example,
// the list_projects entry calls type<std::vector<db::Project>>() on the declarations it is given,
// and nothing is generated until then. The types are written out by hand, so a command whose
// answer changes in its contract must be changed here too: list_agents is a vector of db::Agent in
// both places. Mind the exceptions to the usual pattern: delete_artifact answers a record where
// the other deletes answer null, and update_check may answer either a record or nothing. The
// array's size follows from the entries.
constexpr std::array kAnswers{
    answers<AppInfo>("app_info"),
    answers<Health>("health"),
    answers<Null>("set_native_theme"),
    answers<Null>("show_main_window"),
    answers<List<db::Project>>("list_projects"),
    answers<db::Project>("get_project"),
    answers<db::Project>("create_project"),
    answers<db::Project>("update_project"),
    answers<Null>("delete_project"),
    answers<List<settings::RepoInfo>>("scan_repos"),
    answers<List<services::ProjectFileEntry>>("list_project_files"),
    answers<services::ProjectFileContent>("read_project_file"),
    answers<List<db::Thread>>("list_threads"),
    answers<db::Thread>("create_thread"),
    answers<db::Thread>("update_thread"),
    answers<db::Thread>("get_thread"),
    answers<Null>("delete_thread"),
    answers<List<db::Message>>("list_thread_messages"),
    answers<Null>("clear_thread_messages"),
    answers<List<db::ThreadRunItem>>("list_thread_runs"),
    answers<List<db::ThreadChange>>("list_thread_changes"),
    answers<List<db::Folder>>("list_folders"),
    answers<db::Folder>("create_folder"),
    answers<db::Folder>("rename_folder"),
    answers<Null>("delete_folder"),
    answers<List<db::Artifact>>("list_artifacts"),
    answers<ArtifactContent>("get_artifact_content"),
    answers<Acknowledged>("delete_artifact"),
    answers<Null>("reveal_artifact_file"),
    answers<List<db::Artifact>>("list_thread_artifacts"),
    answers<List<db::Artifact>>("set_thread_artifacts"),
    answers<Null>("open_preview"),
    answers<std::string>("run_agent"),
    answers<bool>("stop_run"),
    answers<bool>("is_running"),
    answers<bool>("subscribe_run"),
    answers<services::UploadedAttachment>("upload_thread_file"),
    answers<services::ProviderConfigView>("get_provider_config"),
    answers<services::ProviderConfigView>("update_provider_config"),
    answers<List<agent::ProviderStatus>>("provider_statuses"),
    answers<List<ModelEntry>>("list_models"),
    answers<List<db::Flow>>("list_flows"),
    answers<db::Flow>("get_flow"),
    answers<db::Flow>("create_flow"),
    answers<db::Flow>("update_flow"),
    answers<Null>("delete_flow"),
    answers<List<db::Agent>>("list_agents"),
    answers<db::Agent>("get_agent"),
    answers<db::Agent>("create_agent"),
    answers<db::Agent>("update_agent"),
    answers<Null>("delete_agent"),
    answers<services::ChatgptProfile>("chatgpt_login"),
    answers<Null>("chatgpt_login_cancel"),
    answers<Null>("chatgpt_logout"),
    answers<std::optional<services::UpdateInfo>>("update_check"),
    answers<Null>("update_install"),
};

// The size is written out and must match the entries. One name too many does not compile, but one
// too few does, and leaves an empty name at the end. Lower the number whenever a name is removed,
// and move the command to the table above with its answer type.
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

// The span points at a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const CommandAnswer> command_answers() {
  return kAnswers;
}

std::span<const std::string_view> commands_not_built() {
  return kNotBuilt;
}

}  // namespace vorlik::commands
