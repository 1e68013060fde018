#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/engine/spawn_context.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

// The tool through which an agent on an API provider starts sub-agents and waits for them.
namespace vorlik::agent::orchestrator {

// What the tool holds from the moment it is offered.
struct SpawnAgentParent {
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::shared_ptr<db::Db> db;
  std::filesystem::path repo_path;
  std::optional<std::filesystem::path> uploads_folder;
  std::string model;
  records::ProviderKind provider = records::ProviderKind::openai;
  std::shared_ptr<const Environment> login_env;
  std::shared_ptr<const SpawnContext> spawn;
};

tools::ToolDefinition spawn_agent_tool_schema(SpawnAgentParent parent);

// The saved agent templates, one a line, for the tool's description.
std::string list_agent_templates_text(db::Db& db);

// Runs the sub-agents the arguments ask for and answers their results as one text.
std::string spawn_agents(const SpawnAgentParent& parent, const json& arguments);

}  // namespace vorlik::agent::orchestrator
