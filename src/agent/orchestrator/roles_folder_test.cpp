/*
 * Checks which folder is served before, during and after the life of a recorded one, and how
 * prompt files are read or refused, using scratch folders on the real file system.
 */
#include "agent/orchestrator/roles_folder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/scratch_dir.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;

TEST(RolesFolder, TheRecordedFolderServesWhileItExistsAndOnlyTheFirstCounts) {
  // Taken before anything is recorded, because a record lasts for the rest of the process.
  const fs::path source_tree = roles_dir();
  EXPECT_TRUE(fs::is_directory(source_tree / "prompts")) << source_tree;
  {
    vorlik::testing::ScratchDir bundle;
    record_bundle_roles_dir(bundle.path());
    record_bundle_roles_dir(source_tree / "prompts");
    EXPECT_EQ(roles_dir(), bundle.path());
  }
  // The recorded folder is gone: back to the source tree's.
  EXPECT_EQ(roles_dir(), source_tree);
}

TEST(RolesFolder, RoleFilesAreReadTrimmedAndAFailureIsReported) {
  vorlik::testing::ScratchDir scratch;
  fs::create_directories(scratch / "prompts");
  // The no-break space shows that trimming covers more than ASCII blanks.
  std::ofstream(scratch / "prompts/coder.claude.md") << "\n\u00a0 You write code.\n\n";
  std::ofstream(scratch / "prompts/bad.md", std::ios::binary) << "\xff\xfe";
  EXPECT_EQ(read_role_file("coder.claude.md", scratch.path()), "You write code.");

  struct Case {
    std::string_view file;
    std::string_view error;
  };
  for (const auto& [file, error] : {Case{"gone.md", "No such file or directory"},
                                    Case{"bad.md", "Invalid or incomplete multibyte"},
                                    Case{"../prompts/coder.claude.md", ""}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_role_file(file, scratch.path()), "") << file;
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // Only the start of the line is compared, so the empty error of the last case accepts whatever
    // message follows. That case names an existing file through "..", and still must give empty
    // text.
    EXPECT_TRUE(
        logged.starts_with(fmt::format("[roles] failed to read prompt {}: {}", file, error)))
        << logged;
  }
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
