/*
 * Runs the record reader, its channel form and the stderr tail against real pipes, so partial
 * reads, end of input and read errors come from the kernel. Most input is written by a thread that
 * owns the write end, and closing that end is what tells the reading side that the input is over.
 * Receives and waits on futures carry a deadline, so a reader that hangs fails its test instead of
 * blocking the run.
 */
#include "core/line_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace vorlik {
namespace {

using namespace std::chrono_literals;

// Owns both ends. An end that a test does not move away stays open until the test leaves its
// scope.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Loops because a write to a pipe may take only part of the bytes. On failure it returns at once
// and leaves errno for the caller to read.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `bytes` from a thread of its own (a pipe holds far less than a large record), then closes.
std::jthread feed(UniqueFd write_end, std::string bytes) {
  // The lambda owns the descriptor, so the end closes when the finished thread's callable is
  // destroyed, and the reader then sees end of input.
  return std::jthread(
      [fd = std::move(write_end), bytes = std::move(bytes)] { write_all(fd.get(), bytes); });
}

// Tells apart the three outcomes of a read: an error, which fails the test and returns what was
// gathered, the end of input, and a record.
std::vector<std::string> all_records(BufferedFdReader& reader, std::size_t limit) {
  std::vector<std::string> records;
  while (true) {
    auto line = read_jsonl_line(reader, limit);
    if (!line) {
      ADD_FAILURE() << line.error();
      return records;
    }
    // Only a missing value means the end. A blank line is a present, empty string, so "\n\n"
    // yields two records.
    if (!*line) return records;
    records.push_back(std::move(**line));
  }
}

TEST(ReadJsonlLine, SplitsOnLfAndDropsOneCrBeforeIt) {
  struct Case {
    std::string input;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"abc\r\n", {"abc"}},
      {"abc\r\r\n", {"abc\r"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"one\ntwo\n", {"one", "two"}},
      {"last\r", {"last\r"}},  // no LF ended it, so its CR stays
      {"a\nunterminated", {"a", "unterminated"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Pipe pipe = make_pipe();
    auto writer = feed(std::move(pipe.write_end), c.input);
    BufferedFdReader reader(std::move(pipe.read_end));
    EXPECT_EQ(all_records(reader, 100), c.records) << "input: " << c.input;
  }
}

TEST(ReadJsonlLine, JoinsRecordsAcrossReadsAndKeepsTheRestBuffered) {
  Pipe pipe = make_pipe();
  auto writer = feed(std::move(pipe.write_end), "abcdefghij\r\nxy\nz");
  // With four bytes a read, the first record and its CR LF take 12 bytes and so three reads or
  // more. A read of "xy\nz" then holds one whole record and the start of the next.
  BufferedFdReader reader(std::move(pipe.read_end), 4);  // forces many short reads
  EXPECT_EQ(all_records(reader, 100), (std::vector<std::string>{"abcdefghij", "xy", "z"}));
}

TEST(ReadJsonlLine, LimitCountsEveryByteBeforeTheLf) {
  Pipe pipe = make_pipe();
  // The CR of a CR LF ending is counted against the limit even though it is then dropped.
  auto writer = feed(std::move(pipe.write_end), "0123456789\n0123456789\r\n");
  BufferedFdReader reader(std::move(pipe.read_end));
  // Ten digits before the LF meet the limit exactly. The second record has ten digits and a CR, 11
  // bytes, and fails.
  auto exact = read_jsonl_line(reader, 10);
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ(**exact, "0123456789");
  auto over = read_jsonl_line(reader, 10);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "JSONL record exceeded 10 bytes");
}

// Collects items until a receive comes back empty. The 60 seconds start anew for each item.
std::vector<LineItem> drain(Receiver<LineItem>& receiver) {
  std::vector<LineItem> items;
  while (auto item = receiver.receive({}, deadline_after(60s))) items.push_back(std::move(*item));
  return items;
}

TEST(JsonlReader, DeliversRecordsUpToTheLimitThenOneErrorAndCloses) {
  const std::string exact(kJsonlRecordLimitBytes, 'x');
  Pipe pipe = make_pipe();
  // Four lines go in: a short one, one of exactly the limit, one a byte longer, and one that must
  // not arrive because the reader stops at the error. Hence three items.
  auto writer = feed(std::move(pipe.write_end), "{}\n" + exact + "\n" + exact + "y\nnever\n");
  Receiver<LineItem> receiver = spawn_jsonl_reader(std::move(pipe.read_end));

  std::vector<LineItem> items = drain(receiver);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].value(), "{}");
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(items[1].value() == exact);
  ASSERT_FALSE(items[2]);
  EXPECT_EQ(items[2].error().message, "JSONL record exceeded 4194304 bytes");
}

