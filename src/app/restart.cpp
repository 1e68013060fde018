/*
 * Answers the version probe on standard output and spawns a successor process with a filtered copy
 * of this process's environment. The two functions share no state, and a failed spawn comes back
 * as a system error code.
 */
#include "app/restart.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/info.hpp"

extern char** environ;

namespace vorlik::app {

bool answer_version_probe(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  std::printf("vorlik %s (%llu)\n", std::string(commands::app_version()).c_str(),
              static_cast<unsigned long long>(commands::build_id()));
  std::fflush(stdout);
  return true;
}

Expected<void, std::error_code> start_detached(const std::filesystem::path& executable,
                                               const Environment& set_for_this_process) {
  std::vector<char*> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Compares names only: "A=1" is looked up as "A", and an entry without '=' is looked up whole.
    // The kept pointers still belong to environ, so the environment must not change before the
    // spawn.
    if (!set_for_this_process.contains(std::string(text.substr(0, text.find('='))))) {
      environment.push_back(*entry);
    }
  }
  environment.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: nothing sent to this process's group or terminal reaches it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = executable.string();
  char* arguments[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, arguments, environment.data());
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number directly, so errno is not consulted.
  if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
  return {};
}

}  // namespace vorlik::app
