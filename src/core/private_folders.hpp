#pragma once

#include <filesystem>
#include <system_error>

namespace vorlik {

// Creates `folder` with every missing ancestor, each new one readable by the user alone
// (0700); folders that exist keep their modes. An empty path is nothing to do.
std::error_code create_private_folders(const std::filesystem::path& folder);

}  // namespace vorlik