TEST(JsonlReader, SilentChildClosesWithNoItemsAndReadErrorsArriveAsItems) {
  Pipe silent = make_pipe();
  // Closing the only write end before any byte is written makes the first read report end of
  // input.
  silent.write_end.reset();
  Receiver<LineItem> quiet = spawn_jsonl_reader(std::move(silent.read_end));
  EXPECT_TRUE(drain(quiet).empty());

  // Reading the write end of a pipe fails, which stands in for any read error.
  Pipe wrong = make_pipe();
  Receiver<LineItem> failing = spawn_jsonl_reader(std::move(wrong.write_end));
  std::vector<LineItem> items = drain(failing);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].error().message, std::system_category().message(EBADF));
}

TEST(JsonlReader, DroppingTheReceiverEndsTheReaderAndClosesThePipe) {
  // By default SIGPIPE would kill the test process on a write to a pipe without a reader. Ignored,
  // it lets write fail with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe = make_pipe();
  auto receiver =
      std::make_unique<Receiver<LineItem>>(spawn_jsonl_reader(std::move(pipe.read_end)));
  ASSERT_TRUE(write_all(pipe.write_end.get(), "first\n"));
  // Receiving one record first proves that the reader is running before its receiver is dropped.
  ASSERT_EQ(receiver->receive({}, deadline_after(30s)).value().value(), "first");
  receiver.reset();

  // Once the reader has gone its read end is closed, and writing fails instead of filling up.
  const std::string line(1000, 'z');
  int write_error = 0;
  // Early writes can still succeed while the reader is ending, so the loop goes on until one
  // fails, for at most 100,000 lines.
  for (int i = 0; i < 100'000 && write_error == 0; ++i) {
    if (!write_all(pipe.write_end.get(), line + "\n")) write_error = errno;
  }
  EXPECT_EQ(write_error, EPIPE);
}

TEST(StderrTail, KeepsTheNewestBytesAndMarksACutCharacter) {
  // 100,000 bytes whose last 65,536 begin with the second byte of "é".
  std::string head(100'000 - 65'536 - 1, 'h');
  std::string rest(65'536 - 1, 't');
  rest.back() = '!';
  Pipe pipe = make_pipe();
  // The sizes are 34,463 + 2 + 65,535 = 100,000 bytes, so the last 65,536 are 0xA9 and then
  // `rest`. Alone, 0xA9 is not valid UTF-8 and becomes the three bytes of U+FFFD, which makes the
  // result two bytes longer than the limit.
  auto writer = feed(std::move(pipe.write_end), head + "\xC3\xA9" + rest);
  auto tail = spawn_stderr_tail(std::move(pipe.read_end), 65'536);
  ASSERT_EQ(tail.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(tail.get() == "\xEF\xBF\xBD" + rest);
}

TEST(StderrTail, ShortOutputPassesWholeAndAFailedReadEndsQuietly) {
  Pipe pipe = make_pipe();
  auto writer = feed(std::move(pipe.write_end), "warning: ünïcode\n");
  auto whole = spawn_stderr_tail(std::move(pipe.read_end), 65'536);
  ASSERT_EQ(whole.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(whole.get(), "warning: ünïcode\n");

  Pipe wrong = make_pipe();
  // The write end cannot be read, so the first read fails. The future must still become ready,
  // with an empty string and no exception.
  auto failed = spawn_stderr_tail(std::move(wrong.write_end), 65'536);
  ASSERT_EQ(failed.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(failed.get(), "");
}

}  // namespace
}  // namespace vorlik
