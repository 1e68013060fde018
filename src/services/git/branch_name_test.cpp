/*
 * Checks the trimming, the two refusal messages and two names that are left for git to judge.
 */
#include "services/git/branch_name.hpp"

#include <gtest/gtest.h>

namespace vorlik::services {
namespace {

TEST(ValidateBranchName, TrimsAndRefusesShapesGitWouldMisread) {
  EXPECT_EQ(validate_branch_name("  feature/x\t"), "feature/x");
  EXPECT_EQ(validate_branch_name(" \t "),
            std::unexpected(AppError{400, "Branch name is required"}));
  // The literal for "a", 0x01, "b" is written in two pieces because \x takes in each hex digit
  // that follows, and "b" is one.
  for (const char* name : {"-x", "/x", "x/", "x.", "a..b", "x@{1}", "x.lock", "a b", "a:b", "a~1",
                           "a^", "a?b", "a*b", "a[b", "a\\b", "a]b",
                           "a\x01"
                           "b",
                           "a\x7f", "a\u00a0b"}) {
    EXPECT_EQ(validate_branch_name(name), std::unexpected(AppError{400, "Invalid branch name"}))
        << name;
  }
  // Git refuses these itself, with its own message.
  EXPECT_EQ(validate_branch_name("a//b"), "a//b");
  EXPECT_EQ(validate_branch_name("HEAD"), "HEAD");
}

}  // namespace
}  // namespace vorlik::services
