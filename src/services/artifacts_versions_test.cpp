/*
 * Tests digests and run recording against real files and an in-memory database. Most cases go
 * through `run`, which takes a snapshot, applies a change to the files and records the difference,
 * so each call plays one agent run. The tests then check the returned records, the rows left in
 * the database and, for failures, the lines captured from stderr. The digest test instead builds
 * the hashed byte sequence by hand.
 */
#include "services/artifacts_versions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "db/repos/artifacts.hpp"
#include "db/test_support.hpp"
#include "services/artifacts_store.hpp"
#include "services/artifacts_test_support.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Adds three runs of thread "t1" to the base fixture's projects and threads. The base `SetUp` must
// come first, because it opens the database and inserts the thread these rows refer to.
struct ArtifactVersions : testing::ArtifactFixture {
  void SetUp() override {
    ArtifactFixture::SetUp();
    // Versions name their run, so the run's row exists before they are recorded.
    execute(
        "INSERT INTO agent_runs (id, thread_id, status, state) VALUES ('run1', 't1', 'running', "
        "'{}'), ('run2', 't1', 'running', '{}'), ('run3', 't1', 'running', '{}')");
  }

  // The snapshot has to precede `change`, or the difference would be empty. If it fails, the test
  // is marked failed and recording goes on without a snapshot, which yields no records.
  std::vector<RunArtifactRecord> run(std::string_view run_id, const auto& change) {
    auto before = snapshot_artifacts(root, "p1");
    EXPECT_TRUE(before) << before.error().message;
    change();
    return record_run_artifact_versions({root, "p1", "t1", std::string(run_id), db,
                                         before ? std::optional(*before) : std::nullopt});
  }

  std::vector<std::string> rows(std::string_view sql) { return db::testing::texts(*db, sql); }
};

// Hashes through the one-shot call and formats with fmt, so the expected value shares neither the
// piecewise reading nor the hex code under test.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

TEST_F(ArtifactVersions, DigestFeedsRelativePathLengthAndBytesInPathOrder) {
  write_file(project() / "specs/a.md", "abc");
  const ArtifactsDir folder = open_artifacts_dir(root, "p1").value();
  // The explicit size 8 is needed because the literal holds zero bytes, at the first of which a
  // plain C string would end. A single file adds no path, so the input starts with the length.
  const std::string single = std::string("\x03\0\0\0\0\0\0\0", 8) + "abc";
  EXPECT_EQ(artifact_digest(folder, "specs/a.md").value(), sha256_hex(single));

  write_file(project() / "site/index.html", "<p>");
  write_file(project() / "site/css/site.css", "b{}");
  fs::create_symlink(project() / "specs/a.md", project() / "site/link.md");
  // "css/site.css" sorts before "index.html", although it is written second. The link made above
  // is missing here, as links are not hashed.
  const std::string files = "css/site.css" + std::string("\x03\0\0\0\0\0\0\0", 8) + "b{}" +
                            "index.html" + std::string("\x03\0\0\0\0\0\0\0", 8) + "<p>";
  EXPECT_EQ(artifact_digest(folder, "site").value(), sha256_hex(files));
  EXPECT_EQ(artifact_digest(folder, "gone").error().status, 404);
}

