#include "core/line_io.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/threads.hpp"
#include "core/utf8.hpp"

namespace vorlik {
namespace {

// One read(2), retried only when a signal interrupted it before any byte arrived.
Result<std::size_t> read_some(int fd, char* into, std::size_t capacity) {
  while (true) {
    const ssize_t count = ::read(fd, into, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fail(500, std::system_category().message(errno));
  }
}

std::string collect_tail(UniqueFd pipe, std::size_t limit) {
  std::string tail;
  tail.reserve(limit + kLineReadBufferBytes);
  while (true) {
    const std::size_t kept = tail.size();
    tail.resize(kept + kLineReadBufferBytes);
    const Result<std::size_t> count =
        read_some(pipe.get(), tail.data() + kept, kLineReadBufferBytes);
    tail.resize(kept + count.value_or(0));
    if (!count || *count == 0) return tail;
    if (tail.size() > limit) tail.erase(0, tail.size() - limit);
  }
}

}  // namespace

BufferedFdReader::BufferedFdReader(UniqueFd fd, std::size_t capacity)
    : fd_(std::move(fd)), buffer_(std::max<std::size_t>(capacity, 1)) {}

Result<std::span<const char>> BufferedFdReader::fill() {
  if (begin_ == end_) {
    begin_ = 0;
    end_ = TRY(read_some(fd_.get(), buffer_.data(), buffer_.size()));
  }
  return std::span<const char>(buffer_.data() + begin_, end_ - begin_);
}

void BufferedFdReader::consume(std::size_t count) {
  begin_ = std::min(begin_ + count, end_);
}

Result<std::optional<std::string>> read_jsonl_line(BufferedFdReader& reader, std::size_t limit) {
  std::string record;
  while (true) {
    const std::span<const char> pending = TRY(reader.fill());
    if (pending.empty()) {
      if (record.empty()) return std::nullopt;
      return record;
    }
    const auto newline = std::find(pending.begin(), pending.end(), '\n');
    const auto chunk = static_cast<std::size_t>(newline - pending.begin());
    if (record.size() + chunk > limit) {
      return fail(500, fmt::format("JSONL record exceeded {} bytes", limit));
    }
    record.append(pending.data(), chunk);
    const bool found = newline != pending.end();
    reader.consume(chunk + (found ? 1 : 0));
    if (found) {
      if (!record.empty() && record.back() == '\r') record.pop_back();
      return record;
    }
  }
}

Receiver<LineItem> spawn_jsonl_reader(UniqueFd stdout_pipe) {
  auto queue = std::make_shared<BoundedChannel<LineItem>>(kLineQueueCapacity);
  auto read_all = [queue, reader = BufferedFdReader(std::move(stdout_pipe))]() mutable {
    while (true) {
      Result<std::optional<std::string>> line = read_jsonl_line(reader, kJsonlRecordLimitBytes);
      if (line && !*line) break;
      const bool failed = !line;
      LineItem item =
          failed ? LineItem(std::unexpected(std::move(line).error())) : LineItem(std::move(**line));
      // The send's bound is the consumer: it receives, or drops its end, which closes the queue.
      if (!queue->send(std::move(item), {}, no_deadline) || failed) break;
    }
    queue->close();
  };
  // A task, so the end of the process waits for it once the child is gone.
  if (auto reader = start_task("jsonl-reader", std::move(read_all)); !reader) {
    // The pipe went with the thread that never started; tell the consumer why its input is gone.
    (void)queue->try_send(std::unexpected(std::move(reader).error()));  // the queue is empty
    queue->close();
  }
  return Receiver<LineItem>(queue);
}

std::future<std::string> spawn_stderr_tail(UniqueFd stderr_pipe, std::size_t limit) {
  auto tail = start_task("stderr-tail", [pipe = std::move(stderr_pipe), limit]() mutable {
    return decode_utf8_lossy(collect_tail(std::move(pipe), limit));
  });
  if (tail) return std::move(*tail);
  // The pipe went with the thread that never started; the tail only decorates error messages,
  // so an empty one lets the caller carry on.
  std::promise<std::string> empty;
  empty.set_value({});
  return empty.get_future();
}

}  // namespace vorlik
