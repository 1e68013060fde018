#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"
#include "core/json_shape.hpp"
#include "services/projects.hpp"
#include "services/thread_contents.hpp"
#include "services/threads.hpp"

namespace vorlik::commands {
namespace {

// The lists written straight into text must give the window the very bytes the document form
// gave, whatever the rows hold.
class WrittenAnswersTest : public testing::ThreadCommandTest {
 protected:
  WrittenAnswersTest() {
    // Quotes, back slashes, control characters, letters outside ASCII (two, three and four
    // bytes long), NULL columns, and stored sessions that are odd, partial or not an object.
    db::testing::execute(db(), R"(
      UPDATE projects SET repo_path = '/home/"me"/src\x', repo_name = 'ünï' || char(9) || 'x',
        default_flow_id = 'flow_' || char(1) WHERE id = 'proj_code';
      INSERT INTO threads (id, project_id, title, kind, flow_id, session, branch_name, folder_id,
          auto_title_generated_at, title_manually_edited, updated_at) VALUES
        ('thr_a', 'proj_code', 'say "hi"' || char(10) || 'and \ then ' || char(31, 127),
          'build', NULL, NULL, NULL, NULL, NULL, 0, '2026-01-01T00:00:03.000Z'),
        ('thr_b', 'proj_code', 'Ünïcödé — 漢字 😀', 'founder', 'flow_x',
          '{"provider":"codex","model":"gpt \"5\"","effort":"high","fast":true,"role":"coder"}',
          'feature/ü', NULL, '2026-01-01T00:00:00.000Z', 1, '2026-01-01T00:00:02.000Z'),
        ('thr_c', 'proj_code', '', 'product-design', NULL, '"codex"', NULL, NULL, NULL, 0,
          '2026-01-01T00:00:01.000Z'),
        ('thr_d', 'proj_code', 'partial', 'build', NULL,
          '{"role":"","provider":"claude","effort":"none","fast":1,"extra":[1]}', NULL, NULL,
          NULL, 0, '2026-01-01T00:00:01.000Z'),
        ('thr_e', 'proj_code', 'no provider', 'build', NULL, '{"model":"m"}', NULL, NULL, NULL,
          0, '2026-01-01T00:00:00.500Z');
      INSERT INTO messages (id, thread_id, role, content, run_id, created_at) VALUES
        ('msg_1', 'thr_a', 'user', 'line' || char(10, 13, 8, 12, 0, 9) || '"q" \ / ü 😀', NULL,
          '2026-01-01T00:00:01.000Z'),
        ('msg_2', 'thr_a', 'assistant', '', 'run_1', '2026-01-01T00:00:02.000Z');
    )");
  }

  // The answer's text as the window receives it; it must have been written as text.
  std::string written(const std::string& command, Json args) {
    testing::PendingCall pending(command, std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env)) << command;
    Answer answer = pending.wait();
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
    EXPECT_FALSE(answer.text.empty()) << command << " answered with a document";
    return std::string(answer.text.view());
  }
};

template <typename T>
std::string document_text(Result<T> value) {
  EXPECT_TRUE(value) << value.error().message;
  return value ? to_json_text(to_json_value(*value)) : std::string();
}

TEST_F(WrittenAnswersTest, TextEqualsTheDocumentFormByteForByte) {
  EXPECT_EQ(written("list_threads", {{"projectId", "proj_code"}}),
            document_text(services::list_threads(db(), "proj_code", false)));
  EXPECT_EQ(written("list_threads", {{"projectId", "proj_venture"}}), "[]");
  EXPECT_EQ(written("list_projects", Json::object()), document_text(services::list_projects(db())));
  for (const char* id : {"thr_a", "thr_b", "thr_c", "thr_d", "thr_e"}) {
    EXPECT_EQ(written("get_thread", {{"id", id}}), document_text(services::get_thread(db(), id)))
        << id;
  }
  EXPECT_EQ(written("list_thread_messages", {{"id", "thr_a"}}),
            document_text(services::list_thread_messages(db(), "thr_a")));
  EXPECT_EQ(written("list_thread_messages", {{"id", "thr_b"}}), "[]");
}

// A row that does not read fails the whole list with the reader's own error: never a list cut
// short, nor text that is not UTF-8 handed to the window.
TEST_F(WrittenAnswersTest, ARowThatDoesNotReadFailsTheListAsTheReaderDoes) {
  db::testing::execute(db(), R"(
    UPDATE threads SET branch_name = CAST(X'FF' AS TEXT) WHERE id = 'thr_c';
    UPDATE messages SET content = CAST(X'C328' AS TEXT) WHERE id = 'msg_2';
    UPDATE projects SET repo_name = CAST(X'E282' AS TEXT) WHERE id = 'proj_venture';
  )");
  const auto reader_error = [](const auto& result) {
    EXPECT_FALSE(result);
    return result ? std::string()
                  : std::to_string(result.error().status) + " " + result.error().message;
  };
  EXPECT_EQ(refusal("list_threads", {{"projectId", "proj_code"}}),
            reader_error(services::list_threads(db(), "proj_code", false)));
  EXPECT_EQ(refusal("list_thread_messages", {{"id", "thr_a"}}),
            reader_error(services::list_thread_messages(db(), "thr_a")));
  EXPECT_EQ(refusal("list_projects", Json::object()), reader_error(services::list_projects(db())));
}

}  // namespace
}  // namespace vorlik::commands
