#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ipc/host.hpp"
#include "shell/window.hpp"

namespace vorlik::shell {

// Shows a native open dialog over `parent` (may be null) from a worker thread and waits
// for the user's answer; none when cancelled.
std::optional<std::vector<std::filesystem::path>> pick_paths(
    std::shared_ptr<GtkWindowHandle> parent, const ipc::FileDialog& dialog);

}  // namespace vorlik::shell
