#pragma once

#include <filesystem>

namespace vorlik::shell {

// Whether WebKit's DMA-BUF renderer should be turned off: only when the user has not chosen
// (`user_choice` is the environment's value, or null) and `dri_folder` holds no GPU render node.
bool leave_dmabuf_renderer_off(const char* user_choice, const std::filesystem::path& dri_folder);

// Applies that choice to this process's environment, which WebKit's processes inherit. Call
// before WebKit starts and before any other thread runs.
void choose_web_renderer();

}  // namespace vorlik::shell
