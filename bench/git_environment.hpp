#pragma once

#include <string>
#include <string_view>

#include "core/process.hpp"

extern char** environ;

namespace vorlik::bench {

// The process's own environment with a fixed author, so the benchmarks' git commits need no
// configuration of the machine's user.
inline Environment git_environment() {
  Environment env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    auto equals = text.find('=');
    if (equals != text.npos) env[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  env["GIT_AUTHOR_NAME"] = env["GIT_COMMITTER_NAME"] = "bench";
  env["GIT_AUTHOR_EMAIL"] = env["GIT_COMMITTER_EMAIL"] = "bench@example.invalid";
  return env;
}

}  // namespace vorlik::bench
