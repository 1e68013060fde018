/*
 * Exercises connections, cached statements, the lock and transactions against real in-memory
 * SQLite databases. Each test builds its own `Db` with `memory_db`, so nothing carries over
 * between tests. The helpers `read_name` and `count_rows` take the lock themselves, so a test must
 * not hold a `DbLock` while it calls them. Errors read through `read_name` arrive mapped to an
 * application error, while those taken straight from a statement are still plain database errors,
 * which is why the expected messages differ.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/db.hpp"

namespace vorlik::db {
namespace {

// Runs the setup on the bare connection, before `Db` puts it behind the lock. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
Db memory_db(std::string_view setup) {
  auto connection = Connection::open(":memory:");
  EXPECT_TRUE(connection.has_value());
  EXPECT_TRUE(connection->execute(setup));
  return Db(std::move(*connection));
}

// Each TRY hands a DbError out as a Result, which adds the 500 status and the "Database error: "
// prefix the tests compare with. The statement is declared after the lock, so it returns to the
// cache while the lock is still held.
Result<std::string> read_name(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("SELECT name FROM t WHERE id = ?1"));
  TRY(statement.bind_all(std::string(id)));
  return TRY(statement.one([](const Row& row) { return row.text("name"); }));
}

// Goes through `lock_db`, so work left over by an abnormal holder is rolled back before the rows
// are counted.
std::int64_t count_rows(Db& db) {
  auto lock = lock_db(db);
  auto statement = lock->prepare_cached("SELECT count(*) FROM t");
  return statement->one([](const Row& row) { return row.integer_at(0); }).value();
}

TEST(Connection, CachedStatementIsPreparedOnceAndRowsReadByName) {
  Db db = memory_db(
      "CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT, n INTEGER) STRICT;"
      "INSERT INTO t VALUES ('a', 'Alpha', 2), ('b', NULL, 1)");
  EXPECT_EQ(read_name(db, "a"), "Alpha");
  // The temporary lock ends with this statement; kept in a variable, it would block the next
  // `read_name` forever.
  const std::size_t after_first = lock_db(db)->prepare_count();
  EXPECT_EQ(read_name(db, "a"), "Alpha");
  EXPECT_EQ(lock_db(db)->prepare_count(), after_first);

  auto lock = lock_db(db);
  // Ordering by id puts 'a' (n = 2) before 'b' (n = 1, no name), the order the checks below rely
  // on.
  auto statement = lock->prepare_cached("SELECT * FROM t ORDER BY id");
  ASSERT_TRUE(statement);
  auto rows =
      statement->all([](const Row& row) -> DbResult<std::pair<bool, std::optional<std::string>>> {
        return std::pair{TRY(row.flag("n")), TRY(row.optional_text("name"))};
      });
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_FALSE((*rows)[0].first);  // a flag of 2 is not true
  EXPECT_TRUE((*rows)[1].first);
  EXPECT_EQ((*rows)[1].second, std::nullopt);
}

TEST(Connection, MissingRowsAndUnreadableValues) {
  // An ANY column of a STRICT table stores values unconverted, so 7 stays an integer. The cast
  // builds a text of the single byte ff, which no valid UTF-8 contains.
  Db db = memory_db(
      "CREATE TABLE t (id TEXT, name ANY) STRICT;"
      "INSERT INTO t VALUES ('a', 'ok'), ('b', 7), ('c', NULL), ('d', CAST(x'ff' AS TEXT))");
  EXPECT_EQ(read_name(db, "zz"), fail(500, "Database error: Query returned no rows"));
  EXPECT_EQ(read_name(db, "b"),
            fail(500, "Database error: column `name` holds INTEGER, expected TEXT"));
  EXPECT_EQ(read_name(db, "c"),
            fail(500, "Database error: column `name` holds NULL, expected TEXT"));
  EXPECT_EQ(read_name(db, "d"),
            fail(500, "Database error: column `name` holds text that is not valid UTF-8"));

  auto lock = lock_db(db);
  auto by_id = lock->prepare_cached("SELECT id FROM t WHERE id = ?1");
  ASSERT_TRUE(by_id->bind(1, "nothing"));
  // Unlike `one`, `optional` reports a missing row as a success that holds nothing.
  auto absent = by_id->optional([](const Row& row) { return row.text("id"); });
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, std::nullopt);

  auto missing_column =
      lock->prepare("SELECT id FROM t")->one([](const Row& row) { return row.text("name"); });
  // No prefix here: the DbError is read directly and never converted to an AppError.
  EXPECT_EQ(missing_column.error().message, "no column named `name`");

  // One bad row fails the whole list, and the statement is usable again afterwards.
  for (int round = 0; round < 2; ++round) {
    // The read stops at row 'b', the second of four, so the statement goes back unfinished. The
    // second round asks for the same text and would notice a statement that was not reset.
    auto list = lock->prepare_cached("SELECT * FROM t ORDER BY id");
    auto names = list->all([](const Row& row) { return row.text("name"); });
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().message, "column `name` holds INTEGER, expected TEXT");
  }
}

TEST(Connection, StatementCacheIsBoundedAndSurvivesNestedLoans) {
  Db db = memory_db("CREATE TABLE t (id TEXT) STRICT");
  auto lock = lock_db(db);
  // Every pass uses a different text and returns its statement at the end of the pass, so 40
  // statements compete for 16 places.
  for (int i = 0; i < 40; ++i) {
    auto statement = lock->prepare_cached("SELECT " + std::to_string(i));
    ASSERT_TRUE(statement);
  }
  EXPECT_EQ(lock->cached_statement_count(), Connection::kStatementCacheCapacity);

  // While `outer` is on loan it is not in the cache, so the same text below must yield a separate
  // statement. Sharing one would rebind and restart it, and the row `outer` stands on would be
  // lost.
  auto outer = lock->prepare_cached("SELECT ?1");
  ASSERT_TRUE(outer->bind(1, "outer"));
  ASSERT_TRUE(outer->step());
  {
    auto inner = lock->prepare_cached("SELECT ?1");
    ASSERT_TRUE(inner->bind(1, "inner"));
    EXPECT_EQ(inner->one([](const Row& row) { return row.text_at(0); }), "inner");
  }
  EXPECT_EQ(outer->row().text_at(0), "outer");
}

TEST(Connection, BindsEmptyTextAsTextAndOptionalsAsNull) {
  Db db = memory_db("CREATE TABLE t (id TEXT NOT NULL, name TEXT) STRICT");
  auto lock = lock_db(db);
  auto insert = lock->prepare_cached("INSERT INTO t VALUES (?1, ?2) RETURNING *");
  // A default string_view has a null data pointer, which SQLite's text binding would take as NULL.
  // The NOT NULL on `id` would turn that mistake into a failed insert.
  ASSERT_TRUE(insert->bind_all(std::string_view(), std::optional<std::string>()));
  auto row = insert->one([](const Row& row) -> DbResult<std::pair<std::string, bool>> {
    return std::pair{TRY(row.text("id")), TRY(row.optional_text("name")).has_value()};
  });
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(row->first, "");
  EXPECT_FALSE(row->second);
}

// A string is bound with its terminator made known to SQLite, copied or held in place; the
// stored bytes must stay the string's own, neither cut at an inner zero byte nor extended by
// the terminator.
TEST(Connection, BindsStringsByteForByte) {
  Db db = memory_db("CREATE TABLE t (v TEXT NOT NULL) STRICT");
  // The explicit lengths keep the zero bytes; built from the literal alone, the strings would end
  // at the first one.
  const std::string cases[] = {"", "{\"a\":[1,\"é\"]}", std::string("a\0b", 3),
                               std::string("tail\0", 5)};
  for (const bool held : {false, true})
    for (const std::string& text : cases) {
      SCOPED_TRACE(held ? "held" : "copied");
      auto lock = lock_db(db);
      // Counting happens on a blob because length() of a text stops at the first zero byte: "a\0b"
      // would count as 1 instead of 3.
      auto insert = lock->prepare_cached(
          "INSERT INTO t VALUES (?1) RETURNING length(CAST(v AS BLOB)) AS bytes, hex(v) AS hex");
      // `text` refers to an element of `cases`, so the held variant stays valid for as long as the
      // statement uses it.
      ASSERT_TRUE(held ? insert->bind(1, HeldText{text}) : insert->bind(1, text));
      auto stored =
          insert->one([](const Row& row) -> DbResult<std::pair<std::int64_t, std::string>> {
            return std::pair{TRY(row.integer("bytes")), TRY(row.text("hex"))};
          });
      ASSERT_TRUE(stored) << stored.error().message;
      std::string hex;
      // Unsigned, so that the bytes of "é" format as C3 and A9 rather than as negative numbers.
      // Two upper-case digits match SQLite's hex(): "a\0b" gives 610062.
      for (unsigned char c : text) hex += fmt::format("{:02X}", c);
      EXPECT_EQ(stored->first, static_cast<std::int64_t>(text.size()));
      EXPECT_EQ(stored->second, hex);
    }
}

TEST(DbLock, AHolderThatEndsAbnormallyLeavesNothingBehind) {
  Db db = memory_db("CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT) STRICT");
  // Unwinds through the lock in the middle of a transaction it began by hand.
  EXPECT_THROW(
      {
        auto lock = lock_db(db);
        ASSERT_TRUE(lock->execute("BEGIN DEFERRED; INSERT INTO t VALUES ('x', 'lost')"));
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  // The unwinding marked the `Db` as poisoned, so this call's lock rolls the insert back first.
  EXPECT_EQ(count_rows(db), 0);

  // Lets go of the lock with a transaction still open, without any exception.
  {
    auto lock = lock_db(db);
    ASSERT_TRUE(lock->execute("BEGIN; INSERT INTO t VALUES ('y', 'lost')"));
  }
  // Nothing was poisoned this time; the open transaction is recognised by autocommit being off.
  EXPECT_EQ(count_rows(db), 0);

  // A poisoned lock with nothing open: the quiet ROLLBACK fails and the call goes on.
  EXPECT_THROW(
      {
        auto lock = lock_db(db);
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  // Gets the ordinary "no rows" answer, so the failed ROLLBACK did not reach the caller.
  EXPECT_EQ(read_name(db, "x"), fail(500, "Database error: Query returned no rows"));
}

TEST(Transaction, RollsBackUnlessCommittedAndReportsAFailedCommit) {
  Db db = memory_db(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE p (id TEXT PRIMARY KEY) STRICT;"
      "CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT,"
      " p TEXT REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED) STRICT");
  auto lock = lock_db(db);
  {
    auto transaction = Transaction::begin(lock.connection());
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(lock->execute("INSERT INTO t (id) VALUES ('dropped')"));
  }
  // The destructor has rolled back, so the connection is out of the transaction although nobody
  // called commit.
  EXPECT_TRUE(lock->autocommit());
  {
    auto transaction = Transaction::begin(lock.connection());
    ASSERT_TRUE(lock->execute("INSERT INTO t (id) VALUES ('kept')"));
    ASSERT_TRUE(transaction->commit());
  }
  {
    auto transaction = Transaction::begin(lock.connection());
    ASSERT_TRUE(lock->execute("INSERT INTO t (id, p) VALUES ('orphan', 'nope')"));
    auto committed = transaction->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(AppError(committed.error()).message, "Database error: FOREIGN KEY constraint failed");
    // Checked while `transaction` is still alive: the rollback came from `commit` itself, not from
    // the destructor.
    EXPECT_TRUE(lock->autocommit());
  }
  auto ids = lock->prepare("SELECT id FROM t")->all([](const Row& row) { return row.text_at(0); });
  EXPECT_EQ(*ids, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace vorlik::db
