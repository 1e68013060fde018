/*
 * Checks path resolution as a plain function and the project calls against a fresh in-memory
 * database for each fixture, with a scratch folder playing the user's home. Refusals are compared
 * as whole AppError values, so status and wording both count. The race test replaces the in-memory
 * database with two connections to one file, and the deletion test steers a stub that stands for
 * the run registry.
 */
#include "services/projects.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "db/open.hpp"
#include "db/query.hpp"
#include "db/repos/threads.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

// Runs in progress as a test sets them.
struct Runs : RunsInProgress {
  // Fixed, because the deletion test steers the refusal through project_working alone.
  bool thread_has_run(std::string_view) const override { return false; }
  bool project_has_unfinished_run(std::string_view) const override { return project_working; }
  bool project_working = false;
};

// After "~/" the rest stays as typed, so ".." and a trailing "/" survive; other texts are trimmed
// and normalised, which turns "/Users/dev/src/./x/../app/" into "/Users/dev/src/app". In "~//etc"
// the rest is "/etc", and joining an absolute path drops the home before it.
TEST(ResolveRepoPath, ExpandsHomeAndCleansUpOnlyWhatWasNotTypedFromHome) {
  const std::pair<const char*, const char*> cases[] = {
      {"~", "/Users/dev"},
      {"~/src/app", "/Users/dev/src/app"},
      {"  src/app\t", "/Users/dev/src/app"},
      {"/Users/dev/src/./x/../app/", "/Users/dev/src/app"},
      {"~/src/../app", "/Users/dev/src/../app"},
      {"~/src/app/", "/Users/dev/src/app/"},
      {"   ", "/Users/dev"},
      {"~//etc", "/etc"},
  };
  for (const auto& [typed, resolved] : cases) {
    // Compared as native text, since path equality would let differences such as doubled
    // separators pass.
    EXPECT_EQ(resolve_repo_path(typed, "/Users/dev").native(), resolved) << typed;
  }
}

class ProjectsTest : public ::testing::Test {
 protected:
  // The file is there for the "Not a folder" refusal, the folder for the registrations that must
  // succeed.
  ProjectsTest() {
    fs::create_directories(home / "src/app");
    std::ofstream(home / "notes.txt") << "x";
  }
  Result<db::Project> create(CreateProjectInput input) {
    return create_project(*db, input, home.path());
  }
  CreateProjectInput code(std::optional<std::string> path, std::optional<std::string> name = {}) {
    return CreateProjectInput{.name = std::move(name), .repo_path = std::move(path)};
  }
  // Reads the tables directly, past the services, so rows left behind by a deletion would show.
  std::int64_t count(std::string_view sql, const std::string& id) {
    return db::query_one(
               *db, sql, [](const db::Row& row) { return row.integer_at(0); }, id)
        .value();
  }

  vorlik::testing::ScratchDir home;
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
};

TEST_F(ProjectsTest, OneFolderIsOneProjectHoweverItWasTyped) {
  auto first = create(code("~/src/app", "  My app  "));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, "My app");
  EXPECT_EQ(first->repo_path, (home / "src/app").string());
  EXPECT_EQ(first->repo_name, "app");
  EXPECT_EQ(first->kind, "code");

  auto again = create(code((home / "src/app").string(), "Other"));
  // The whole record is compared: the second call's name "Other" must not replace "My app".
  EXPECT_EQ(again, first);
  EXPECT_EQ(list_projects(*db)->size(), 1u);

  auto unnamed = create(code("~/src/app/"));  // a trailing "/" is another text
  ASSERT_TRUE(unnamed) << unnamed.error();
  EXPECT_NE(unnamed->id, first->id);
  // The text ends in "/", so its last path component is empty; the name must still come from the
  // folder before it.
  EXPECT_EQ(unnamed->name, "app");
}

// Two connections to one file stand for this process and another one; within each, calls race
// for the database lock.
TEST_F(ProjectsTest, SimultaneousRegistrationsOfOneFolderMakeOneProject) {
  // A file, because separate connections have to see the same rows.
  const auto path = home / "vorlik.db";
  const std::shared_ptr<db::Db> connections[] = {db::open_database(path).value(),
                                                 db::open_database(path).value()};
  constexpr int kFolders = 10;
  constexpr int kCallers = 8;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string repo = (home / ("f" + std::to_string(folder))).string();
    fs::create_directories(repo);
    // Sized before the threads start: each caller writes only its own slot, so the vector needs no
    // lock.
    std::vector<Result<db::Project>> results(kCallers);
    // A latch cannot be reset, hence a new one per folder. The eighth arrival releases the callers
    // together.
    std::latch start(kCallers);
    {
      // Leaving this block joins the threads, so the results are complete before they are read
      // below.
      std::vector<std::jthread> callers;
      for (int caller = 0; caller < kCallers; ++caller) {
        // The caller number is captured by value, because the loop changes it while earlier
        // threads still run.
        callers.emplace_back([&, caller] {
          start.arrive_and_wait();
          // Callers 0, 2, 4 and 6 share one connection, the odd ones the other. The repo text is
          // absolute, so the home "/" plays no part.
          results[caller] =
              create_project(*connections[caller % 2], code(repo, std::to_string(caller)), "/");
        });
      }
    }
    for (const auto& result : results) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->id, results[0]->id) << repo;
    }
  }
  // Eighty calls must leave ten projects, one per folder.
  EXPECT_EQ(list_projects(*connections[0])->size(), static_cast<std::size_t>(kFolders));
}

