/*
 * Compares the installed json_valid with SQLite's built-in one by asking two in-memory connections
 * about the same values. No expected answers are written down, so the test follows whatever rules
 * the linked SQLite applies.
 */
#include "db/fast_json_valid.hpp"

#include <gtest/gtest.h>

#include <string>

#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

// Builds nested empty arrays: a depth of 2 gives [[]].
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Takes an SQL expression rather than a string, so blobs, numbers and NULL can be asked about too.
// quote() turns every answer into text, which keeps NULL distinct from 0.
std::string ask(Connection& connection, const std::string& value_sql) {
  auto rows = testing::texts(connection, "SELECT quote(json_valid(" + value_sql + "))");
  return rows.empty() ? "" : rows[0];
}

// Wherever the fast reader and SQLite's rules part (depth, bytes, numbers, forms only SQLite
// takes), the answer must still be SQLite's own.
TEST(FastJsonValid, AnswersAsSqlitesOwnFunction) {
  auto plain = Connection::open(":memory:");
  auto fast = Connection::open(":memory:");
  ASSERT_TRUE(plain && fast);
  ASSERT_TRUE(install_fast_json_valid(*fast));
  const std::vector<std::string> values = {
      "'{\"status\":\"done\",\"steps\":[{\"id\":1,\"x\":-0.5e-3}],\"endedAt\":null}'",
      "' [true, false, null, \"\\u00e9\\n\"] '",
      "'" + nested(1000) + "'",
      "'" + nested(1500) + "'",
      "'" + nested(2500) + "'",
      "'[\"' || char(233) || '\"]'",
      "CAST(x'5b2280ff225d' AS TEXT)",
      "'[123456789012345678901234567890, 1e400, -1E+999]'",
      "'[\"a' || char(9) || 'b\"]'",
      "'[1,]'",
      "'{\"a\":01}'",
      "'[1.]'",
      "'[\"\\x\"]'",
      "'{\"a\" 1}'",
      "'{} x'",
      "''",
      "' '",
      "'[1]' || char(12)",
      "NULL",
      "5",
      "2.5",
      "x'7b7d'",
      "x'5b31'",
  };
  for (const std::string& value : values) {
    // The message is cut to 80 characters because the nested values run to thousands.
    EXPECT_EQ(ask(*fast, value), ask(*plain, value)) << value.substr(0, 80);
  }
}

}  // namespace
}  // namespace vorlik::db
