/*
 * Exercises the catalog against a real database and folder tree supplied by the shared fixture.
 * Rows and files are made separately, row() writing only to the database and write_file only to
 * the disk, so a test can put the two out of step and see which side wins. Failures are compared
 * as whole status and message pairs through error_of, and lists by their slugs in order.
 */
#include "services/artifacts_catalog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/test_support.hpp"
#include "services/artifacts_store.hpp"
#include "services/artifacts_test_support.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

struct ArtifactCatalog : testing::ArtifactFixture {
  // Stores the slug as the title too, with no thread or run. A failed insert is recorded and
  // yields an empty artifact, so the test carries on to its other checks.
  db::Artifact row(std::string kind, std::string slug, std::string project = "p1") {
    auto stored = upsert_artifact_row(*db, {project, kind, slug, slug, std::nullopt, std::nullopt});
    EXPECT_TRUE(stored) << stored.error().message;
    return stored.value_or(db::Artifact{});
  }
  template <typename T>
  static AppError error_of(const Result<T>& result) {
    // A success is shown as 200 "ok", so a call that wrongly succeeds fails the comparison
    // readably and no missing error is accessed.
    return result ? AppError{200, "ok"} : result.error();
  }
  static std::vector<std::string> slugs(const Result<std::vector<db::Artifact>>& artifacts) {
    EXPECT_TRUE(artifacts) << artifacts.error().message;
    std::vector<std::string> out;
    // value_or returns a temporary, which the loop keeps alive until it ends; a failed result is
    // walked as an empty list.
    for (const auto& a : artifacts.value_or(std::vector<db::Artifact>{})) out.push_back(a.slug);
    return out;
  }
};

TEST_F(ArtifactCatalog, ContentPathsStayInsideTheKindFolder) {
  write_file(project() / "specs/x.md", "# X\ntext");
  const auto content = [&](std::string kind, std::string slug, std::string project_id = "p1") {
    return get_artifact_content(*db, root, project_id, kind, slug);
  };
  EXPECT_EQ(content("spec", "x").value(), "# X\ntext");
  // This slug leaves the kind's folder and comes back to it, ending at the same specs/x.md, so it
  // is accepted.
  EXPECT_EQ(content("spec", "../specs/x").value(), "# X\ntext");
  EXPECT_EQ(error_of(content("spec", "../../x")),
            (AppError{400, "Path escapes the repository: ../../x.md"}));
  EXPECT_EQ(error_of(content("spec", "/etc/passwd")),
            (AppError{400, "Path escapes the repository: /etc/passwd.md"}));
  // The path stays inside "specs" but one level too deep, so the slug is refused, not the path as
  // an escape.
  EXPECT_EQ(error_of(content("spec", "a/b")), (AppError{400, "Invalid artifact slug"}));
  EXPECT_EQ(error_of(content("Spec", "x")), (AppError{400, "Invalid artifact kind"}));
  EXPECT_EQ(error_of(content("image", "none")),
            (AppError{400, "This artifact is not available in the text viewer"}));
  EXPECT_EQ(error_of(content("spec", "x", "nope")), (AppError{404, "Project not found"}));
  // No row exists for any of these reads; a valid slug without a file fails only at the disk, with
  // the full path in the message.
  EXPECT_EQ(error_of(content("memo", "gone")),
            (AppError{404, "Path not found: " + (project() / "memos/gone.md").string()}));
  write_file(scratch / "secret.md", "secret");
  // The link has a proper name in the proper folder, so the path check passes and the refusal
  // comes from opening it.
  fs::create_symlink(scratch / "secret.md", project() / "specs/link.md");
  EXPECT_EQ(error_of(content("spec", "link")), (AppError{400, "Symlinks are not supported"}));
  // A trailing slash is dropped, while an empty slug would mean the project's folder itself and is
  // refused.
  EXPECT_EQ(artifact_dir_entry(root, "p1", "a/").value(), "a");
  EXPECT_EQ(error_of(artifact_dir_entry(root, "p1", "")), (AppError{400, "Invalid artifact slug"}));
}

TEST_F(ArtifactCatalog, ListingAddsRowsForNewFilesAndHidesRowsWithoutFiles) {
  // Three states side by side: "gone" has only a row, "kept" has both, and "new" has only a file.
  row("spec", "gone");
  write_file(project() / "specs/kept.md", "# Kept");
  row("spec", "kept");
  write_file(project() / "specs/new.md", "# Brand new");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the new row's time is later
  auto listed = list_artifacts(*db, root, "p1");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(slugs(listed), (std::vector<std::string>{"new", "kept"}));
  EXPECT_EQ(listed->front().title, "Brand new");
  EXPECT_EQ(listed->front().thread_id, std::nullopt);
  // Equal times show that the row was inserted by this listing and not updated.
  EXPECT_EQ(listed->front().created_at, listed->front().updated_at);
  // All three rows are counted, so "gone" was hidden from the list but not deleted.
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM artifacts"), 3);
  EXPECT_EQ(error_of(list_artifacts(*db, root, "nope")), (AppError{404, "Project not found"}));
}