// The kind is matched exactly, without trimming or case folding. {.kind = "Code"} has no path
// either but gets the kind error, so the kind is judged first.
TEST_F(ProjectsTest, RefusesWhatIsNotAnExistingFolder) {
  const std::string file = (home / "notes.txt").string();
  const std::string missing = (home / "none").string();
  const std::pair<CreateProjectInput, AppError> cases[] = {
      {code("~/notes.txt"), {400, "Not a folder: " + file}},
      {code("~/none"), {400, "Folder does not exist: " + missing}},
      {code(std::nullopt), {400, "Invalid request: repoPath must not be empty"}},
      {code(""), {400, "Invalid request: repoPath must not be empty"}},
      {{.kind = "Code"}, {400, "Invalid request: unsupported project kind"}},
      {{.name = "x", .kind = " venture"}, {400, "Invalid request: unsupported project kind"}},
      {{.name = " \t", .kind = "venture"},
       {400, "Invalid request: venture name must not be empty"}},
  };
  for (const auto& [input, error] : cases) EXPECT_EQ(create(input), std::unexpected(error));
  // None of the refused calls may have left a row.
  EXPECT_TRUE(list_projects(*db)->empty());
}

// A venture drops the path and flow it was sent. For "/" there is no last component, so the whole
// path serves as name and folder name.
TEST_F(ProjectsTest, VentureAndRootProjectsTakeTheirSpecifiedShape) {
  auto venture = create(
      {.name = "  Idea  ", .repo_path = "/tmp", .kind = "venture", .default_flow_id = "flow_x"});
  ASSERT_TRUE(venture);
  EXPECT_EQ(venture->name, "Idea");
  EXPECT_EQ(venture->repo_path, std::nullopt);
  EXPECT_EQ(venture->repo_name, "");
  EXPECT_EQ(venture->kind, "venture");
  EXPECT_EQ(venture->default_flow_id, std::nullopt);

  auto root = create(code("/"));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "/");
  EXPECT_EQ(root->repo_name, "/");
}

TEST_F(ProjectsTest, UpdateReplacesNameAndFlowAndMovesTheProjectFirst) {
  auto a = create(code("~/src/app", "a")).value();
  auto b = create({.name = "b", .kind = "venture"}).value();
  // An unknown id with an empty name answers 400, not 404: the input is checked before the project
  // is looked up.
  EXPECT_EQ(update_project(*db, "proj_none", {.name = ""}),
            std::unexpected(AppError{400, "Invalid request: name must not be empty"}));
  EXPECT_EQ(update_project(*db, "proj_none", {.name = "x"}),
            std::unexpected(AppError{404, "Project not found"}));

  auto flowed = update_project(*db, a.id, {.name = "  a2", .default_flow_id = "flow_x"});
  ASSERT_TRUE(flowed);
  // Unlike creation, an update keeps the surrounding spaces of the name.
  EXPECT_EQ(flowed->name, "  a2");
  EXPECT_EQ(flowed->default_flow_id, "flow_x");
  // The update replaces both fields, so leaving the flow out clears "flow_x".
  EXPECT_EQ(update_project(*db, a.id, {.name = "a3"})->default_flow_id, std::nullopt);
  // Project a was created before b; its update brings it to the front.
  EXPECT_EQ(list_projects(*db)->front().id, a.id);
  EXPECT_EQ(get_project(*db, b.id), b);
}

TEST_F(ProjectsTest, DeleteWaitsForUnfinishedRunsAndRemovesEveryRow) {
  auto project = create(code("~/src/app")).value();
  // Gives the project a dependent row that the deletion has to take along.
  auto thread =
      db::insert_thread_row(*db, {.project_id = project.id, .kind = db::ThreadKind::build});
  ASSERT_TRUE(thread) << thread.error();

  Runs runs;
  runs.project_working = true;
  EXPECT_EQ(delete_project(*db, runs, project.id),
            std::unexpected(AppError{409, "Stop the active agent before deleting this project"}));
  // The refusal must come before anything is removed.
  EXPECT_TRUE(get_project(*db, project.id));

  runs.project_working = false;
  EXPECT_TRUE(delete_project(*db, runs, project.id));
  EXPECT_EQ(count("SELECT count(*) FROM threads WHERE project_id = ?1", project.id), 0);
  EXPECT_EQ(count("SELECT count(*) FROM projects WHERE id = ?1", project.id), 0);
  // Deleting again is a 404, not a silent success.
  EXPECT_EQ(delete_project(*db, runs, project.id),
            std::unexpected(AppError{404, "Project not found"}));
}

}  // namespace
}  // namespace vorlik::services
