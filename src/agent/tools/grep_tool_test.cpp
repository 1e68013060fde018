/*
 * Exercises exec_grep with both engines by changing the PATH in the fixture's login environment.
 * The installed rg answers by default, a PATH without rg brings in the built-in search, and a
 * script named rg stands in where a search has to hang. The replies tell the engines apart: rg
 * starts its paths with "./", the built-in search does not.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_test_support.hpp"
#include "core/process_test_support.hpp"

namespace vorlik::agent::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ToolFixture;
using testing::write_text;

std::string grep(const RepoToolContext& context, json arguments) {
  return exec_grep(context, arguments);
}

// A login environment whose PATH holds no rg, so the built-in search runs.
void without_rg(ToolFixture& f) {
  f.context.login_env = std::make_shared<const Environment>(Environment{{"PATH", "/nonexistent"}});
}

// A PATH whose rg is a script, for searches that must outlast their limit.
void with_fake_rg(ToolFixture& f, std::string_view script) {
  const fs::path bin = f.scratch / "bin";
  write_text(bin / "rg", "#!/bin/sh\n" + std::string(script) + "\n");
  fs::permissions(bin / "rg", fs::perms::owner_all);
  // The system folders stay on the PATH behind the script's own, so that the script can still find
  // commands such as sleep.
  f.context.login_env =
      std::make_shared<const Environment>(Environment{{"PATH", bin.string() + ":/usr/bin:/bin"}});
}

TEST(Grep, RipgrepAnswersPathLineTextWithSmartCase) {
  ToolFixture f;
  write_text(f.repo / "a.txt", "hello world\nbye\n");
  write_text(f.repo / "sub/b.txt", "Hello\n");
  // rg searches files in parallel, so its lines come in any order.
  std::string both = grep(f.context, {{"query", "hello"}});
  EXPECT_TRUE(both == "./a.txt:1:hello world\n./sub/b.txt:1:Hello" ||
              both == "./sub/b.txt:1:Hello\n./a.txt:1:hello world")
      << both;
  EXPECT_EQ(grep(f.context, {{"query", "Hello"}}), "./sub/b.txt:1:Hello");
  // Paths are relative to the folder searched, not to the repository, hence "./b.txt".
  EXPECT_EQ(grep(f.context, {{"query", "hello"}, {"path", "sub"}}), "./b.txt:1:Hello");
  EXPECT_EQ(grep(f.context, {{"query", "absent"}}), "(no matches)");
  // The rest of the message is rg's own wording, so only its start is compared.
  EXPECT_TRUE(grep(f.context, {{"query", "("}}).starts_with("Error: regex parse error:"));
  EXPECT_EQ(grep(f.context, {{"query", "x"}, {"path", "../outside"}}),
            "Error: Path escapes the repository: ../outside");
}

TEST(Grep, AQueryThatLooksLikeAnOptionIsAPattern) {
  ToolFixture f;
  write_text(f.repo / "a.txt", "uses --pre=/bin/touch here\n");
  // Passed bare, this query would be read as rg's --pre option. Both engines have to find it as
  // text.
  EXPECT_EQ(grep(f.context, {{"query", "--pre=/bin/touch"}}),
            "./a.txt:1:uses --pre=/bin/touch here");
  without_rg(f);
  EXPECT_EQ(grep(f.context, {{"query", "--pre=/bin/touch"}}), "a.txt:1:uses --pre=/bin/touch here");
}

TEST(Grep, RipgrepDoesNotFollowALinkedFolderOut) {
  ToolFixture f;
  write_text(f.outside / "secret.txt", "token\n");
  fs::create_symlink(f.outside, f.repo / "linked");
  // Naming the link as the path is refused outright, while a search of the whole repository merely
  // passes it by, since rg does not follow links by default.
  EXPECT_EQ(grep(f.context, {{"query", "token"}, {"path", "linked"}}),
            "Error: Path escapes the repository: linked");
  EXPECT_EQ(grep(f.context, {{"query", "token"}}), "(no matches)");
}

TEST(Grep, BuiltInSearchSkipsHiddenAndBuildFoldersAndCapsAtFortyLines) {
  ToolFixture f;
  without_rg(f);
  // Each skipped name gets a matching file, so one that slipped through would show up in the
  // reply.
  for (const char* hidden : {"node_modules/m.js", "dist/d.js", "release/r.js", ".cache/c.js"}) {
    write_text(f.repo / hidden, "needle\n");
  }
  EXPECT_EQ(grep(f.context, {{"query", "needle"}}), "(no matches)");
  write_text(f.repo / "src/x.txt", "a needle\r\nNEEDLE\nnone\n");
  // The first line ends in "\r\n", and the carriage return must not appear in the reply.
  EXPECT_EQ(grep(f.context, {{"query", "needle"}}), "src/x.txt:1:a needle\nsrc/x.txt:2:NEEDLE");
  EXPECT_EQ(grep(f.context, {{"query", "NEEDLE"}}), "src/x.txt:2:NEEDLE");
  EXPECT_EQ(grep(f.context, {{"query", "needle"}, {"path", "src/x.txt"}}),
            ":1:a needle\n:2:NEEDLE");
  write_text(f.repo / "many.txt", [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "needle\n";
    return text;
  }());
  const std::string reply = grep(f.context, {{"query", "needle"}});
  // The two files offer 102 matching lines. The cap leaves 40, and joining 40 lines takes 39
  // newlines.
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 39);
  write_text(f.repo / "bad.txt", "needle\xff\n");
  // The byte 0xFF cannot occur in UTF-8, so the whole file is skipped although "needle" stands
  // before it.
  EXPECT_EQ(grep(f.context, {{"query", "needle"}, {"path", "bad.txt"}}), "(no matches)");
  write_text(f.repo / "empty.txt", "");
  EXPECT_EQ(grep(f.context, {{"query", "^$"}, {"path", "empty.txt"}}), ":1:");
  EXPECT_TRUE(grep(f.context, {{"query", "("}}).starts_with("Error: "));
}

TEST(Grep, ASlowSearchTimesOutAndLeavesNoRipgrepBehind) {
  ToolFixture f;
  const fs::path pid_file = f.scratch / "rg.pid";
  // exec puts sleep in the shell's place under the same pid, so the recorded pid is that of the
  // process that has to die.
  with_fake_rg(f, "echo $$ > '" + pid_file.string() + "'; exec sleep 60");
  f.context.limits.grep_time_limit = 500ms;
  EXPECT_EQ(grep(f.context, {{"query", "x"}}), "Error: search timed out");
  const pid_t pid = std::stoi(testing::read_text(pid_file));
  EXPECT_TRUE(vorlik::testing::eventually([&] { return vorlik::testing::is_dead(pid); }, 2s));

  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    f.abort.request_stop();
  });
  // Raised far beyond the 200 ms at which the other thread requests the stop, so the abort and not
  // the time limit ends this second search.
  f.context.limits.grep_time_limit = 15s;
  EXPECT_EQ(grep(f.context, {{"query", "x"}}), "Error: search aborted");
  // Joined before the fixture goes away, since the thread uses its stop source.
  stopper.join();
}

}  // namespace
}  // namespace vorlik::agent::tools
