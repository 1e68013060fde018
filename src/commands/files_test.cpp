/*
 * Runs the file commands through the dispatcher against an in-memory database and a scratch
 * directory. One project has a repository on disk and the other has none, so the cases cover both
 * results and refusals.
 */
#include "commands/files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "db/repos/projects.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

TEST(FileCommands, FindTheRepositoryThroughTheProject) {
  vorlik::testing::ScratchDir scratch;
  const fs::path repo = scratch / "repo";
  fs::create_directories(repo);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before a
  // command reads them. Binary mode keeps the size at exactly 2.
  std::ofstream(repo / "a.txt", std::ios::binary) << "hi";
  auto state = std::make_shared<settings::AppState>();
  state->db = db::open_memory_database().value();
  auto code = db::insert_project_row(*state->db, "r", repo.string(), "repo", "code", {}).value();
  auto venture = db::insert_project_row(*state->db, "v", {}, "", "venture", {}).value();
  CommandEnv env{state, nullptr, {}};
  auto run = [&](const char* name, Json args) {
    testing::PendingCall pending(name, std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env));
    return pending.wait();
  };

  // A null `dir` lists the repository's root.
  EXPECT_EQ(run("list_project_files", {{"id", code.id}, {"dir", nullptr}}).value.dump(),
            R"([{"name":"a.txt","path":"a.txt","type":"file"}])");
  EXPECT_EQ(run("read_project_file", {{"id", code.id}, {"path", "a.txt"}}).value.dump(),
            R"({"path":"a.txt","content":"hi","truncated":false,"binary":false,"size":2})");
  // The project does not exist either, yet the answer is 400 and not 404: the empty path is
  // refused before the project is looked up.
  EXPECT_EQ(run("read_project_file", {{"id", "proj_none"}, {"path", ""}}).value.dump(),
            R"({"status":400,"message":"Invalid request: path must not be empty"})");
  EXPECT_EQ(run("list_project_files", {{"id", venture.id}}).value.dump(),
            R"({"status":404,"message":"Project repository not found"})");
  // A missing argument is refused by the reader before the handler runs, so the answer is plain
  // text and not an object with a status.
  EXPECT_EQ(run("read_project_file", {{"id", code.id}}).value,
            "invalid args `path` for command `read_project_file`: missing field `path`");
}

}  // namespace
}  // namespace vorlik::commands
