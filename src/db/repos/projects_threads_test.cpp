/*
 * Exercises the project, thread, message and thread change functions against a real schema in
 * memory. Each test opens its own database through `fresh_db`, so no rows pass from one test to
 * another, and most start from the two threads in `kTwoThreads`. Where a state cannot be reached
 * through the functions under test, such as an unknown kind or a flag of 2, the test writes it
 * with plain SQL and then checks what the reader makes of it.
 */
#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/thread_changes.hpp"
#include "db/repos/threads.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

// `setup` runs on the opened database, which already has its tables; an empty `setup` leaves it
// without test rows.
std::shared_ptr<Db> fresh_db(std::string_view setup = "") {
  auto db = open_memory_database();
  EXPECT_TRUE(db) << db.error().message;
  testing::execute(**db, setup);
  return *db;
}

// The two threads differ in each column the tests read: `thr_1` has the flags set and a session,
// `thr_2` has zeros and NULL. A reader that returned a constant would fail on one of them.
constexpr std::string_view kTwoThreads = R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'P');
INSERT INTO threads (id, project_id, title, archived, session, title_manually_edited, kind) VALUES
  ('thr_1', 'proj_1', 'One', 1, '{"provider":"claude","effort":"low","fast":true,"role":"planner","model":"m"}', 1, 'founder'),
  ('thr_2', 'proj_1', 'Two', 0, NULL, 0, 'build');
)";

