/*
 * Tables of paths and expected results for the lexical path functions. No folder has to exist,
 * since the expected values follow from the text alone.
 */
#include "core/path_scope.hpp"

#include <gtest/gtest.h>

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

// Only the end result counts: "sub/../../repo/x" leaves the root on the way and comes back, so it
// is accepted.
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
    // The same root written with a "." part and a trailing "/" must give the same answers.
    EXPECT_EQ(resolve_in_root("/work/./repo/", request), fs::path(expected)) << request;
  }
  // "/work/repo-old/a" shares the root's characters but not its last name, and "/work" has fewer
  // names than the root.
  for (const char* request : {"../outside", "/etc/passwd", "/work/repo-old/a", "..", "/work"}) {
    EXPECT_EQ(
        resolve_in_root("/work/repo", request),
        std::unexpected(AppError{400, std::string("Path escapes the repository: ") + request}))
        << request;
  }
}

TEST(ResolveBelowRoot, SplitsOffWhatLiesBelowTheRoot) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"src/../lib//x.rs", "lib/x.rs"}, {"/work/repo/a", "a"}, {"bad\xff", "bad\xff"}};
  for (const auto& [request, below] : cases) {
    auto scoped = resolve_below_root("/work/./repo/", request);
    ASSERT_TRUE(scoped) << request;
    EXPECT_EQ(scoped->below, below) << request;
    EXPECT_EQ(scoped->path, resolve_in_root("/work/repo", request).value());
  }
  // The explicit length of 10 keeps the text after the NUL. Built from the literal alone, the
  // string would end at "a" and be accepted.
  const std::string with_nul("a\0/../../x", 10);
  EXPECT_EQ(resolve_below_root("/work/repo", with_nul),
            std::unexpected(AppError{400, "Path escapes the repository: " + with_nul}));
}

TEST(RelativeDisplayPath, StripsWholeComponentsOrKeepsTheWholePath) {
  EXPECT_EQ(relative_display_path("/r", "/r"), "");
  EXPECT_EQ(relative_display_path("/r/", "/r/src/a.txt"), "src/a.txt");
  EXPECT_EQ(relative_display_path("/r", "/r-old/a"), "/r-old/a");
  // Unlike `below`, display text replaces the invalid byte with U+FFFD.
  EXPECT_EQ(relative_display_path("/r", std::string("/r/bad\xff")), "bad\xEF\xBF\xBD");
}

TEST(FinalNameText, IsTheLastOrdinaryNameOrTheWholePath) {
  EXPECT_EQ(final_name_text("/Users/dev/src/app"), "app");
  EXPECT_EQ(final_name_text("/Users/dev/src/app/"), "app");
  EXPECT_EQ(final_name_text("/"), "/");
  // ".." is no ordinary name, so the path is not shortened.
  EXPECT_EQ(final_name_text("/a/.."), "/a/..");
}

}  // namespace
}  // namespace vorlik
