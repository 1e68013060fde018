#include "shell/web_renderer.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vorlik::shell {

namespace {

constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* kGlOptions = "GDK_GL";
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
  // With that renderer off this process never draws with GL, yet GTK asks GLX for its visuals
  // when it opens the display, which loads Mesa's software GL: GTK is told to leave GL alone.
  // WebKit loads it here as well, to look for the GPU's render node for its web process, some
  // 25 MiB that a made-up node would spare; but handed any node, the web process takes itself to
  // have a GPU and keeps the display's frame clock running for as long as a text field holds the
  // focus, some 2 % of a core in a window nobody touches. So WebKit finds out for itself.
  return {{kDmabufSwitch, "1"}, {kGlOptions, "disable"}};
}

bool paints_in_software(const char* dmabuf_switch, const char* gdk_gl) {
  if (dmabuf_switch != nullptr && std::string_view(dmabuf_switch) != "0") return true;
  if (gdk_gl == nullptr) return false;
  std::string_view options(gdk_gl);
  while (!options.empty()) {
    const auto comma = options.find(',');
    if (options.substr(0, comma) == "disable") return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

// In software each frame that moves anything is painted anew in both processes: there the page
// steps its endless animations more coarsely.
std::string software_paint_script() {
  return paints_in_software(std::getenv(kDmabufSwitch), std::getenv(kGlOptions))
             ? "window.__VORLIK_SOFTWARE_PAINT__ = true;"
             : "";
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
