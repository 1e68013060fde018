/*
 * Exercises the folder commands by name, from decoding through the service to the database, and
 * checks answers, refusals and the effect on threads. The fixture's create() and names() wrap the
 * two commonest calls and default to proj_code, with proj_venture as the second project. Where no
 * command gives the needed starting point, rows are written with SQL.
 */
#include "commands/folders.hpp"

#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"

namespace vorlik::commands {
namespace {

class FoldersTest : public testing::ThreadCommandTest {
 protected:
  Json create(const std::string& name, const std::string& project = "proj_code") {
    return ok("create_folder", {{"projectId", project}, {"input", {{"name", name}}}});
  }
  // Keeps the order in which list_folders answers, so comparisons check sorting as well as
  // content.
  std::vector<std::string> names(const std::string& project = "proj_code") {
    std::vector<std::string> out;
    for (const auto& folder : ok("list_folders", {{"projectId", project}}))
      out.push_back(folder["name"]);
    return out;
  }
};

TEST_F(FoldersTest, CreateAnswersTheStoredFolder) {
  // The surrounding spaces are there to be trimmed; the stored name is "Work".
  Json folder = create("  Work  ");
  EXPECT_TRUE(folder["id"].get<std::string>().starts_with("fld_"));
  EXPECT_EQ(folder["createdAt"], folder["updatedAt"]);
  // Comparing dumps pins the order of the keys too. createdAt can stand in for updatedAt because
  // the line above found them equal.
  EXPECT_EQ(folder.dump(), (Json{{"id", folder["id"]},
                                 {"projectId", "proj_code"},
                                 {"name", "Work"},
                                 {"createdAt", folder["createdAt"]},
                                 {"updatedAt", folder["createdAt"]}})
                               .dump());
  EXPECT_EQ(ok("list_folders", {{"projectId", "proj_code"}}), Json::array({folder}));
}

// The first two calls are wrong twice, with an unknown id and an empty name. Answering 404 shows
// that the parent is looked up before the name is judged.
TEST_F(FoldersTest, RefusalsCheckTheParentBeforeTheName) {
  EXPECT_EQ(refusal("create_folder", {{"projectId", "proj_gone"}, {"input", {{"name", ""}}}}),
            "404 Project not found");
  EXPECT_EQ(refusal("rename_folder", {{"id", "fld_gone"}, {"input", {{"name", ""}}}}),
            "404 Folder not found");
  EXPECT_EQ(refusal("create_folder", {{"projectId", "proj_code"}, {"input", {{"name", "  "}}}}),
            "400 Invalid request: name must not be empty");
  EXPECT_EQ(refusal("list_folders", {{"projectId", "proj_gone"}}), "404 Project not found");
  // An input without a name is refused while the arguments are decoded, hence a message that names
  // the command and carries no status.
  EXPECT_EQ(refusal("create_folder", {{"projectId", "proj_code"}, {"input", Json::object()}}),
            "invalid args `input` for command `create_folder`: missing field `name`");
  // None of the refused calls may leave a folder behind.
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// Ignoring ASCII case puts "alpha" before "Beta", where plain byte order would reverse them.
// "Éclair" comes last because its first UTF-8 byte, 0xC3, is above every ASCII letter. Both "Beta"
// folders stay, since names need not be unique.
TEST_F(FoldersTest, ListedByNameWithAsciiCaseIgnoredAndDuplicatesKept) {
  for (const char* name : {"gamma", "Éclair", "Beta", "Zed", "alpha", "Beta"}) create(name);
  // Belongs to another project and so must not appear in the list.
  create("other", "proj_venture");
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Beta", "Beta", "gamma", "Zed", "Éclair"}));
}

TEST_F(FoldersTest, RenameChangesOnlyTheNameAndTime) {
  Json folder = create("Old");
  Json renamed = ok("rename_folder", {{"id", folder["id"]}, {"input", {{"name", " New "}}}});
  EXPECT_EQ(renamed["name"], "New");
  EXPECT_EQ(renamed["createdAt"], folder["createdAt"]);
  EXPECT_EQ(renamed["projectId"], "proj_code");
  EXPECT_EQ(refusal("rename_folder", {{"id", folder["id"]}, {"input", {{"name", "\t"}}}}),
            "400 Invalid request: name must not be empty");
  // The refused rename to a tab leaves the earlier name in place.
  EXPECT_EQ(names(), std::vector<std::string>{"New"});
}

TEST_F(FoldersTest, DeletingKeepsTheThreadsAtTheTopLevelUntouched) {
  Json folder = create("Work");
  const std::string id = folder["id"];
  // Both threads go in with fixed times and one is archived, so any change made by the folder's
  // deletion would show.
  db::testing::execute(db(), R"(
    INSERT INTO threads (id, project_id, title, kind, archived, folder_id, updated_at) VALUES
      ('thr_a', 'proj_code', 'A', 'build', 0, ')" +
                                 id + R"(', '2026-01-01T00:00:00.000Z'),
      ('thr_b', 'proj_code', 'B', 'build', 1, ')" +
                                 id + R"(', '2026-01-02T00:00:00.000Z');
  )");
  EXPECT_EQ(ok("delete_folder", {{"id", id}}), nullptr);
  EXPECT_EQ(refusal("delete_folder", {{"id", id}}), "404 Folder not found");

  // Archived threads are asked for because thr_b is one. It comes first as the more recently
  // updated of the two, and both times must still be those inserted above.
  Json threads = ok("list_threads", {{"projectId", "proj_code"}, {"includeArchived", true}});
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0]["id"], "thr_b");
  EXPECT_EQ(threads[0]["folderId"], nullptr);
  EXPECT_EQ(threads[0]["archived"], true);
  EXPECT_EQ(threads[0]["updatedAt"], "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(threads[1]["folderId"], nullptr);
  EXPECT_EQ(threads[1]["updatedAt"], "2026-01-01T00:00:00.000Z");
}

TEST_F(FoldersTest, ThreadsMoveOnlyIntoFoldersOfTheirProject) {
  Json mine = create("Mine");
  Json theirs = create("Theirs", "proj_venture");
  Json thread = ok("create_thread", {{"projectId", "proj_code"}});
  // Uses run() because the same helper serves moves that succeed and one that is refused; in
  // either case the answer or the error is in `value`.
  auto move = [&](const Json& folder) {
    return run("update_thread", {{"id", thread["id"]}, {"input", {{"folderId", folder}}}});
  };
  EXPECT_EQ(move(mine["id"]).value["folderId"], mine["id"]);
  EXPECT_EQ(move(theirs["id"]).value,
            (Json{{"status", 400}, {"message", "Folder belongs to another project"}}));
  // A null folderId takes the thread out of its folder again.
  EXPECT_EQ(move(nullptr).value["folderId"], nullptr);
}

TEST_F(FoldersTest, DeletingTheProjectTakesItsFolders) {
  create("Work");
  // Deleting the row with SQL bypasses the services, so the folder has to go through the database
  // itself. It was the only one, which is why the whole table must count 0.
  db::testing::execute(db(), "DELETE FROM projects WHERE id = 'proj_code'");
  EXPECT_EQ(db::testing::integer(db(), "SELECT count(*) FROM thread_folders"), 0);
  EXPECT_EQ(refusal("list_folders", {{"projectId", "proj_code"}}), "404 Project not found");
}

}  // namespace
}  // namespace vorlik::commands
