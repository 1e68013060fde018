/*
 * Works out the application's folders from the environment, the passwd entry and /proc. Nothing is
 * created or checked for existence here; callers get a path, or none where the function can fail.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace vorlik::platform {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset; otherwise data_dir would return the relative path
  // `Vorlik`.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home);
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path data_dir() {
  if (auto xdg = non_empty_env("XDG_DATA_HOME")) return std::filesystem::path(*xdg) / "Vorlik";
  // Without any home folder this gives `/.local/share/Vorlik`, so callers always have a path to
  // try.
  return home_dir().value_or("/") / ".local" / "share" / "Vorlik";
}

std::optional<std::filesystem::path> runtime_dir() {
  if (auto xdg = non_empty_env("XDG_RUNTIME_DIR")) return std::filesystem::path(*xdg);
  return std::nullopt;
}

std::optional<std::filesystem::path> resource_dir() {
  std::error_code error;
  // The kernel's link to the running program, so the result depends neither on argv[0] nor on the
  // working folder.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

}  // namespace vorlik::platform
