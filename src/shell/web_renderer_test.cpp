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

}  // namespace
}  // namespace vorlik::shell
