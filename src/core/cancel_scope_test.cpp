#include "core/cancel_scope.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorlik {
namespace {

TEST(CancelScope, CancellingAParentReachesEveryDescendant) {
  CancelScope run;
  CancelScope child(run.token());
  CancelScope grandchild(child.token());
  CancelScope sibling(run.token());

  EXPECT_TRUE(child.cancel());
  EXPECT_FALSE(child.cancel());
  EXPECT_TRUE(grandchild.cancelled());
  EXPECT_FALSE(run.cancelled());
  EXPECT_FALSE(sibling.cancelled());

  run.cancel();
  EXPECT_TRUE(sibling.cancelled());
}

TEST(CancelScope, ChildOfACancelledParentIsBornCancelled) {
  CancelScope run;
  run.cancel();
  CancelScope late(run.token());
  EXPECT_TRUE(late.cancelled());
  EXPECT_TRUE(late.token().stop_requested());
}

TEST(CancelScope, ScopesCanMoveAndDieBeforeTheirParent) {
  CancelScope run;
  std::vector<CancelScope> children;
  for (int i = 0; i < 3; ++i) children.emplace_back(run.token());  // forces moves on growth
  std::optional<CancelScope> finished_early(std::in_place, run.token());
  finished_early.reset();

  run.cancel();
  for (const auto& child : children) EXPECT_TRUE(child.cancelled());
}

}  // namespace
}  // namespace vorlik
