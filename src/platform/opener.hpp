#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace vorlik::platform {

// Opens an http or https address in the user's browser (xdg-open; macOS: open).
// Other schemes are refused with 400.
Result<void> open_url(std::string_view url);

// Shows `path` selected in the file manager (the FileManager1 ShowItems call), falling
// back to opening its folder (macOS: open -R).
Result<void> reveal_path(const std::filesystem::path& path);

}  // namespace vorlik::platform
