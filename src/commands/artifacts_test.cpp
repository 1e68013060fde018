/*
 * Runs the artifact commands from the dispatcher to the disk, with an in-memory database, a
 * scratch directory for designs and uploads, and a host that records previews. The fixture's SetUp
 * builds the state that the commands share through env, and call sends one command and waits for
 * its answer. The tests then compare the answer with what the host, the folders or a later command
 * show. Refusals are checked word for word, because they reach the window as they are.
 */
#include "commands/artifacts.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

// Remembers what the preview window was asked to show.
class PreviewHost : public testing::FakeHost {
 public:
  // Success is returned without opening anything, so what the command answers depends only on its
  // own address check.
  Result<void> show_preview(const std::string& url) override {
    shown.push_back(url);
    return {};
  }
  std::vector<std::string> shown;
};

struct ArtifactCommands : ::testing::Test {
  vorlik::testing::ScratchDir scratch;
  // The pointer keeps its own type so tests can read shown, while env.host shares the same object.
  std::shared_ptr<PreviewHost> host = std::make_shared<PreviewHost>();
  CommandEnv env;

  void SetUp() override {
    env.state = std::make_shared<settings::AppState>();
    env.state->db = db::open_memory_database().value();
    env.state->settings = std::make_shared<settings::SharedSettings>();
    env.state->settings->value.designs_dir = scratch / "designs";
    env.state->settings->value.uploads_dir = scratch / "uploads";
    env.host = host;
    auto lock = db::lock_db(*env.state->db);
    // The project goes in before the thread that refers to it. Its repo_path is NULL, so the
    // fixture works without a repository.
    ASSERT_TRUE(lock->execute(
        "INSERT INTO projects (id, name, repo_path, repo_name) VALUES ('p1', 'P', NULL, '');"
        "INSERT INTO threads (id, project_id, title) VALUES ('t1', 'p1', 'T');"));
  }

  // The expectation covers only that the dispatcher took the call. A refusal by the command comes
  // back in the Answer with ok false.
  Answer call(std::string name, Json args) {
    testing::PendingCall pending(std::move(name), std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env));
    return pending.wait();
  }
};

TEST_F(ArtifactCommands, OpenPreviewShowsTheCanonicalAddressOrRefusesWithText) {
  EXPECT_EQ(call("open_preview", {{"path", "/artifact/p1/site/"}}).value, nullptr);
  // The host part is replaced, not checked: x becomes localhost in the address that is shown.
  EXPECT_EQ(call("open_preview", {{"path", "vorlik-preview://x/project/p1/a.html"}}).value,
            nullptr);
  EXPECT_EQ(host->shown,
            (std::vector<std::string>{"vorlik-preview://localhost/artifact/p1/site/",
                                      "vorlik-preview://localhost/project/p1/a.html"}));
  // The prefix is /projects/, not /project/, so a near miss is refused as well.
  const auto refused = call("open_preview", {{"path", "/projects/p1/"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Not a preview URL");
}

TEST_F(ArtifactCommands, ArgumentsAndErrorsReachTheWindowInTheirForms) {
  const auto bad_ids = call("set_thread_artifacts", {{"id", "t1"}, {"artifactIds", "a"}});
  EXPECT_FALSE(bad_ids.ok);
  EXPECT_EQ(bad_ids.value,
            "invalid args `artifactIds` for command `set_thread_artifacts`: invalid type: string "
            "\"a\", expected a sequence");
  EXPECT_EQ(call("set_thread_artifacts", {{"id", "t1"}, {"artifactIds", Json::array()}}).value,
            Json::array());

  // This failure is an object with a status, unlike the plain text of the two refusals above.
  const auto missing =
      call("get_artifact_content", {{"id", "p1"}, {"kind", "spec"}, {"slug", "x"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value["status"], 404);

  // The file is put straight on disk with no database row, so the commands below have to find it
  // there. No thread made it, hence the null threadId.
  fs::create_directories(scratch / "designs/p1/specs");
  std::ofstream(scratch / "designs/p1/specs/x.md") << "# X";
  EXPECT_EQ(call("get_artifact_content", {{"id", "p1"}, {"kind", "spec"}, {"slug", "x"}}).value,
            (Json{{"content", "# X"}}));
  const auto listed = call("list_artifacts", {{"id", "p1"}});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["threadId"], nullptr);
  EXPECT_EQ(call("delete_artifact", {{"id", "p1"}, {"kind", "spec"}, {"slug", "x"}}).value,
            (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(scratch / "designs/p1/specs/x.md"));
}

TEST_F(ArtifactCommands, UploadReadsItsInputRecord) {
  // Four base64 characters with two of padding carry one byte, which gives the size of 1. The p1
  // in the path comes from the thread's project, as the call names only t1.
  const auto stored =
      call("upload_thread_file",
           {{"id", "t1"}, {"input", {{"filename", "a.md"}, {"dataBase64", "eA=="}}}});
  ASSERT_TRUE(stored.ok) << stored.value;
  EXPECT_EQ(stored.value["absolutePath"], (scratch / "uploads/p1/t1/a.md").string());
  EXPECT_EQ(stored.value["size"], 1);
  // The prefix names the argument, input, and the reason names the field missing inside it.
  const auto missing =
      call("upload_thread_file", {{"id", "t1"}, {"input", {{"filename", "a.md"}}}});
  EXPECT_EQ(missing.value,
            "invalid args `input` for command `upload_thread_file`: missing field `dataBase64`");
}

}  // namespace
}  // namespace vorlik::commands
