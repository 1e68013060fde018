/*
 * Checks the three path helpers on fixed inputs: turning a path into one relative to the root,
 * parsing git's NUL-separated status output, and picking paths out of a tool call's arguments. The
 * roots are plain names such as "/r" that need not exist. Parsed results are compared as an
 * ordered map, so the expected entries stand in path order and not in the order git printed them.
 */
#include "agent/changes/change_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlik::agent {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// "/work/repository/file" begins with the text "/work/repo" yet lies outside it, so a plain prefix
// comparison would fail here.
TEST(ChangePaths, RelativeRepoPath) {
  const std::filesystem::path root = "/work/repo";
  const struct {
    std::string_view path;
    std::optional<std::string> relative;
  } cases[] = {
      {"src/app.ts", "src/app.ts"},
      {"/work/repo/./src/../README.md", "README.md"},
      {"a//b/", "a/b"},
      {"/work/repo", std::nullopt},
      {".", std::nullopt},
      {"../other/file", std::nullopt},
      {"/work/repository/file", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
      {std::string_view("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_repo_path(root, c.path), c.relative) << c.path;
  EXPECT_EQ(relative_repo_path("/work/repo/../repo/", "x"), "x");
}

TEST(ChangePaths, PorcelainRecordsGiveKindsAndSkipRenameSources) {
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NULs. "mod.txt" comes twice and its last record, "AM",
  // counts; the one-letter record "x" and the empty one after it give no entry.
  const std::string output =
      " M mod.txt\0?? new.txt\0A  staged.txt\0 D gone.txt\0"
      "R  renamed.txt\0old.txt\0MD both.txt\0x\0\0AM mod.txt\0"s;
  EXPECT_THAT(parse_porcelain_status(output, "/r", ""),
              ElementsAre(Pair("both.txt", GitStatusEntry{"MD", "deleted"}),
                          Pair("gone.txt", GitStatusEntry{" D", "deleted"}),
                          Pair("mod.txt", GitStatusEntry{"AM", "added"}),
                          Pair("new.txt", GitStatusEntry{"??", "added"}),
                          Pair("renamed.txt", GitStatusEntry{"R ", "modified"}),
                          Pair("staged.txt", GitStatusEntry{"A ", "added"})));
}

TEST(ChangePaths, PorcelainPathsOfASubFolderBecomeRelativeToIt) {
  using namespace std::string_literals;
  // "subway.txt" shares the letters of the prefix but not its slash, so it is dropped. "sub/old"
  // is the source of the rename and yields no entry of its own.
  const std::string output =
      " M top.txt\0 M sub/a.txt\0?? sub/deep/b.txt\0 M subway.txt\0R  sub/new\0sub/old\0"s;
  EXPECT_THAT(parse_porcelain_status(output, "/r/sub", "sub/"),
              ElementsAre(Pair("a.txt", GitStatusEntry{" M", "modified"}),
                          Pair("deep/b.txt", GitStatusEntry{"??", "added"}),
                          Pair("new", GitStatusEntry{"R ", "modified"})));
}

// The same bare word counts or not depending on the tool: "hello" is ignored for bash but taken
// for codex_exec.
TEST(ChangePaths, ToolUsePathsNameFilesBelowTheRoot) {
  const std::filesystem::path root = "/r";
  const struct {
    std::string_view tool;
    json input;
    std::vector<std::string> paths;
  } cases[] = {
      {"Edit", {{"file_path", "/r/src/a.ts"}, {"old_string", "x"}}, {"src/a.ts"}},
      {"write_file", {{"path", "notes"}}, {"notes"}},
      {"bash", {{"command", "ls"}, {"path", "hello"}}, {}},
      {"bash",
       {{"args", {{{"targetFile", "README.md"}}, {{"FILE-NAME", "src/x"}}}}},
       {"README.md", "src/x"}},
      {"codex_exec", {{"file", "hello"}}, {"hello"}},
      {"read_file", {{"path", "/etc/hosts"}}, {}},
      {"read_file", {{"path", "/r"}}, {}},
      {"Write", {{"path", "a.txt"}, {"file_path", "./a.txt"}}, {"a.txt"}},
      {"Write", json::object(), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_use_paths(root, c.tool, c.input), c.paths) << c.tool << " " << c.input;
  }
}

}  // namespace
}  // namespace vorlik::agent
