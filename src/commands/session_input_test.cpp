#include "commands/session_input.hpp"

#include <gtest/gtest.h>

namespace vorlik::commands {
namespace {

TEST(SessionInput, ReadsDefaultsAndRefusesWrongShapes) {
  auto read = read_session_input(Json{{"provider", "codex"}, {"effort", nullptr}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->model, "");
  EXPECT_EQ(read->effort, std::nullopt);
  EXPECT_FALSE(read->fast);
  EXPECT_EQ(read->role, "coder");

  EXPECT_EQ(read_session_input(Json{{"model", "m"}}).error().reason, "missing field `provider`");
  EXPECT_EQ(read_session_input(Json{{"provider", "codex"}, {"fast", "yes"}}).error().reason,
            "invalid type: string \"yes\", expected a boolean");
}

}  // namespace
}  // namespace vorlik::commands
