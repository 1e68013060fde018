/*
 * Runs exec_read_file and exec_list_dir on real files, links and a FIFO that each test lays out in
 * its own ToolFixture, and compares the replies in full or by their start or end. Refusals are
 * checked as returned text, since both functions report a failure as a string beginning with
 * "Error:". Where a test also covers the abort, it requests the stop last, because a requested
 * stop cannot be withdrawn and would change the replies after it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_test_support.hpp"

namespace vorlik::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolFixture;
using testing::write_text;

std::string read_file(const RepoToolContext& context, const json& path) {
  return exec_read_file(context, json{{"path", path}});
}

TEST(ReadFile, ReadsUpToTheLimitAndRefusesBeyondIt) {
  ToolFixture f;
  write_text(f.repo / "limit.txt", std::string(400'000, 'x'));
  // The limit is inclusive: 400,000 bytes are read and then cut to 16,000 characters, which leaves
  // 384,000 dropped, while 400,001 are refused by the file's size before any read.
  write_text(f.repo / "x", std::string(400'001, 'x'));
  const std::string whole = read_file(f.context, "limit.txt");
  EXPECT_TRUE(whole.starts_with(std::string(16'000, 'x') + "\n…[truncated 384000 chars]"));
  EXPECT_EQ(read_file(f.context, "x"), "Error: x is too large (400001 bytes).");
}

TEST(ReadFile, AnswersTheFileTextOrTheSpecifiedRefusal) {
  ToolFixture f;
  write_text(f.repo / "src/a.txt", "hello\n");
  // The literal is split because a hex escape takes in the hex digits that follow it, and b is one
  // of them.
  write_text(f.repo / "bad.txt",
             "a\xff"
             "b");
  write_text(f.outside / "secret", "id_rsa");
  fs::create_symlink("a.txt", f.repo / "src/inner-link");
  fs::create_symlink(f.outside / "secret", f.repo / "escape-link");
  fs::create_symlink(f.outside, f.repo / "escape-folder");
  // Nothing writes to this FIFO, so a blocking open for reading would hang the test instead of
  // reaching the refusal.
  ASSERT_EQ(::mkfifo((f.repo / "fifo").c_str(), 0600), 0);
  struct Case {
    // JSON and not a string, so a case can pass the wrong type: the number 5 counts as missing and
    // becomes an empty path, which resolves to the repository root and leaves two spaces in the
    // reply.
    json path;
    std::string expected;
  };
  const Case cases[] = {
      {"src/a.txt", "hello\n"},
      {"./src/../src/a.txt", "hello\n"},
      {(f.repo / "src/a.txt").string(), "hello\n"},
      {"src/inner-link", "hello\n"},
      {"bad.txt",
       "a\xEF\xBF\xBD"
       "b"},
      {"../outside", "Error: Path escapes the repository: ../outside"},
      {"/etc/passwd", "Error: Path escapes the repository: /etc/passwd"},
      {"escape-link", "Error: Path escapes the repository: escape-link"},
      {"escape-folder/secret", "Error: Path escapes the repository: escape-folder/secret"},
      {"", "Error:  is a directory. Use list_dir."},
      {json(5), "Error:  is a directory. Use list_dir."},
      {"src", "Error: src is a directory. Use list_dir."},
      {"missing", "Error: No such file or directory (os error 2)"},
      {"fifo", "Error: Path is not a file"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_file(f.context, c.path), c.expected) << c.path;
}

TEST(ReadFile, ReachesTheArtifactsFolderByAbsolutePathAndStopsOnAbort) {
  ToolFixture f;
  const fs::path artifacts = f.scratch / "artifacts";
  write_text(artifacts / "memos/m.md", "# M\n");
  f.context.artifacts_folder = artifacts;
  EXPECT_EQ(read_file(f.context, (artifacts / "memos/m.md").string()), "# M\n");
  EXPECT_EQ(read_file(f.context, "../artifacts/memos/m.md"), "# M\n");
  // The artifacts folder is managed: a link in it is never followed.
  fs::create_symlink(artifacts / "memos/m.md", artifacts / "link.md");
  EXPECT_EQ(read_file(f.context, (artifacts / "link.md").string()),
            "Error: Symlinks are not supported");
  write_text(f.repo / "a.txt", "text");
  f.abort.request_stop();
  EXPECT_EQ(read_file(f.context, "a.txt"), "Error: read aborted");
}

TEST(ListDir, ListsOneLevelInByteOrderWithoutGit) {
  ToolFixture f;
  for (const char* name : {"b", "B", "a.txt", ".env", ".git/HEAD", "a/x", "é"}) {
    write_text(f.repo / name, "");
  }
  fs::create_symlink(f.repo / "a", f.repo / "link-to-a");
  // Sorting follows the adding of the slash and compares bytes: '.' (0x2E) puts a.txt before a/
  // (0x2F), and é starts with 0xC3, after ASCII. The link gets no slash although it leads to a
  // folder.
  EXPECT_EQ(exec_list_dir(f.context, json::object()), ".env\nB\na.txt\na/\nb\nlink-to-a\né");
  EXPECT_EQ(exec_list_dir(f.context, json{{"path", "a"}}), "x");
  EXPECT_EQ(exec_list_dir(f.context, json{{"path", "a/x"}}),
            "Error: Not a directory (os error 20)");
  EXPECT_EQ(exec_list_dir(f.context, json{{"path", "../outside"}}),
            "Error: Path escapes the repository: ../outside");
  fs::create_directories(f.repo / "only-git/.git");
  EXPECT_EQ(exec_list_dir(f.context, json{{"path", "only-git"}}), "(empty)");
}

TEST(ListDir, StopsAtFiveThousandEntriesWithTheMarker) {
  ToolFixture f;
  // Names of one length, so the listing's size says how many made it in.
  for (int i = 1000; i < 7000; ++i) write_text(f.repo / "big" / std::to_string(i), "");
  const std::string marker = "…[directory listing truncated at 5000 entries]";
  // 5,000 names of 4 bytes, 5,000 newlines between 5,001 lines and a marker of 46 characters make
  // 25,046, so 9,046 are reported as dropped.
  const std::size_t full = 5000 * 4 + 5000 + (marker.size() - 2);  // the ellipsis is 3 bytes
  const std::string listing = exec_list_dir(f.context, json{{"path", "big"}});
  EXPECT_TRUE(listing.ends_with(fmt::format("\n…[truncated {} chars]", full - 16'000)))
      << listing.substr(listing.size() - 40);
  f.abort.request_stop();
  EXPECT_EQ(exec_list_dir(f.context, json::object()), "Error: directory listing aborted");
}

}  // namespace
}  // namespace vorlik::agent::tools
