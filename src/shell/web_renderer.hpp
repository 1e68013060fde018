#pragma once

#include <filesystem>

#include "core/process.hpp"

namespace vorlik::shell {

// Whether WebKit's DMA-BUF renderer should be turned off: only when the user has not chosen
// (`user_choice` is the environment's value, or null) and `dri_folder` holds no GPU render node.
bool leave_dmabuf_renderer_off(const char* user_choice, const std::filesystem::path& dri_folder);

// The variables that choice sets for GTK and WebKit: none with a GPU or the user's own choice.
Environment web_renderer_environment(const char* user_choice,
                                     const std::filesystem::path& dri_folder);

// Applies them to this process's environment, which WebKit's processes inherit, each unless the
// user has set it, and gives those it set. Call before GTK and WebKit start and before any other
// thread runs.
Environment choose_web_renderer();

}  // namespace vorlik::shell
