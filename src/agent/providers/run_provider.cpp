/*
 * Sends one step to whatever runs its provider and returns the outcome. A router question for
 * Ollama is answered by a single chat call; Claude and Codex steps go to their command-line
 * runners; the rest get a provider configuration and a tool list from `chat_step_tools`, then
 * enter the chat loop. `provider_is_configured` stands apart from that path: it only looks at
 * settings and files, and contacts no service.
 */
#include "agent/providers/run_provider.hpp"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "agent/orchestrator/deep_research.hpp"
#include "agent/orchestrator/spawn_agent.hpp"
#include "agent/providers/api/chat_agent.hpp"
#include "agent/providers/api/ollama_wire.hpp"
#include "agent/providers/api/provider_config.hpp"
#include "agent/providers/cli/claude.hpp"
#include "agent/providers/cli/codex.hpp"
#include "agent/providers/cli/codex_home.hpp"
#include "agent/tools/artifact_tool.hpp"
#include "agent/tools/skill_tools.hpp"
#include "agent/tools/web_tools.hpp"
#include "core/text.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

// A path that cannot be examined counts as absent instead of throwing; a folder counts as present.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error) && !error;
}

// The children of a step that may not change the repository may not change it either.
std::shared_ptr<const SpawnContext> read_only_children(std::shared_ptr<const SpawnContext> spawn) {
  // Works on a copy, because the original context is shared and a later step that may write must
  // still get unrestricted children.
  auto limited = std::make_shared<SpawnContext>(*spawn);
  // The original function is copied into the closure, so the wrapper does not depend on the old
  // context staying alive.
  limited->run_child = [run_child = spawn->run_child](const ChildRequest& child,
                                                      ChildRunSettings shared) {
    // `shared` is the wrapper's own copy; whatever the caller asked for, the child gets read-only.
    shared.read_only = true;
    return run_child(child, shared);
  };
  return limited;
}

// The tools of a chat step, in the order the model is offered them.
ChatTools chat_step_tools(const StepRequest& request, const ProviderConfig& config) {
  const tools::RepoToolContext context{
      .repository_root = request.repo_root,
      .artifacts_folder = request.artifacts_folder,
      .additional_readable_folder = request.additional_readable_folder,
      .read_only = request.read_only,
      .abort = request.cancel,
      .login_env = request.login_env,
  };
  ChatTools chat;
  chat.tools = tools::repo_tool_definitions(context, !request.artifact_tool);
  for (auto& skill : tools::skill_tool_definitions(request.repo_root, request.role_skills))
    chat.tools.push_back(std::move(skill));
  std::optional<orchestrator::SpawnAgentParent> spawn_parent;
  // Spawning needs both the spawn context and the database. If either is missing, `spawn_agent`
  // and the template text are left out.
  if (request.spawn && request.db) {
    spawn_parent = orchestrator::SpawnAgentParent{
        .settings = request.settings,
        .db = request.db,
        .repo_path = request.repo_root,
        .uploads_folder = request.additional_readable_folder,
        .model = request.model.empty() ? config.model : request.model,
        .provider = config.provider,
        .login_env = request.login_env,
        .spawn = request.read_only ? read_only_children(request.spawn) : request.spawn,
    };
  }
  // Without a database the step gets neither the web tools nor deep research.
  if (request.db) {
    const tools::WebToolContext web{
        .db_path = request.settings->db_path, .db = request.db, .abort = request.cancel};
    for (auto& tool : tools::web_tool_definitions(web)) chat.tools.push_back(std::move(tool));
    orchestrator::DeepResearchContext research{.web = web};
    if (spawn_parent) {
      // The parent is copied into the closure, since `spawn_parent` is a local that is gone by the
      // time the research tool runs. With no parent, `spawn_tool` stays unset.
      research.spawn_tool = [parent = *spawn_parent] {
        return orchestrator::spawn_agent_tool_schema(parent);
      };
    }
    chat.tools.push_back(orchestrator::deep_research_tool(std::move(research)));
  }
  // Both are needed: the flag asks for the tool, and the folder is where it works.
  if (request.artifact_tool && request.artifacts_folder)
    chat.tools.push_back(tools::create_artifact_tool(*request.artifacts_folder, request.cancel));
  // A set `spawn_parent` implies a database, so `request.db` can be dereferenced here.
  if (spawn_parent) {
    chat.tools.push_back(orchestrator::spawn_agent_tool_schema(*spawn_parent));
    chat.agent_templates = orchestrator::list_agent_templates_text(*request.db);
  }
  return chat;
}

}  // namespace

StepOutcome run_provider(StepRequest request, const StepSinks& sinks, ProviderKind provider) {
  // Tested before the ordinary routes, so this call carries no tools and sends nothing to the
  // sinks; the reply is found only in the outcome. Router questions for other providers take the
  // normal path.
  if (request.router_question && provider == ProviderKind::ollama) {
    auto reply = ollama_chat_once(std::nullopt, *request.settings, request.model,
                                  request.system_prompt, request.prompt, request.cancel);
    if (!reply) return StepFailed{reply.error().message, reply.error().status};
    return StepCompleted{.text = std::move(*reply)};
  }
  if (provider == ProviderKind::claude) return run_claude_cli(request, sinks);
  if (provider == ProviderKind::codex) return run_codex_step(request, sinks);
  auto config = provider_config(provider, *request.settings);
  if (!config) {
    return StepFailed{
        fmt::format("{} has no configuration in this build.", provider_display_name(provider))};
  }
  // Must come before the next line, which moves both the request and the configuration away.
  ChatTools tools = chat_step_tools(request, *config);
  return run_chat_agent(std::move(request), std::move(*config), std::move(tools), sinks);
}

bool provider_is_configured(const settings::EffectiveSettings& settings, ProviderKind provider) {
  const settings::ProviderSettings& values = settings.providers[provider];
  switch (provider) {
    case ProviderKind::codex:
      // Either is enough: a sign-in without the program, or the program without a sign-in.
      return codex_auth_present(settings) || path_exists(values.cli_path);
    case ProviderKind::claude:
      return path_exists(values.cli_path);
    case ProviderKind::azure:
      // A base URL of blanks counts as missing, since it is trimmed before the test.
      return values.api_key.has_value() && !trim(values.base_url).empty();
    default:
      // An empty key still counts. The ChatGPT account is covered here too, through its `api_key`.
      return values.api_key.has_value();
  }
}

std::string_view provider_display_name(ProviderKind provider) {
  return records::provider_descriptor(provider).display_name;
}

}  // namespace vorlik::agent
