/*
 * Pins the JSON form of projects in both directions: how inputs are read, with the exact wording
 * of refusals, and how a record is written.
 */
#include "db/repos/projects.hpp"

#include <gtest/gtest.h>

#include "commands/projects_contract.hpp"

namespace vorlik::commands {
namespace {

TEST(ProjectInputs, ReadMembersWithTheReadersWording) {
  auto read =
      read_json_input<services::CreateProjectInput>(Json::parse(R"({"repoPath":null,"extra":1})"));
  // The unknown key `extra` is passed over, the missing `kind` becomes "code", and a null path
  // reads as no value.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, "code");
  EXPECT_EQ(read->repo_path, std::nullopt);
  // A default covers absence, not null.
  EXPECT_EQ(
      read_json_input<services::CreateProjectInput>(Json::parse(R"({"kind":null})")).error().reason,
      "invalid type: null, expected a string");
  EXPECT_EQ(read_json_input<services::UpdateProjectInput>(Json::parse(R"({"defaultFlowId":"f"})"))
                .error()
                .reason,
            "missing field `name`");
}

TEST(ProjectJson, OptionalFieldsAreWrittenAsNull) {
  const db::Project venture{"proj_1",
                            "Idea",
                            std::nullopt,
                            "",
                            "venture",
                            std::nullopt,
                            "2026-01-01T00:00:00.000Z",
                            "2026-01-02T00:00:00.000Z"};
  // A missing path is written as null, while the empty `repoName` stays an empty string. The text
  // comparison fixes the key order too.
  EXPECT_EQ(write_json_record(venture).dump(),
            R"({"id":"proj_1","name":"Idea","repoPath":null,"repoName":"","kind":"venture",)"
            R"("defaultFlowId":null,"createdAt":"2026-01-01T00:00:00.000Z",)"
            R"("updatedAt":"2026-01-02T00:00:00.000Z"})");
}

}  // namespace
}  // namespace vorlik::commands
