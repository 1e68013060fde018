#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/confined.hpp"
#include "core/error.hpp"

// The words the window and the models get when confined access fails.
namespace vorlik {

// An escape is 400 "Path escapes the repository: <request>", a refused link 400 "Symlinks are
// not supported", a folder where a file was wanted 400 "Path is a directory", a pipe, socket or
// device 400 "Path is not a file"; anything else `app_error_from_io` naming `shown`.
AppError confined_error(const std::error_code& error, std::string_view request,
                        std::string_view shown);

// `path` opened as the root of a request; 500 "Failed to resolve project root: <path>: <why>"
// when it cannot be.
Result<ConfinedDir> open_request_root(const std::filesystem::path& path, LinkPolicy links);

}  // namespace vorlik
