// Every write command on a full disk: the answer is the database's failure, and after a restart
// nothing of the write is there.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "commands/thread_test_support.hpp"
#include "db/full_disk_test_support.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

// Every row of the tables the commands write, as text.
std::string dump(db::Db& db) {
  // Held until the return, so all five tables are read under one lock.
  auto lock = db::lock_db(db);
  std::string out;
  for (const char* table :
       {"projects", "threads", "thread_folders", "messages", "thread_artifacts"}) {
    sqlite3_stmt* statement = nullptr;
    // SQLite promises no row order without ORDER BY; a fixed one lets two dumps be compared as
    // plain strings.
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(lock->handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const auto* text = sqlite3_column_text(statement, column);
        // The text pointer is null for an SQL NULL, and appending a null pointer is undefined, so
        // a word stands in for it.
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(statement);
  }
  return out;
}

// Seeds the rows that the writes below refer to, so that the full disk is what refuses them and
// not a missing project, thread or folder.
class WriteOnFullDisk : public testing::ThreadCommandTest {
 protected:
  WriteOnFullDisk() {
    fs::create_directories(scratch / "app");
    // This directory exists but no project row names it, which leaves it free for create_project
    // to register.
    fs::create_directories(scratch / "unregistered");
    state->db = db::open_database(scratch / "vorlik.db").value();
    db::testing::execute(db(), R"(
      INSERT INTO projects (id, name, repo_path, repo_name, kind)
        VALUES ('proj_code', 'Code', ')" +
                                   (scratch / "app").string() + R"(', 'app', 'code');
      INSERT INTO projects (id, name, kind) VALUES ('proj_gone', 'Gone', 'venture');
      INSERT INTO threads (id, project_id, title) VALUES ('thr_keep', 'proj_code', 'Keep');
      INSERT INTO threads (id, project_id, title) VALUES ('thr_gone', 'proj_code', 'Gone');
      INSERT INTO messages (id, thread_id, role, content) VALUES ('msg_1', 'thr_keep', 'user', 'hi');
      INSERT INTO thread_folders (id, project_id, name) VALUES ('fld_keep', 'proj_code', 'Keep');
      INSERT INTO thread_folders (id, project_id, name) VALUES ('fld_gone', 'proj_code', 'Gone');
      INSERT INTO artifacts (id, project_id, kind, slug, title)
        VALUES ('art_1', 'proj_code', 'spec', 's', 'S');
    )");
  }
  // The connection must close while the disk it was opened on still exists.
  ~WriteOnFullDisk() override { state->db.reset(); }

  // Declared before scratch, so it is set up first and destroyed last. The inherited state
  // outlives both members, which is why the destructor closes the database itself.
  db::testing::FullDisk disk;
  vorlik::testing::ScratchDir scratch;
};

TEST_F(WriteOnFullDisk, EveryWriteAnswersTheFailureAndStoresNothing) {
  // Taken while the disk still has room, as the baseline for the comparison after the reopening.
  const std::string before = dump(db());
  const std::pair<const char*, Json> writes[] = {
      {"create_project", {{"input", {{"repoPath", (scratch / "unregistered").string()}}}}},
      {"create_project", {{"input", {{"kind", "venture"}, {"name", "V"}}}}},
      {"update_project", {{"id", "proj_code"}, {"input", {{"name", "Renamed"}}}}},
      {"delete_project", {{"id", "proj_gone"}}},
      {"create_thread", {{"projectId", "proj_code"}}},
      {"update_thread", {{"id", "thr_keep"}, {"input", {{"title", "Renamed"}}}}},
      {"delete_thread", {{"id", "thr_gone"}}},
      {"clear_thread_messages", {{"id", "thr_keep"}}},
      {"create_folder", {{"projectId", "proj_code"}, {"input", {{"name", "New"}}}}},
      {"rename_folder", {{"id", "fld_keep"}, {"input", {{"name", "Renamed"}}}}},
      {"delete_folder", {{"id", "fld_gone"}}},
      {"set_thread_artifacts", {{"id", "thr_keep"}, {"artifactIds", {"art_1"}}}},
  };
  disk.set_full(true);
  for (const auto& [name, args] : writes) {
    // The exact text matters: "database or disk is full" is SQLite's own message for a full disk,
    // so a refusal for another reason, such as an unknown id, would not match.
    EXPECT_EQ(refusal(name, args), "500 Database error: database or disk is full")
        << name << " " << args.dump();
  }
  // Space comes back before the reopening, since opening a database may itself need to write.
  disk.set_full(false);

  // Stands for the restart. The assignment alone would open the new connection while the old one
  // was still open; closing first means the dump shows what the file holds.
  state->db.reset();
  state->db = db::open_database(scratch / "vorlik.db").value();
  EXPECT_EQ(dump(db()), before);
}

}  // namespace
}  // namespace vorlik::commands
