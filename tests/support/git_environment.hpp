#pragma once

#include <filesystem>
#include <string>

#include "core/process.hpp"

namespace vorlik::testing {

// A git environment that ignores the machine's and the user's configuration and commits under a
// fixed identity, so repository fixtures behave the same everywhere.
inline Environment git_environment(const std::filesystem::path& home,
                                   std::string path = "/usr/bin:/bin") {
  return {{"PATH", std::move(path)},
          {"HOME", home.string()},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_AUTHOR_NAME", "Test"},
          {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
          {"GIT_COMMITTER_NAME", "Test"},
          {"GIT_COMMITTER_EMAIL", "test@example.invalid"}};
}

}  // namespace vorlik::testing
