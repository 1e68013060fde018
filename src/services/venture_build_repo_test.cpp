/*
 * Runs the attach function with real git in a scratch folder and an in-memory database. The
 * fixture inserts one venture, and attach always aims at it. The tests check the stored canonical
 * path, when a repository is created, and which refusals come before git is started.
 */
#include "services/venture_build_repo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "db/open.hpp"
#include "services/git/git_command.hpp"
#include "support/git_environment.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared: the environment needs the scratch
// folder, and the venture needs the open database.
struct BuildRepo : ::testing::Test {
  testing::ScratchDir scratch;
  Environment env = testing::git_environment(scratch.path(), std::getenv("PATH"));
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
  std::string venture =
      db::insert_project_row(*db, "Idea", std::nullopt, "", "venture", std::nullopt).value().id;

  // Returns the canonical path, so that comparisons with the stored path hold even when the
  // temporary folder itself is reached through a link.
  fs::path folder(const std::string& name) {
    fs::create_directories(scratch / name);
    return fs::canonical(scratch / name);
  }
  Result<db::Project> attach(const fs::path& chosen) {
    return attach_venture_build_repository(*db, env, venture, chosen);
  }
};

TEST_F(BuildRepo, APlainFolderBecomesARepositoryAndIsAttachedByItsCanonicalPath) {
  // The folder is chosen through a link, yet the repository, path and name that come back are
  // those of the folder behind it.
  const fs::path plain = folder("plain");
  fs::create_directory_symlink(plain, scratch / "link");
  auto project = attach(scratch / "link");
  ASSERT_TRUE(project) << project.error();
  EXPECT_TRUE(fs::exists(plain / ".git"));
  EXPECT_EQ(project->repo_path, plain.string());
  EXPECT_EQ(project->repo_name, "plain");
  EXPECT_EQ(project->kind, "venture");

  // Attaching the same folder to the same venture again succeeds, because only other projects
  // count as holding the path.
  auto again = attach(plain);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->repo_path, project->repo_path);
}

TEST_F(BuildRepo, ASubFolderOfARepositoryNamesItsTopLevel) {
  const fs::path repo = folder("repo");
  ASSERT_TRUE(run_git(env, repo.string(), {"init", "-q"}, 20000));
  const fs::path inside = folder("repo/src");
  EXPECT_EQ(attach(inside), std::unexpected(AppError{
                                400, "Selected folder is inside the Git repository at " +
                                         repo.string() + ". Select the repository root instead."}));
  // The refusal must come before `git init`, or a second repository would be left nested in the
  // first.
  EXPECT_FALSE(fs::exists(inside / ".git"));
  auto root = attach(repo);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->repo_path, repo.string());
}

TEST_F(BuildRepo, AFolderOfAnotherProjectOrNoFolderIsRefusedBeforeAnyGit) {
  const fs::path taken = folder("taken");
  ASSERT_TRUE(db::insert_project_row(*db, "App", taken.string(), "taken", "code", std::nullopt));
  EXPECT_EQ(attach(taken), std::unexpected(AppError{
                               409, "This repository is already attached to another project"}));
  // No ".git" appeared, so the refusal came before the folder was initialised.
  EXPECT_FALSE(fs::exists(taken / ".git"));

  std::ofstream(scratch / "file.txt") << "x";
  EXPECT_EQ(attach(scratch / "file.txt"),
            std::unexpected(AppError{400, "Build repository must be a folder"}));

  // The search path now names a folder that does not exist, so git cannot be started. That must be
  // reported as a failed inspection, not taken as a folder outside any repository.
  env = testing::git_environment(scratch.path(), (scratch / "no-bin").string());
  const auto no_git = attach(folder("fresh"));
  ASSERT_FALSE(no_git);
  EXPECT_TRUE(no_git.error().message.starts_with("Could not inspect Git repository: "))
      << no_git.error();
}

TEST_F(BuildRepo, ACodeProjectIsNoVenture) {
  // This project exists, so the 404 is about its kind: only a venture can take a build repository.
  auto code = db::insert_project_row(*db, "App", std::nullopt, "", "code", std::nullopt);
  ASSERT_TRUE(code);
  EXPECT_EQ(attach_venture_build_repository(*db, env, code->id, folder("x")),
            std::unexpected(AppError{404, "Venture not found"}));
}

}  // namespace
}  // namespace vorlik::services
