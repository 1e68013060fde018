/*
 * Checks the asset table built into the program and the two functions that read it, with one
 * hand-made broken asset for the failure path.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

namespace vorlik::shell {
namespace {

TEST(Assets, EveryEmbeddedFileInflatesToItsSizeWithItsType) {
  // With an empty table the loop below would check nothing.
  ASSERT_FALSE(embedded_assets().empty());
  bool saw_module = false;
  for (const auto& asset : embedded_assets()) {
    auto body = inflate_asset(asset);
    ASSERT_TRUE(body.has_value()) << asset.path;
    EXPECT_EQ(body->size(), asset.size) << asset.path;
    if (asset.path.ends_with(".js")) {
      saw_module = true;
      EXPECT_EQ(asset.mime, "text/javascript; charset=utf-8");
    }
  }
  EXPECT_TRUE(saw_module);
}

TEST(Assets, TheRootIsTheIndexAndUnknownPathsAreNone) {
  ASSERT_NE(find_asset("/"), nullptr);
  EXPECT_EQ(find_asset("/")->path, "/index.html");
  EXPECT_EQ(find_asset("")->mime, "text/html; charset=utf-8");
  EXPECT_EQ(find_asset("/nope.js"), nullptr);
  // Paths are compared as they are, with no folding of "..", so this matches no entry.
  EXPECT_EQ(find_asset("/../index.html"), nullptr);
}

TEST(Assets, ACorruptAssetIsAnErrorNotGarbage) {
  const unsigned char broken[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3};
  EmbeddedAsset asset{"/broken.js", "text/javascript", broken, 10};
  EXPECT_FALSE(inflate_asset(asset).has_value());
}

}  // namespace
}  // namespace vorlik::shell
