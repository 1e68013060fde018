/*
 * Finds the folder that holds the role files and reads single prompts out of it. The recorded
 * folder sits in one process-wide variable behind a mutex, and it wins over the compile-time
 * source path while it is a directory on disk.
 */
#include "agent/orchestrator/roles_folder.hpp"

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/confined.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;

std::mutex bundle_mutex;
std::optional<fs::path> bundle_roles;

}  // namespace

void record_bundle_roles_dir(fs::path folder) {
  std::lock_guard lock(bundle_mutex);
  if (!bundle_roles) bundle_roles = std::move(folder);
}

fs::path roles_dir() {
  std::optional<fs::path> recorded;
  {
    std::lock_guard lock(bundle_mutex);
    recorded = bundle_roles;
  }
  std::error_code error;
  // The error_code overload turns a failed check into false, so an unreadable folder leads to the
  // fallback and not to an exception.
  if (recorded && fs::is_directory(*recorded, error)) return *recorded;
  return VORLIK_SOURCE_ROLES_DIR;
}

std::string read_role_file(std::string_view file_name, const fs::path& roles) {
  auto text = [&]() -> FsResult<std::string> {
    auto prompts = open_root(roles / "prompts", LinkPolicy::stay_inside);
    if (!prompts) return std::unexpected(prompts.error());
    auto read = read_file_beneath(*prompts, file_name);
    // Invalid UTF-8 is turned into an error here so that it is logged and answered like a failed
    // read.
    if (read && !is_valid_utf8(*read))
      return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return read;
  }();
  if (!text) {
    log_line("roles", "failed to read prompt {}: {}", file_name, text.error().message());
    return "";
  }
  return std::string(trim(*text));
}

}  // namespace vorlik::agent::orchestrator
