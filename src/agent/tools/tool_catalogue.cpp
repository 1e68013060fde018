/*
 * Builds the list of repository tools, each with the schema shown to the model and an executor
 * bound to a context, and provides the shared cut for long output. repo_tool_definitions picks the
 * tools by the context's permissions, and call_tool later runs the executor of one. Arguments go
 * to the executor without a check against the schema, so each tool has to cope with missing or
 * mistyped keys itself.
 */
#include "agent/tools/tool_catalogue.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace vorlik::agent::tools {
namespace {

json string_property(std::string_view description) {
  return json{{"type", "string"}, {"description", description}};
}

json path_property() {
  return string_property("File path relative to the repo root");
}

// The context is copied into the executor, so later changes to the caller's object, such as to
// read_only, do not reach a tool already built.
ToolDefinition repo_tool(std::string name, std::string description, json parameters,
                         const RepoToolContext& context,
                         std::string (*exec)(const RepoToolContext&, const json&)) {
  return ToolDefinition{
      .description = std::move(description),
      .parameters = std::move(parameters),
      .name = std::move(name),
      .executor = [context, exec](const json& arguments) { return exec(context, arguments); },
  };
}

}  // namespace

std::string call_tool(const ToolDefinition& tool, const json& arguments) {
  return tool.executor(arguments);
}

// The cap counts Unicode scalars and not bytes, so the cut cannot split a character. The note
// comes on top of the cap: with a cap of 16,000, a text of 400,000 characters keeps 16,000 and
// reports 384,000 as dropped.
std::string truncate_tool_output(std::string_view text) {
  const std::string_view kept = prefix_within_scalars(text, tool_output_chars);
  if (kept.size() == text.size()) return std::string(text);
  const std::size_t dropped = count_scalars(text.substr(kept.size()));
  return fmt::format("{}\n…[truncated {} chars]", kept, dropped);
}

std::vector<ToolDefinition> repo_tool_definitions(const RepoToolContext& context,
                                                  bool no_artifact_tool) {
  std::vector<ToolDefinition> tools;
  tools.push_back(repo_tool(
      "read_file", "Read a UTF-8 text file from the repository, relative to the repo root.",
      json{{"type", "object"}, {"properties", {{"path", path_property()}}}, {"required", {"path"}}},
      context, exec_read_file));
  // Not listed as required, and the default matches exec_list_dir, which turns a missing or empty
  // path into ".".
  json list_path = string_property("Directory path relative to the repo root");
  list_path["default"] = ".";
  tools.push_back(repo_tool(
      "list_dir", "List files and folders in a repository directory (relative to repo root).",
      json{{"type", "object"}, {"properties", {{"path", std::move(list_path)}}}}, context,
      exec_list_dir));
  tools.push_back(repo_tool(
      "grep",
      "Search the repository for a regex/text pattern using ripgrep. Returns file:line:match.",
      json{{"type", "object"},
           {"properties",
            {{"query", string_property("Pattern to search for")},
             {"path", string_property("Optional subdirectory to scope the search")}}},
           {"required", {"query"}}},
      context, exec_grep));
  // A read-only context still gets write_file when it has an artifacts folder and no_artifact_tool
  // is set. That makes four tools, against three for other read-only contexts and five for a
  // writable one, as bash needs read_only to be off.
  const bool offers_write =
      !context.read_only || (no_artifact_tool && context.artifacts_folder.has_value());
  if (offers_write) {
    tools.push_back(repo_tool(
        "write_file", "Create or overwrite a file in the repository (relative to repo root).",
        json{{"type", "object"},
             {"properties",
              {{"path", path_property()},
               {"content", string_property("Full file content to write")}}},
             {"required", {"path", "content"}}},
        context, exec_write_file));
  }
  if (!context.read_only) {
    json command = string_property("Bash command to run from the repository root");
    command["minLength"] = 1;
    // These bounds, 1 second to 10 minutes with 2 minutes as default, only describe the argument
    // to the model; nothing in this function applies them.
    json timeout{{"type", "integer"},
                 {"description", "Maximum runtime in milliseconds"},
                 {"minimum", 1000},
                 {"maximum", 600000},
                 {"default", 120000}};
    tools.push_back(repo_tool(
        "bash",
        "Run a bash command on the user's local machine from the repository root. Returns exit "
        "code, stdout, and stderr.",
        json{{"type", "object"},
             {"properties", {{"command", std::move(command)}, {"timeoutMs", std::move(timeout)}}},
             {"required", {"command"}}},
        context, exec_bash));
  }
  return tools;
}

}  // namespace vorlik::agent::tools
