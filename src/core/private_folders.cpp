/*
 * Creates a folder and its missing parents one level at a time, open to the owner alone; folders
 * that already exist keep their permissions.
 */
#include "core/private_folders.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace vorlik {

std::error_code create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return std::error_code(errno, std::generic_category());
  }
  // EEXIST is also what mkdir reports for a plain file, so the final path is checked once more.
  if (!std::filesystem::is_directory(folder, error))
    return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace vorlik
