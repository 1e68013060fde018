/*
 * Runs a table of state texts through one filter and compares each answer with the expected one;
 * the texts cover readable states, repeated keys and broken JSON.
 */
#include "db/recovery_filter.hpp"

#include <gtest/gtest.h>

namespace vorlik::db {
namespace {

// The filter may only clear rows the strict recovery would leave as they are.
TEST(RecoveryFilter, ClearsOnlyStatesWithNothingToRepair) {
  struct Case {
    std::string_view text;
    bool may_need_repair;
  };
  // In the second text the nested "running" under `extra` is neither the top status nor a step's,
  // so the answer is false; the fourth spells the same word with an escape and must still match.
  const Case cases[] = {
      {R"({"status":"done","steps":[{"status":"done","endedAt":null}],"endedAt":5})", false},
      {R"({"status":7,"steps":"none","endedAt":5,"extra":{"status":"running"}})", false},
      {R"({"status":"running","steps":[],"endedAt":5})", true},
      {R"({"status":"runn\u0069ng","steps":[],"endedAt":5})", true},
      {R"({"status":"done","steps":[],"endedAt":null})", true},
      {R"({"status":"done","steps":[]})", true},
      {R"({"status":"done","steps":[{"id":"a"},{"status":"running"}],"endedAt":5})", true},
      {R"({"status":"done","steps":[1,{"status":"done","status":"running"}],"endedAt":5})", true},
      {R"({"status":"done","endedAt":5,"endedAt":null})", true},
      {R"({"status":"done","endedAt":5,"status":"running"})", true},
      {R"({"status":"done","endedAt":5)", true},
      {R"([{"status":"done","endedAt":5}])", true},
      {"", true},
  };
  // Shared by the whole table, so parser or buffer contents left over from one text could show in
  // the next.
  RecoveryFilter filter;
  for (const Case& c : cases) {
    EXPECT_EQ(filter.may_need_repair(c.text), c.may_need_repair) << c.text;
  }
}

}  // namespace
}  // namespace vorlik::db
