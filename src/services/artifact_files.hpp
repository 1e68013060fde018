#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/unique_fd.hpp"

namespace vorlik::services {

// Managed files are opened read-only without following a link in their last component, so a
// file swapped for a link after it was listed is refused rather than read through.
std::expected<UniqueFd, std::error_code> open_managed_file(const std::filesystem::path& path);

// The whole file, read through `open_managed_file`.
std::expected<std::string, std::error_code> read_managed_file(const std::filesystem::path& path);

// A refused link is 400 "Symlinks are not supported"; anything else as `app_error_from_io`.
AppError managed_file_error(const std::error_code& error, std::string_view path);

// The file as UTF-8 text; text that is not UTF-8 is a 500 naming the path.
Result<std::string> read_managed_text(const std::filesystem::path& path);

}  // namespace vorlik::services
