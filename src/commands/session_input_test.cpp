/*
 * Checks the defaults, the required provider and a type error of a session input, read through
 * read_json_input and the field declarations that the threads contract brings in.
 */
#include <gtest/gtest.h>

#include "commands/threads_contract.hpp"

namespace vorlik::commands {
namespace {

JsonResult<services::SessionInput> read_session_input(const Json& value) {
  return read_json_input<services::SessionInput>(value);
}

TEST(SessionInput, ReadsDefaultsAndRefusesWrongShapes) {
  auto read = read_session_input(Json{{"provider", "codex"}, {"effort", nullptr}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->model, "");
  // An explicit null is accepted for effort and reads as unset.
  EXPECT_EQ(read->effort, std::nullopt);
  EXPECT_FALSE(read->fast);
  EXPECT_EQ(read->role, "coder");

  EXPECT_EQ(read_session_input(Json{{"model", "m"}}).error().reason, "missing field `provider`");
  EXPECT_EQ(read_session_input(Json{{"provider", "codex"}, {"fast", "yes"}}).error().reason,
            "invalid type: string \"yes\", expected a boolean");
}

}  // namespace
}  // namespace vorlik::commands
