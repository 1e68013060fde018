#include "db/read_ahead_vfs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/full_disk_test_support.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

using testing::TempDir;
using testing::texts;

// A small table in the file's first pages, then filler large enough that the file spans many
// read-ahead blocks and its values cross pages.
constexpr std::string_view kRows = R"(
CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL);
INSERT INTO notes (id, body) VALUES (1, 'first');
CREATE TABLE filler (id INTEGER PRIMARY KEY, body TEXT NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO filler (id, body) SELECT i, printf('%d:%.90000c', i, char(64 + i % 26)) FROM n;
)";

constexpr std::string_view kRead =
    "SELECT (SELECT group_concat(body) FROM notes) || ' ' || count(*) || ' ' || "
    "sum(length(body)) || ' ' || group_concat(substr(body, -3) || substr(body, 1, 3)) FROM filler";

// The block kept in memory must never answer for pages another connection has written since,
// whether the writes reach the file at once or through the log and a checkpoint. The reader's
// last read leaves the block holding the first pages, which the writer then changes.
TEST(ReadAheadVfs, ReadsWhatTheDefaultLayerReadsAndSeesOtherConnectionsWrites) {
  ASSERT_NE(read_ahead_vfs(), nullptr);
  for (const std::string_view journal : {"DELETE", "WAL"}) {
    SCOPED_TRACE(journal);
    TempDir dir;
    const auto path = (dir / "notes.db").string();
    auto writer = Connection::open(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute(fmt::format("PRAGMA journal_mode = {}", journal)));
    ASSERT_TRUE(writer->execute(kRows));
    auto reader = Connection::open_existing(path, Connection::Access::read_only, read_ahead_vfs());
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(texts(*reader, kRead), texts(*writer, kRead));

    const std::vector<std::string_view> writes = {
        "UPDATE notes SET body = 'second'",
        "PRAGMA wal_checkpoint(TRUNCATE)",
        "UPDATE notes SET body = 'third'; UPDATE filler SET body = printf('%.70000c', 'z') "
        "WHERE id % 7 = 0",
        "PRAGMA wal_checkpoint(TRUNCATE)",
        "DELETE FROM filler WHERE id > 30; UPDATE notes SET body = 'fourth'",
        "PRAGMA wal_checkpoint(TRUNCATE)",
    };
    for (const std::string_view write : writes) {
      SCOPED_TRACE(write);
      ASSERT_TRUE(writer->execute(write));
      EXPECT_EQ(texts(*reader, "SELECT body FROM notes"), texts(*writer, "SELECT body FROM notes"));
      EXPECT_EQ(texts(*reader, kRead), texts(*writer, kRead));
    }
  }
}

// Tests and tools put their own layer in as the default for a while; the read-ahead layer, set up
// once for the process, must not keep reading through one that has gone.
TEST(ReadAheadVfs, OutlivesADefaultLayerThatWasInPlaceAtItsFirstUse) {
  {
    testing::FullDisk disk;
    ASSERT_NE(read_ahead_vfs(), nullptr);
  }
  TempDir dir;
  const auto path = (dir / "notes.db").string();
  auto writer = Connection::open(path);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->execute(kRows));
  auto reader = Connection::open_existing(path, Connection::Access::read_only, read_ahead_vfs());
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(texts(*reader, kRead), texts(*writer, kRead));
}

}  // namespace
}  // namespace vorlik::db
