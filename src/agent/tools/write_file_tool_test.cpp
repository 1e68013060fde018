/*
 * Tests the write_file tool by calling it with JSON arguments and checking both the returned
 * sentence and what is on disk afterwards. Each test builds its own ToolFixture, which supplies a
 * repository, a folder outside it, a scratch folder, the tool context and an abort source. The
 * cases cover ordinary writes, refused arguments and paths, the read-only mode with its artifacts
 * folder, readers running during a write, and an abort. Failures come back as text starting with
 * "Error:", so the expected strings pin the exact wording.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_test_support.hpp"

namespace vorlik::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ToolFixture;
using testing::write_text;

std::string write(const RepoToolContext& context, json arguments) {
  return exec_write_file(context, arguments);
}

// Sorted because directory iteration has no fixed order. Hidden files are listed too, so a
// leftover temporary file of whatever name shows up in a comparison.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

TEST(WriteFile, WritesFilesAndNamesThePathAsSent) {
  ToolFixture f;
  // The count is in bytes, not characters: "é" is one character but two bytes in UTF-8. The
  // missing parent folders are created on the way.
  EXPECT_EQ(write(f.context, {{"path", "src/new/dir/file.txt"}, {"content", "é"}}),
            "Wrote 2 bytes to src/new/dir/file.txt");
  EXPECT_EQ(read_text(f.repo / "src/new/dir/file.txt"), "é");
  // Empty content is a valid write of 0 bytes, and the reply keeps the "./" that the resolved file
  // name loses.
  EXPECT_EQ(write(f.context, {{"path", "./a.txt"}, {"content", ""}}), "Wrote 0 bytes to ./a.txt");
  EXPECT_EQ(names_in(f.repo), (std::vector<std::string>{"a.txt", "src"}));
  // A link at the target is replaced, not written through.
  write_text(f.outside / "target", "old");
  fs::create_symlink(f.outside / "target", f.repo / "link");
  EXPECT_EQ(write(f.context, {{"path", "link"}, {"content", "new"}}), "Wrote 3 bytes to link");
  EXPECT_EQ(read_text(f.outside / "target"), "old");
  EXPECT_FALSE(fs::is_symlink(f.repo / "link"));
}

TEST(WriteFile, RefusesBadArgumentsEscapesAndLinkedFolders) {
  ToolFixture f;
  fs::create_symlink(f.outside, f.repo / "linked");
  fs::create_directories(f.repo / "folder");
  struct Case {
    json arguments;
    std::string expected;
  };
  // The messages are compared whole. The first case passes an array where an object is expected
  // and gets the same answer as an empty path.
  const Case cases[] = {
      {json::array(), "Error: write_file requires a non-empty string path"},
      {{{"path", ""}, {"content", "x"}}, "Error: write_file requires a non-empty string path"},
      {{{"path", "a"}, {"content", 3}}, "Error: write_file requires string content"},
      {{{"path", "../outside.txt"}, {"content", "x"}},
       "Error: Path escapes the repository: ../outside.txt"},
      {{{"path", "linked/x.txt"}, {"content", "x"}},
       "Error: Path escapes the repository: linked/x.txt"},
      {{{"path", "folder"}, {"content", "x"}}, "Error: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(f.context, c.arguments), c.expected) << c.arguments;
  // An error message alone would not prove that nothing was written, so both folders the refused
  // paths point at must still be empty.
  EXPECT_TRUE(fs::is_empty(f.outside));
  EXPECT_TRUE(fs::is_empty(f.repo / "folder"));
}

TEST(WriteFile, ReadOnlyStepsWriteOnlyIntoTheArtifactsFolder) {
  ToolFixture f;
  f.context.read_only = true;
  // With no artifacts folder set, read-only mode has nowhere to write and refuses.
  EXPECT_EQ(write(f.context, {{"path", "a.txt"}, {"content", "x"}}),
            "Error: Repository writes are disabled for this mode");
  const fs::path artifacts = f.scratch / "artifacts";
  fs::create_directories(artifacts);
  f.context.artifacts_folder = artifacts;
  // The same relative path style now resolves against the artifacts folder instead of the
  // repository, which stays empty.
  EXPECT_EQ(write(f.context, {{"path", "notes/a.md"}, {"content", "x"}}),
            "Wrote 1 bytes to notes/a.md");
  EXPECT_EQ(read_text(artifacts / "notes/a.md"), "x");
  EXPECT_TRUE(fs::is_empty(f.repo));
  // In a normal step an absolute path inside the artifacts folder lands there.
  f.context.read_only = false;
  EXPECT_EQ(write(f.context, {{"path", (artifacts / "b.md").string()}, {"content", "y"}}),
            "Wrote 1 bytes to " + (artifacts / "b.md").string());
  EXPECT_EQ(read_text(artifacts / "b.md"), "y");
}

TEST(WriteFile, AConcurrentReaderSeesTheOldOrTheNewTextNeverAMix) {
  ToolFixture f;
  // One mebibyte of a single letter each, so a file caught halfway through a write would differ
  // from both texts.
  const std::string first(1 << 20, 'a');
  const std::string second(1 << 20, 'b');
  write_text(f.repo / "big.txt", first);
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!stop) {
      const std::string seen = read_text(f.repo / "big.txt");
      if (seen != first && seen != second) ++torn;
    }
  });
  for (int i = 0; i < 20; ++i) {
    // Starts with the b text at i = 0, since the file already holds the a text; each round then
    // really changes the content.
    ASSERT_TRUE(write(f.context, {{"path", "big.txt"}, {"content", i % 2 ? first : second}})
                    .starts_with("Wrote"));
  }
  // Must come before the join, as the reader loops until it sees the flag.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST(WriteFile, AbortLeavesTheOldTextAndNoTemporaryFile) {
  ToolFixture f;
  write_text(f.repo / "keep.txt", "old");
  // Stopped as soon as the temporary file appears, while the content is being written.
  std::thread stopper([&] {
    while (names_in(f.repo).size() < 2) std::this_thread::yield();
    f.abort.request_stop();
  });
  // 64 MiB keeps the write busy long enough for the stopper to see a second name beside keep.txt
  // and request the stop.
  EXPECT_EQ(write(f.context, {{"path", "keep.txt"}, {"content", std::string(64 << 20, 'n')}}),
            "Error: write aborted");
  stopper.join();
  EXPECT_EQ(read_text(f.repo / "keep.txt"), "old");
  EXPECT_EQ(names_in(f.repo), (std::vector<std::string>{"keep.txt"}));
  // Fired before the call: nothing is created.
  EXPECT_EQ(write(f.context, {{"path", "keep.txt"}, {"content", std::string(1 << 20, 'n')}}),
            "Error: write aborted");
  EXPECT_EQ(read_text(f.repo / "keep.txt"), "old");
  EXPECT_EQ(names_in(f.repo), (std::vector<std::string>{"keep.txt"}));
}

}  // namespace
}  // namespace vorlik::agent::tools