TEST(ProjectRows, InsertReadsBackAndAbsentIdsAreNotErrors) {
  auto db = fresh_db();
  auto venture = insert_project_row(*db, "Venture", std::nullopt, "", "venture", std::nullopt);
  ASSERT_TRUE(venture) << venture.error().message;
  EXPECT_TRUE(venture->id.starts_with("proj_"));
  EXPECT_EQ(venture->repo_path, std::nullopt);
  // Holds exactly, not just nearly, because one bound timestamp fills both columns.
  EXPECT_EQ(venture->created_at, venture->updated_at);
  // Compares whole records, so the row returned by the insert must match a later read in every
  // field.
  EXPECT_EQ(testing::ok(get_project_row(*db, venture->id)), std::optional(*venture));

  auto code =
      insert_project_row(*db, "Code", std::string("/r"), "r", "code", std::string("flow_x"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->repo_path, "/r");
  EXPECT_EQ(code->default_flow_id, "flow_x");

  EXPECT_EQ(testing::ok(get_project_row(*db, "proj_missing")), std::nullopt);
  EXPECT_EQ(testing::ok(get_thread_row(*db, "thr_missing")), std::nullopt);

  // The insert does not check the kind itself; the refusal comes from the table's CHECK
  // constraint, and its text reaches the caller behind the "Database error: " prefix.
  auto refused = insert_project_row(*db, "Bad", std::nullopt, "", "other", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Database error: CHECK constraint failed: kind IN ('code', 'venture')");
}

// A kind is known by its exact wire name only; a stored name the reader does not know fails the
// read, and the list written straight from the rows, rather than passing as some other kind.
TEST(ThreadRows, KindsRoundTripTheirWireNamesAndAnUnknownOneIsRefused) {
  // The refused names are near misses: a capital letter, a trailing space, and an underscore where
  // the wire name has a hyphen. They would pass if matching ignored case, trimmed, or used the
  // enumerator's spelling.
  const std::vector<std::pair<std::string_view, std::optional<ThreadKind>>> cases = {
      {"build", ThreadKind::build},     {"product-design", ThreadKind::product_design},
      {"founder", ThreadKind::founder}, {"Build", std::nullopt},
      {"founder ", std::nullopt},       {"product_design", std::nullopt},
      {"chat", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(json_enum_from_wire_name<ThreadKind>(text), kind) << text;
    if (kind) {
      EXPECT_EQ(json_wire_name(*kind), text);
    }
  }

  auto db = fresh_db(kTwoThreads);
  // The CHECK constraint would refuse 'chat', so it is switched off for this one update and on
  // again straight after.
  testing::execute(*db,
                   "PRAGMA ignore_check_constraints = ON;"
                   "UPDATE threads SET kind = 'chat' WHERE id = 'thr_2';"
                   "PRAGMA ignore_check_constraints = OFF");
  auto read = get_thread_row(*db, "thr_2");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "Database error: column `kind` holds an unknown name");
  std::string written;
  auto listed = write_thread_rows(*db, "proj_1", true, written);
  ASSERT_FALSE(listed);
  // The single read and the JSON writer must refuse the row with the same message.
  EXPECT_EQ(listed.error().message, read.error().message);
}

TEST(ThreadRows, ReadFlagsKindAndSessionAndSurviveABadSession) {
  auto db = fresh_db(kTwoThreads);
  auto one = get_thread_row(*db, "thr_1");
  ASSERT_TRUE(one) << one.error().message;
  ASSERT_TRUE(*one);
  EXPECT_TRUE((*one)->archived);
  EXPECT_TRUE((*one)->title_manually_edited);
  EXPECT_EQ((*one)->kind, ThreadKind::founder);
  // The stored JSON lists its keys in another order than these fields, so equality also shows that
  // values are matched by key and not by position.
  EXPECT_EQ((*one)->session, (records::SessionConfig{records::ProviderKind::claude, "m",
                                                     records::EffortLevel::low, true, "planner"}));
  auto two = get_thread_row(*db, "thr_2");
  EXPECT_FALSE((*two)->archived);
  EXPECT_EQ((*two)->session, std::nullopt);

  // The schema refuses text that is not JSON now, but the reader must not depend on it.
  testing::execute(*db,
                   "PRAGMA ignore_check_constraints = ON;"
                   "UPDATE threads SET session = 'nope' WHERE id = 'thr_2';"
                   "PRAGMA ignore_check_constraints = OFF");
  ::testing::internal::CaptureStderr();
  two = get_thread_row(*db, "thr_2");
  // The capture is ended before the assertions, since a failing ASSERT returns from the test and
  // would leave stderr captured.
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(two && *two);
  EXPECT_EQ((*two)->session, std::nullopt);
  // Only the start is compared; what follows the colon is left open, so the wording of the parse
  // error may change.
  EXPECT_TRUE(diagnostics.starts_with("[threads] ignoring malformed stored session nope: "));
}

TEST(MessageRows, UpsertReplacesContentOnlyWithinTheSameThread) {
  auto db = fresh_db(kTwoThreads);
  std::string id;
  std::string created_at;
  {
    // The upserts need a connection, so the lock is held for this block and released before the
    // load calls below, which are given the `Db` itself.
    auto lock = lock_db(*db);
    auto first = upsert_message_row(
        lock.connection(),
        NewMessage{"thr_1", "user", "hello", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->id.starts_with("msg_"));
    // 24 characters is the length of a time such as 2030-01-01T00:00:00.000Z: 10 for the date, the
    // T, 12 for the time with milliseconds, and the Z.
    EXPECT_EQ(first->created_at.size(), 24u);
    id = first->id;
    created_at = first->created_at;

    auto second = upsert_message_row(
        lock.connection(), NewMessage{"thr_1", "assistant", "edited", id, std::string("run_9"),
                                      std::string("2030-01-01T00:00:00.000Z")});
    ASSERT_TRUE(second) << second.error().message;
    // The second call also passed the role "assistant" and a time in 2030. The row keeps "user"
    // and its first time; only the content and the run id are taken over.
    EXPECT_EQ(*second, (Message{id, "thr_1", "user", "edited", "run_9", created_at}));

    auto foreign = upsert_message_row(
        lock.connection(),
        NewMessage{"thr_2", "user", "overwrite", id, std::nullopt, std::nullopt});
    EXPECT_EQ(foreign, fail(409, "Message " + id + " belongs to another thread"));
  }
  // Checks that the refused call wrote nothing on either side: `thr_2` stays empty and the message
  // in `thr_1` still reads "edited", not "overwrite".
  EXPECT_EQ(load_thread_messages(*db, "thr_2"), std::vector<Message>{});
  EXPECT_EQ(load_thread_messages(*db, "thr_1"),
            (std::vector<Message>{{id, "thr_1", "user", "edited", "run_9", created_at}}));
}

TEST(MessageRows, LoadOrdersByTimeThenId) {
  // Rows go in as c, b, a, so insertion order cannot pass for the expected a, b, c. `msg_a` and
  // `msg_b` share a time and are told apart by id, and `msg_x` must stay out because it belongs to
  // `thr_2`.
  auto db = fresh_db(std::string(kTwoThreads) + R"(
INSERT INTO messages (id, thread_id, role, content, created_at) VALUES
  ('msg_c', 'thr_1', 'user', 'c', '2024-01-02T00:00:00.000Z'),
  ('msg_b', 'thr_1', 'assistant', 'b', '2024-01-01T00:00:00.000Z'),
  ('msg_a', 'thr_1', 'user', 'a', '2024-01-01T00:00:00.000Z'),
  ('msg_x', 'thr_2', 'user', 'x', '2024-01-01T00:00:00.000Z');
)");
  auto messages = load_thread_messages(*db, "thr_1");
  ASSERT_TRUE(messages);
  std::vector<std::string> ids;
  for (const auto& message : *messages) ids.push_back(message.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"msg_a", "msg_b", "msg_c"}));
}

TEST(ThreadChangeRows, FlagsReadAsTrueOnlyForOne) {
  auto db = fresh_db(std::string(kTwoThreads) + R"(
INSERT INTO thread_changes (id, thread_id, file_path, change_status, before_content, before_missing,
  truncated, binary, created_at) VALUES ('chg_1', 'thr_1', 'a.txt', 'added', NULL, 1, 2, 0, 't');
)");
  auto change = query_one(*db, "SELECT * FROM thread_changes", read_thread_change_row);
  ASSERT_TRUE(change) << change.error().message;
  // Of the stored flags 1, 2 and 0 only the 1 reads as true, so `truncated` is false although its
  // column is not zero. The run id and the later content were left out of the INSERT and read as
  // absent.
  EXPECT_EQ(*change, (ThreadChange{"chg_1", "thr_1", std::nullopt, "a.txt", "added", std::nullopt,
                                   std::nullopt, true, false, false, "t"}));
}

}  // namespace
}  // namespace vorlik::db
