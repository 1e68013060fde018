/*
 * Pins what a model is shown by the catalogue: the length bound on tool text, the tools offered in
 * each mode, and the JSON of their schemas. The tests build definitions from contexts that merely
 * name folders; they create none of them and call no executor. Tools are compared and indexed by
 * position, so the order read_file, list_dir, grep, write_file, bash is itself under test.
 */
#include "agent/tools/tool_catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::agent::tools {
namespace {

std::vector<std::string> names(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> out;
  for (const auto& tool : tools) out.push_back(tool.name);
  return out;
}

TEST(TruncateToolOutput, KeepsSixteenThousandCharactersAndCountsTheRest) {
  EXPECT_EQ(truncate_tool_output(std::string(16'000, 'a')), std::string(16'000, 'a'));
  // One character over the bound is the shortest text that is cut. The notice comes on top of the
  // 16,000 kept characters, so this result is longer than its input.
  EXPECT_EQ(truncate_tool_output(std::string(16'001, 'a')),
            std::string(16'000, 'a') + "\n…[truncated 1 chars]");
  // Characters, not bytes: 16,000 three-byte characters stay whole.
  std::string wide;
  // This makes 48,000 bytes, so a bound counted in bytes would cut the text after a third of its
  // characters.
  for (int i = 0; i < 16'000; ++i) wide += "€";
  EXPECT_EQ(truncate_tool_output(wide), wide);
  EXPECT_EQ(truncate_tool_output(wide + "€€"), wide + "\n…[truncated 2 chars]");
}

TEST(RepoToolDefinitions, OfferToolsByMode) {
  struct Case {
    bool read_only;
    bool artifacts_folder;
    bool no_artifact_tool;
    std::vector<std::string> expected;
  };
  // In a writable step the two artifact flags change nothing. The three read-only rows show that
  // write_file needs both the folder and the missing artifact tool: dropping either one removes
  // it.
  const std::vector<Case> cases = {
      {false, false, true, {"read_file", "list_dir", "grep", "write_file", "bash"}},
      {false, true, false, {"read_file", "list_dir", "grep", "write_file", "bash"}},
      {true, true, true, {"read_file", "list_dir", "grep", "write_file"}},
      {true, true, false, {"read_file", "list_dir", "grep"}},
      {true, false, true, {"read_file", "list_dir", "grep"}},
  };
  for (const auto& c : cases) {
    RepoToolContext context{.repository_root = "/repo", .read_only = c.read_only};
    if (c.artifacts_folder) context.artifacts_folder = "/artifacts";
    EXPECT_EQ(names(repo_tool_definitions(context, c.no_artifact_tool)), c.expected)
        << c.read_only << c.artifacts_folder << c.no_artifact_tool;
  }
}

TEST(RepoToolDefinitions, SchemasSerialiseWithSortedKeys) {
  const auto tools = repo_tool_definitions({.repository_root = "/repo"}, true);
  // Compared as text because key order is the point: "properties" comes before "required", and
  // "required" before "type".
  EXPECT_EQ(to_json_text(tools[0].parameters),
            R"({"properties":{"path":{"description":"File path relative to the repo root",)"
            R"("type":"string"}},"required":["path"],"type":"object"})");
  // list_dir can be called without a path because the schema gives it the default ".".
  EXPECT_FALSE(tools[1].parameters.contains("required"));
  EXPECT_EQ(tools[1].parameters["properties"]["path"]["default"], ".");
  EXPECT_EQ(tools[2].parameters["required"], json::array({"query"}));
  EXPECT_EQ(tools[3].parameters["required"], json::array({"path", "content"}));
  EXPECT_EQ(to_json_text(tools[4].parameters["properties"]["timeoutMs"]),
            R"({"default":120000,"description":"Maximum runtime in milliseconds",)"
            R"("maximum":600000,"minimum":1000,"type":"integer"})");
}

}  // namespace
}  // namespace vorlik::agent::tools
