#include "core/path_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.hpp"

namespace vorlik {
namespace {

namespace fs = std::filesystem;

TEST(NormalizePath, CleansUpLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"/repo/src/../lib/./x.rs", "/repo/lib/x.rs"},
      {"/repo//a/", "/repo/a"},
      {"/..", "/.."},
      {"/../..", "/"},
      {"a/../../b", "../b"},
      {"a/..", ""},
      {"./", ""},
      {"/", "/"},
      {"../../x", "x"},
      {"/Users/dev/src/./x/../app/", "/Users/dev/src/app"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in).native(), out) << in;
}

TEST(ResolveInRoot, AcceptsWhatStaysInsideAndQuotesTheRequestOtherwise) {
  const std::pair<const char*, const char*> accepted[] = {
      {"", "/work/repo"},
      {".", "/work/repo"},
      {"./", "/work/repo"},
      {"src/..", "/work/repo"},
      {"/work/repo/src/a.rs", "/work/repo/src/a.rs"},
      {"sub/../../repo/x", "/work/repo/x"},
      {"src//a.rs", "/work/repo/src/a.rs"},
  };
  for (const auto& [request, expected] : accepted) {
    EXPECT_EQ(resolve_in_root("/work/repo", request), fs::path(expected)) << request;
    EXPECT_EQ(resolve_in_root("/work/./repo/", request), fs::path(expected)) << request;
  }
  for (const char* request : {"../outside", "/etc/passwd", "/work/repo-old/a", "..", "/work"}) {
    EXPECT_EQ(
        resolve_in_root("/work/repo", request),
        std::unexpected(AppError{400, std::string("Path escapes the repository: ") + request}))
        << request;
  }
}

TEST(ResolveReadablePath, TriesEachRootAndReportsTheLastRefusal) {
  const fs::path roots[] = {"/work/repo", "/data/artifacts"};
  EXPECT_EQ(resolve_readable_path(roots, "src/a"), fs::path("/work/repo/src/a"));
  EXPECT_EQ(resolve_readable_path(roots, "/data/artifacts/p/x.md"),
            fs::path("/data/artifacts/p/x.md"));
  EXPECT_EQ(resolve_readable_path(roots, "../../data/artifacts/x"), fs::path("/data/artifacts/x"));
  EXPECT_EQ(resolve_readable_path(roots, "../x"),
            std::unexpected(std::string("Path escapes the repository: ../x")));
  EXPECT_EQ(resolve_readable_path({}, "a"),
            std::unexpected(std::string("Path escapes the repository: a")));
}

TEST(RelativeDisplayPath, StripsWholeComponentsOrKeepsTheWholePath) {
  EXPECT_EQ(relative_display_path("/r", "/r"), "");
  EXPECT_EQ(relative_display_path("/r/", "/r/src/a.txt"), "src/a.txt");
  EXPECT_EQ(relative_display_path("/r", "/r-old/a"), "/r-old/a");
  EXPECT_EQ(relative_display_path("/r", std::string("/r/bad\xff")), "bad\xEF\xBF\xBD");
}

TEST(FinalNameText, IsTheLastOrdinaryNameOrTheWholePath) {
  EXPECT_EQ(final_name_text("/Users/dev/src/app"), "app");
  EXPECT_EQ(final_name_text("/Users/dev/src/app/"), "app");
  EXPECT_EQ(final_name_text("/"), "/");
  EXPECT_EQ(final_name_text("/a/.."), "/a/..");
}

class ExistingInRootTest : public ::testing::Test {
 protected:
  ExistingInRootTest() {
    fs::create_directories(repo / "src");
    fs::create_directories(scratch / "outside");
    std::ofstream(repo / "src/a.txt") << "a";
    std::ofstream(scratch / "outside/secret") << "s";
    fs::create_symlink(repo / "src/a.txt", repo / "inner-link");
    fs::create_symlink(scratch / "outside/secret", repo / "outer-link");
    fs::create_symlink(repo, scratch / "repo-link");
  }
  testing::ScratchDir scratch;
  fs::path repo = scratch / "repo";
};

TEST_F(ExistingInRootTest, FollowsLinksInsideAndRefusesLinksOut) {
  auto inner = resolve_existing_in_root(repo, "inner-link");
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(inner->path, fs::canonical(repo / "src/a.txt"));
  EXPECT_EQ(resolve_existing_in_root(repo, "outer-link"),
            std::unexpected(AppError{400, "Path escapes the repository: outer-link"}));
}

TEST_F(ExistingInRootTest, ARootReachedThroughALinkResolvesToItsCanonicalForm) {
  auto resolved = resolve_existing_in_root(scratch / "repo-link", "src");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->root, fs::canonical(repo));
  EXPECT_EQ(relative_display_path(resolved->root, resolved->path), "src");
}

TEST_F(ExistingInRootTest, MissingTargetsAndRootsAreNamed) {
  EXPECT_EQ(resolve_existing_in_root(repo, "src/none"),
            std::unexpected(AppError{404, "Path not found: " + (repo / "src/none").string()}));
  auto no_root = resolve_existing_in_root(scratch / "gone", "");
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error().status, 500);
  EXPECT_TRUE(no_root.error().message.starts_with(
      "Failed to resolve project root: " + (scratch / "gone").string() + ": "));
}

}  // namespace
}  // namespace vorlik