TEST_F(ArtifactCatalog, DeleteRemovesFilesFoldersAndRowsButNeverALinkTarget) {
  write_file(scratch / "outside/index.html", "keep me");
  write_file(scratch / "outside/deep/page.html", "keep me too");
  fs::create_directories(project());
  fs::create_directory_symlink(scratch / "outside", project() / "linked");
  row("prototype", "linked");
  ASSERT_TRUE(delete_artifact(*db, root, "p1", "prototype", "linked"));
  // symlink_status looks at the link itself, so a link left dangling would still count as present;
  // a plain exists would follow it and miss that.
  EXPECT_FALSE(fs::exists(fs::symlink_status(project() / "linked")));
  EXPECT_EQ(testing::read_file(scratch / "outside/deep/page.html"), "keep me too");

  write_file(scratch / "target.md", "keep");
  fs::create_directories(project() / "specs");
  fs::create_symlink(scratch / "target.md", project() / "specs/l.md");
  row("spec", "l");
  ASSERT_TRUE(delete_artifact(*db, root, "p1", "spec", "l"));
  EXPECT_EQ(testing::read_file(scratch / "target.md"), "keep");

  write_file(project() / "site/index.html", "x");
  // A nested folder makes the removal go deeper than one level.
  write_file(project() / "site/css/a.css", "x");
  const auto site = row("prototype", "site");
  // The link is written by hand so that the count of 0 below shows it going with the artifact.
  execute("INSERT INTO thread_artifacts (thread_id, artifact_id, created_at) VALUES ('t1', '" +
          site.id + "', 'now')");
  ASSERT_TRUE(delete_artifact(*db, root, "p1", "prototype", "site"));
  EXPECT_FALSE(fs::exists(project() / "site"));
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM thread_artifacts"), 0);

  row("memo", "never-written");
  EXPECT_TRUE(delete_artifact(*db, root, "p1", "memo", "never-written"));
  // Four rows were made so far, "linked", "l", "site" and "never-written", and each deletion must
  // have taken its own.
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM artifacts"), 0);
  EXPECT_EQ(error_of(delete_artifact(*db, root, "p1", "spec", "../../x")),
            (AppError{404, "Artifact not found"}));
  // With the row in place the lookup succeeds, so the same request now gets as far as the path
  // check.
  row("spec", "../../x");
  EXPECT_EQ(error_of(delete_artifact(*db, root, "p1", "spec", "../../x")),
            (AppError{400, "Path escapes the repository: ../../x.md"}));
}

TEST_F(ArtifactCatalog, RevealNeedsARowAndARegularFile) {
  // The three steps add one condition at a time: no row, then a row without a file, then both.
  EXPECT_EQ(error_of(artifact_file_to_reveal(*db, root, "p1", "a.pdf")),
            (AppError{404, "Artifact not found"}));
  row("file", "a.pdf");
  EXPECT_EQ(error_of(artifact_file_to_reveal(*db, root, "p1", "a.pdf")),
            (AppError{404, "Artifact file not found"}));
  write_file(project() / "files/a.pdf", "%PDF");
  // Compared with the canonical path, since the returned one is the file's real location and the
  // scratch folder may itself be reached through a link.
  EXPECT_EQ(artifact_file_to_reveal(*db, root, "p1", "a.pdf").value(),
            fs::canonical(project() / "files/a.pdf"));
}

TEST_F(ArtifactCatalog, ThreadLinksAreReplacedInRequestOrderOrNotAtAll) {
  const auto a = row("spec", "a");
  const auto b = row("spec", "b");
  // Belongs to project p2, while the thread t1 accepts artifacts of p1.
  const auto foreign = row("spec", "f", "p2");
  EXPECT_EQ(slugs(list_thread_artifacts(*db, "t1")), std::vector<std::string>{});
  EXPECT_EQ(slugs(set_thread_artifacts(*db, "t1", {a.id, b.id})),
            (std::vector<std::string>{"a", "b"}));
  // "b" is named twice and keeps its first place.
  EXPECT_EQ(slugs(set_thread_artifacts(*db, "t1", {b.id, a.id, b.id})),
            (std::vector<std::string>{"b", "a"}));
  // The foreign id stands between two valid ones, so a replacement that stored links as it went
  // would already have changed something.
  EXPECT_EQ(error_of(set_thread_artifacts(*db, "t1", {a.id, foreign.id, b.id})),
            (AppError{400, "Artifact belongs to a different project"}));
  EXPECT_EQ(error_of(set_thread_artifacts(*db, "t1", {"art_none"})),
            (AppError{404, "Artifact not found: art_none"}));
  // After both refusals the list is still the one from the last success.
  EXPECT_EQ(slugs(list_thread_artifacts(*db, "t1")), (std::vector<std::string>{"b", "a"}));
  // An empty request is valid and clears the links.
  EXPECT_EQ(slugs(set_thread_artifacts(*db, "t1", {})), std::vector<std::string>{});
  EXPECT_EQ(error_of(list_thread_artifacts(*db, "nope")), (AppError{404, "Thread not found"}));
  EXPECT_EQ(error_of(set_thread_artifacts(*db, "nope", {})), (AppError{404, "Thread not found"}));
}

}  // namespace
}  // namespace vorlik::services
