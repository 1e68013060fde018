#include "shell/web_renderer.hpp"

#include <cstdlib>
#include <system_error>

namespace vorlik::shell {

namespace {

constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

// Without a GPU the DMA-BUF renderer draws through Mesa's software GL, which costs the web
// process well over 100 MB and draws nothing WebKit's own software path does not. With a GPU it
// is the accelerated path, and turning it off would be seen.
bool leave_dmabuf_renderer_off(const char* user_choice, const std::filesystem::path& dri_folder) {
  return user_choice == nullptr && !has_render_node(dri_folder);
}

void choose_web_renderer() {
  if (leave_dmabuf_renderer_off(std::getenv(kDmabufSwitch), "/dev/dri")) {
    ::setenv(kDmabufSwitch, "1", 0);
  }
}

}  // namespace vorlik::shell
