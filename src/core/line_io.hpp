#pragma once

#include <cstddef>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bounded_channel.hpp"
#include "core/error.hpp"
#include "core/unique_fd.hpp"

namespace vorlik {

inline constexpr std::size_t kLineReadBufferBytes = 8192;
inline constexpr std::size_t kJsonlRecordLimitBytes = 4'194'304;
inline constexpr std::size_t kLineQueueCapacity = 4;

// Reads an fd through a fixed buffer; bytes beyond what a caller consumed stay for the next call.
class BufferedFdReader {
 public:
  explicit BufferedFdReader(UniqueFd fd, std::size_t capacity = kLineReadBufferBytes);

  // The pending bytes, refilled with one read when none are left; empty at end of input.
  Result<std::span<const char>> fill();
  void consume(std::size_t count);

 private:
  UniqueFd fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// One LF-terminated record without its LF (and without one CR right before it); nullopt at end of
// input with nothing pending. A last line without LF is returned as it stands. The record is raw
// bytes, not checked as UTF-8. Longer than `limit`: "JSONL record exceeded {limit} bytes".
Result<std::optional<std::string>> read_jsonl_line(BufferedFdReader& reader, std::size_t limit);

// A record, or the read error that ended the stream.
using LineItem = Result<std::string>;

// Reads records from `stdout_pipe` on a thread of its own into a queue of four. The consumer sees
// the records, then either the channel closed (end of input) or one error item and the channel
// closed. Dropping the receiver ends the thread at its next send; closing the write end (killing
// the child's process group) ends it at its next read.
Receiver<LineItem> spawn_jsonl_reader(UniqueFd stdout_pipe);

// Keeps the newest `limit` bytes of `stderr_pipe` until it closes or a read fails (what was read
// before a failure is kept); the result is that tail as text, with invalid UTF-8, a character cut
// at the front included, shown as U+FFFD.
std::future<std::string> spawn_stderr_tail(UniqueFd stderr_pipe, std::size_t limit);

}  // namespace vorlik
