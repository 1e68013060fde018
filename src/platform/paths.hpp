#pragma once

#include <filesystem>
#include <optional>

namespace vorlik::platform {

// The user's home folder: HOME, else the passwd entry; none when neither names one.
std::optional<std::filesystem::path> home_dir();

// Per-user data folder: $XDG_DATA_HOME/Vorlik, else ~/.local/share/Vorlik.
// (macOS: ~/Library/Application Support/Vorlik.)
std::filesystem::path data_dir();

// Folder for per-session sockets: $XDG_RUNTIME_DIR; none when the session has none.
std::optional<std::filesystem::path> runtime_dir();

// The folder the application's resources are installed in: the executable's own folder; none
// when the executable's path cannot be read. (macOS: the bundle's Contents/Resources.)
std::optional<std::filesystem::path> resource_dir();

}  // namespace vorlik::platform
