#include "shell/web_renderer.hpp"

#include <cstdlib>
#include <system_error>

namespace vorlik::shell {

namespace {

constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* kDriFolder = "/dev/dri";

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

Environment web_renderer_environment(const char* user_choice,
                                     const std::filesystem::path& dri_folder) {
  if (!leave_dmabuf_renderer_off(user_choice, dri_folder)) return {};
  // With that renderer off this process never draws with GL, yet two look-ups load Mesa's
  // software GL into it (libLLVM among it, some 20 MB): GTK asks GLX for its visuals when it
  // opens the display, and WebKit opens an EGL display here only to find the GPU's render node
  // for its web process. GTK is told to leave GL alone, and WebKit is handed the node itself: one
  // that does not exist, as none does, so the web process draws as it would have.
  return {{kDmabufSwitch, "1"},
          {"GDK_GL", "disable"},
          {"WEBKIT_WEB_RENDER_DEVICE_FILE", (dri_folder / "none").string()}};
}

Environment choose_web_renderer() {
  Environment set;
  for (auto& [name, value] : web_renderer_environment(std::getenv(kDmabufSwitch), kDriFolder)) {
    if (std::getenv(name.c_str()) != nullptr) continue;
    ::setenv(name.c_str(), value.c_str(), 1);
    set.emplace(name, std::move(value));
  }
  return set;
}

}  // namespace vorlik::shell
