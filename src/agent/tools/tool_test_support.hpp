/*
 * Sets up the disk and context that tool tests run against: a scratch folder with a repository and
 * an outside folder, and a context rooted at the repository. A test places files with the helpers,
 * runs an executor on the context, and can stop it through the fixture's stop source.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>

#include "agent/tools/tool_catalogue.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::tools::testing {

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so a tool run afterwards sees the
  // whole text.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A repository folder and, beside it, an outside folder a link can point at.
struct ToolFixture {
  // Declared first because the two paths below are built from it.
  vorlik::testing::ScratchDir scratch;
  std::filesystem::path repo = scratch / "repo";
  std::filesystem::path outside = scratch / "outside";
  std::stop_source abort;
  RepoToolContext context;

  ToolFixture() {
    std::filesystem::create_directories(repo);
    std::filesystem::create_directories(outside);
    context.repository_root = repo;
    // The token shares the source's state, so a later request_stop on the fixture reaches the
    // context.
    context.abort = abort.get_token();
    context.login_env = std::make_shared<const Environment>(
        Environment{{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", scratch.path().string()}});
  }
};

}  // namespace vorlik::agent::tools::testing
