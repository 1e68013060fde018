#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"

// The tools a model calls during one agent step: each is a name, a description and a JSON
// schema for the model, and an executor that runs one call on the caller's thread and answers
// plain text. Failures are answers too ("Error: …"): the loop hands every text back to the model.
namespace vorlik::agent::tools {

// Runs one call with the arguments the model sent. May be invoked any number of times; each
// invocation works on its own copies of what the definition captured.
using ToolExecutor = std::function<std::string(const json& arguments)>;

struct ToolDefinition {
  std::string description;
  json parameters;
  std::string name;
  ToolExecutor executor;
};

// Bounds that tests shorten; the product uses the defaults.
struct ToolLimits {
  std::chrono::milliseconds grep_time_limit{15'000};
  // Between asking a child's group to end and killing it.
  std::chrono::milliseconds kill_grace{5'000};
};

// What the repository tools of one step share. Nothing here changes after the list is built.
struct RepoToolContext {
  std::filesystem::path repository_root;
  // The project's artifacts folder, when the step may write artifact files.
  std::optional<std::filesystem::path> artifacts_folder;
  // A second folder the read tools may reach.
  std::optional<std::filesystem::path> additional_readable_folder;
  bool read_only = false;
  // The run's abort signal.
  std::stop_token abort;
  // The login shell's variables: the whole environment of every child the tools start.
  std::shared_ptr<const Environment> login_env;
  ToolLimits limits;
};

// One call through its definition; adds nothing to the text.
std::string call_tool(const ToolDefinition& tool, const json& arguments);

// Longer texts keep their first 16,000 characters and say how many were dropped.
inline constexpr std::size_t tool_output_chars = 16'000;
std::string truncate_tool_output(std::string_view text);

// read_file, list_dir, grep, write_file and bash as the step's mode allows: bash never in a
// read-only step, write_file there only into an artifacts folder when no create_artifact tool
// is offered to save files with.
std::vector<ToolDefinition> repo_tool_definitions(const RepoToolContext& context,
                                                  bool no_artifact_tool);

// The executors; each reads only its own keys, a key of the wrong type counting as missing.
std::string exec_read_file(const RepoToolContext& context, const json& arguments);
std::string exec_list_dir(const RepoToolContext& context, const json& arguments);
std::string exec_grep(const RepoToolContext& context, const json& arguments);
std::string exec_write_file(const RepoToolContext& context, const json& arguments);
std::string exec_bash(const RepoToolContext& context, const json& arguments);

}  // namespace vorlik::agent::tools
