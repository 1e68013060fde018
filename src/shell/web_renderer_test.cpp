#include "shell/web_renderer.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.hpp"

namespace vorlik::shell {
namespace {

TEST(WebRenderer, OffOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
  testing::ScratchDir with_gpu;
  std::ofstream(with_gpu / "card0").put('\n');
  std::ofstream(with_gpu / "renderD128").put('\n');
  testing::ScratchDir display_only;
  std::ofstream(display_only / "card0").put('\n');

  EXPECT_FALSE(leave_dmabuf_renderer_off(nullptr, with_gpu.path()));
  EXPECT_TRUE(leave_dmabuf_renderer_off(nullptr, display_only.path()));
  EXPECT_TRUE(leave_dmabuf_renderer_off(nullptr, display_only / "missing"));
  // Whatever the user set, even "0" or nothing, is theirs to keep.
  for (const char* choice : {"0", "1", ""}) {
    EXPECT_FALSE(leave_dmabuf_renderer_off(choice, display_only.path())) << choice;
  }
}

// Where the renderer stays as it is, GTK and WebKit are left to find GL themselves; where it is
// off, GTK may not load it, and WebKit is handed no render node: with one it would keep drawing.
TEST(WebRenderer, EnvironmentKeepsGlOutOnlyWhereTheRendererIsOff) {
  testing::ScratchDir with_gpu;
  std::ofstream(with_gpu / "renderD128").put('\n');
  testing::ScratchDir display_only;
  std::ofstream(display_only / "card0").put('\n');

  EXPECT_TRUE(web_renderer_environment(nullptr, with_gpu.path()).empty());
  EXPECT_TRUE(web_renderer_environment("0", display_only.path()).empty());

  auto set = web_renderer_environment(nullptr, display_only.path());
  EXPECT_EQ(set["WEBKIT_DISABLE_DMABUF_RENDERER"], "1");
  EXPECT_EQ(set["GDK_GL"], "disable");
  EXPECT_FALSE(set.contains("WEBKIT_WEB_RENDER_DEVICE_FILE"));
  EXPECT_EQ(set.size(), 2u);
}

// Read as WebKit reads them: its switch off for any value but "0", and software as well when GTK
// may not use GL.
TEST(WebRenderer, PaintsInSoftwareWhereWebKitFallsBack) {
  struct Case {
    const char* dmabuf_switch;
    const char* gdk_gl;
    bool software;
  };
  for (const auto& [dmabuf_switch, gdk_gl, software] : {
           Case{nullptr, nullptr, false},
           Case{"0", nullptr, false},
           Case{"1", nullptr, true},
           Case{"", nullptr, true},
           Case{"0", "disable", true},
           Case{nullptr, "gles,disable", true},
           Case{nullptr, "gles", false},
           Case{nullptr, "disabled", false},
       }) {
    EXPECT_EQ(paints_in_software(dmabuf_switch, gdk_gl), software)
        << (dmabuf_switch ? dmabuf_switch : "unset") << " / " << (gdk_gl ? gdk_gl : "unset");
  }
}

}  // namespace
}  // namespace vorlik::shell