TEST_F(ArtifactVersions, ChangedTextChainsVersionsAndIdenticalBytesAddNone) {
  auto first = run("run1", [&] { write_file(project() / "specs/a.md", "# Alpha\none"); });
  EXPECT_EQ(first, (std::vector<RunArtifactRecord>{{"spec", "a", "Alpha"}}));
  auto second = run("run2", [&] { write_file(project() / "specs/a.md", "# Alpha\ntwo"); });
  EXPECT_EQ(second.size(), 1u);
  // The file is rewritten with the same bytes, so only its timestamps can differ. The empty answer
  // shows that content decides what counts as a change.
  auto third = run("run3", [&] { write_file(project() / "specs/a.md", "# Alpha\ntwo"); });
  EXPECT_TRUE(third.empty());

  EXPECT_EQ(rows("SELECT content FROM artifact_versions ORDER BY version"),
            (std::vector<std::string>{"# Alpha\none", "# Alpha\ntwo"}));
  // The older version must point at the newer one, and the next query checks that the newest
  // points at nothing.
  EXPECT_EQ(db::testing::integer(*db,
                                 "SELECT count(*) FROM artifact_versions v1 JOIN "
                                 "artifact_versions v2 ON v1.superseded_by = v2.id "
                                 "WHERE v1.version = 1 AND v2.version = 2"),
            1);
  EXPECT_EQ(db::testing::integer(*db,
                                 "SELECT count(*) FROM artifact_versions "
                                 "WHERE version = 2 AND superseded_by IS NULL"),
            1);
  // "run2" stays on the row because "run3" changed nothing. The single thread link shows that
  // recording the artifact twice does not link it twice.
  EXPECT_EQ(rows("SELECT run_id FROM artifacts"), std::vector<std::string>{"run2"});
  EXPECT_EQ(rows("SELECT thread_id FROM thread_artifacts"), std::vector<std::string>{"t1"});
}

TEST_F(ArtifactVersions, ImagesPrototypesAndFilesAreLinkedWithoutVersions) {
  auto records = run("run1", [&] {
    write_file(project() / "images/logo.svg", "<svg><title>Logo</title></svg>");
    write_file(project() / "site/index.html", "<title>Site</title>");
    // These bytes are not valid UTF-8, yet the artifact is recorded: kinds without versions never
    // have their text read, and the title here is the file name.
    write_file(project() / "files/data.bin", "\xff\xfe");
  });
  // Sorting keeps the comparison independent of the order in which records are returned.
  std::ranges::sort(records, {}, &RunArtifactRecord::kind);
  EXPECT_EQ(records, (std::vector<RunArtifactRecord>{{"file", "data.bin", "data.bin"},
                                                     {"image", "logo", "Logo"},
                                                     {"prototype", "site", "Site"}}));
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM artifact_versions"), 0);
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM thread_artifacts"), 3);
}

TEST_F(ArtifactVersions, UnreadableArtifactsAreSkippedAndTheRestRecorded) {
  ::testing::internal::CaptureStderr();
  auto records = run("run1", [&] {
    // The digest accepts any bytes, so this artifact fails only when its text is read for a
    // version. The tab in the next name is refused earlier, while the snapshot is taken.
    write_file(project() / "specs/bad.md", "# Bad\n\xff");
    write_file(project() / "files/tab\tname.txt", "x");
    write_file(project() / "specs/good.md", "# Good");
  });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(records, (std::vector<RunArtifactRecord>{{"spec", "good", "Good"}}));
  EXPECT_EQ(rows("SELECT slug FROM artifacts"), std::vector<std::string>{"good"});
  EXPECT_NE(log.find("[artifacts] skipped unreadable artifact \"spec:bad\""), std::string::npos)
      << log;
  // The tab appears as a backslash and "t" because keys are quoted for the log, which keeps
  // control characters out of the line.
  EXPECT_NE(log.find("[artifacts] skipped unreadable artifact \"file:tab\\tname.txt\": Invalid "
                     "artifact filename"),
            std::string::npos)
      << log;
}

TEST_F(ArtifactVersions, NothingIsRecordedWithoutABeforeSnapshotOrWhenTheDatabaseFails) {
  write_file(project() / "specs/a.md", "# A");
  // The file exists, so the empty answer comes from the absent snapshot and not from an empty
  // folder.
  EXPECT_TRUE(record_run_artifact_versions({root, "p1", "t1", "run1", db, std::nullopt}).empty());
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM artifacts"), 0);

  // A thread that does not exist fails the link's foreign key: logged, empty answer.
  ::testing::internal::CaptureStderr();
  // An empty snapshot is not an absent one: "specs/a.md" now counts as new, so the call gets as
  // far as the database.
  auto records =
      record_run_artifact_versions({root, "p1", "no-thread", "run1", db, ArtifactSnapshot{}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(records.empty());
  EXPECT_NE(log.find("[artifacts] failed to index run artifacts: Database error: "),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace vorlik::services
