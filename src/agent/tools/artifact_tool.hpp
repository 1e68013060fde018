#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/tools/tool_catalogue.hpp"

// create_artifact: durable files of the project's artifacts folder, laid out as the artifact
// store scans them. It writes files only; the store records rows and versions after the run.
namespace vorlik::agent::tools {

ToolDefinition create_artifact_tool(const std::filesystem::path& artifacts_folder,
                                    std::stop_token abort);

// One call: "Created …" or "Updated …", or "Error: …". An existing artifact is replaced
// through a file written beside it, so a failed or aborted update leaves it whole.
std::string exec_create_artifact(const std::filesystem::path& artifacts_folder,
                                 const json& arguments, std::stop_token abort);

// A finished reply's fenced `vorlik-artifact` blocks saved one after another and taken out of
// the text. A reply of nothing but blocks becomes their confirmations; failures are told in
// one closing sentence.
std::string save_artifact_blocks(const std::filesystem::path& artifacts_folder,
                                 std::string_view reply, std::stop_token abort);

}  // namespace vorlik::agent::tools
