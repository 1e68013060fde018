#pragma once

#include <filesystem>
#include <string>

#include "core/process.hpp"

namespace vorlik::shell {

// Whether WebKit's DMA-BUF renderer should be turned off: only when the user has not chosen
// (`user_choice` is the environment's value, or null) and `dri_folder` holds no GPU render node.
bool leave_dmabuf_renderer_off(const char* user_choice, const std::filesystem::path& dri_folder);

// The variables that choice sets for GTK and WebKit: none with a GPU or the user's own choice.
Environment web_renderer_environment(const char* user_choice,
                                     const std::filesystem::path& dri_folder);

// Whether WebKit paints the window in software, from the environment's values (null when unset)
// of its DMA-BUF switch, which any value but "0" turns off, and of GTK's GL options: WebKit
// falls back to software when GTK may not use GL.
bool paints_in_software(const char* dmabuf_switch, const char* gdk_gl);

// A script for the page that says so, empty when WebKit paints through the GPU path; read from
// this process's environment, so after `choose_web_renderer`.
std::string software_paint_script();

// Applies them to this process's environment, which WebKit's processes inherit, each unless the
// user has set it, and gives those it set. Call before GTK and WebKit start and before any other
// thread runs.
Environment choose_web_renderer();

}  // namespace vorlik::shell
