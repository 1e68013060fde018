#include "db/repos/artifacts.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

std::vector<std::string> ids(const Result<std::vector<Artifact>>& artifacts) {
  EXPECT_TRUE(artifacts) << artifacts.error().message;
  std::vector<std::string> out;
  for (const auto& artifact : artifacts.value_or(std::vector<Artifact>{}))
    out.push_back(artifact.id);
  return out;
}

TEST(ArtifactRows, LookupsListsAndLinkOrder) {
  auto db = open_memory_database();
  ASSERT_TRUE(db);
  testing::execute(**db, R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'P'), ('proj_2', 'Q');
INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T'), ('thr_2', 'proj_2', 'U');
INSERT INTO artifacts (id, project_id, kind, slug, title, updated_at) VALUES
  ('art_old', 'proj_1', 'spec', 'plan', 'Old', '2024-01-01T00:00:00.000Z'),
  ('art_new', 'proj_1', 'memo', 'plan', 'New', '2024-03-01T00:00:00.000Z'),
  ('art_mid', 'proj_1', 'spec', 'other', 'Mid', '2024-02-01T00:00:00.000Z'),
  ('art_far', 'proj_2', 'spec', 'x', 'Far', '2024-02-01T00:00:00.000Z');
INSERT INTO thread_artifacts (thread_id, artifact_id, created_at) VALUES
  ('thr_1', 'art_new', '2024-05-01T00:00:00.000Z'), ('thr_1', 'art_old', '2024-05-01T00:00:00.000Z'),
  ('thr_1', 'art_far', '2024-04-01T00:00:00.000Z');
)");
  auto found = find_artifact_by_slug(**db, "proj_1", "spec", "plan");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->title, "Old");
  EXPECT_EQ(testing::ok(find_artifact_by_slug(**db, "proj_1", "prd", "plan")), std::nullopt);
  EXPECT_EQ(testing::ok(get_artifact_row(**db, "art_none")), std::nullopt);

  EXPECT_EQ(ids(list_project_artifact_rows(**db, "proj_1", std::nullopt)),
            (std::vector<std::string>{"art_new", "art_mid", "art_old"}));
  EXPECT_EQ(ids(list_project_artifact_rows(**db, "proj_1", std::string("spec"))),
            (std::vector<std::string>{"art_mid", "art_old"}));
  EXPECT_EQ(ids(list_project_artifact_rows(**db, "proj_none", std::nullopt)),
            std::vector<std::string>{});
  // Link order: by link time, then by insertion; a link to another project's artifact still lists.
  EXPECT_EQ(ids(list_thread_artifact_rows(**db, "thr_1")),
            (std::vector<std::string>{"art_far", "art_new", "art_old"}));
}

}  // namespace
}  // namespace vorlik::db
