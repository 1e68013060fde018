#include "agent/providers/api/stream_lines.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

std::unexpected<ModelCallError> record_too_long() {
  return std::unexpected(
      reply_error(fmt::format("stream record exceeded {} bytes", kStreamRecordLimit)));
}

std::uint64_t saturating_add(std::uint64_t total, std::size_t n) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return n > max - total ? max : total + n;
}

}  // namespace

std::string_view StreamLines::rest() const {
  if (buffer.empty()) return {};
  return std::string_view(buffer).substr(taken, buffer.size() - kStreamLinePadding - taken);
}

ModelExpected<std::vector<std::string_view>> take_stream_lines(StreamLines& lines,
                                                               std::string_view chunk) {
  lines.total = saturating_add(lines.total, chunk.size());
  if (lines.total > kStreamBodyLimit) {
    return std::unexpected(reply_error(
        fmt::format("{}: streamed response exceeded {} bytes", lines.label, kStreamBodyLimit)));
  }
  const std::size_t rest_size = lines.rest().size();
  const std::size_t first_new_feed = chunk.find('\n');
  if (first_new_feed == std::string_view::npos && rest_size + chunk.size() > kStreamRecordLimit)
    return record_too_long();
  // The lines handed out before and the padding go; the unfinished rest moves to the front.
  lines.buffer.erase(0, lines.taken);
  lines.buffer.resize(rest_size);
  lines.taken = 0;
  lines.buffer.reserve(rest_size + chunk.size() + kStreamLinePadding);
  lines.buffer += chunk;
  const std::string_view data(lines.buffer.data(), lines.buffer.size());
  lines.buffer.append(kStreamLinePadding, ' ');
  std::vector<std::string_view> complete;
  std::size_t start = 0;
  // Everything before the chunk holds no line feed, so the search starts where the chunk does.
  for (std::size_t feed = first_new_feed == std::string_view::npos ? std::string_view::npos
                                                                   : rest_size + first_new_feed;
       feed != std::string_view::npos; feed = data.find('\n', start)) {
    std::string_view line = data.substr(start, feed - start);
    start = feed + 1;
    if (line.size() > kStreamRecordLimit) return record_too_long();
    if (line.ends_with('\r')) line.remove_suffix(1);
    complete.push_back(line);
  }
  if (data.size() - start > kStreamRecordLimit) return record_too_long();
  // One check for all the lines: each ends at a line feed, which no character spans.
  if (!is_valid_utf8(data.substr(0, start)))
    return std::unexpected(reply_error("stream contained invalid UTF-8"));
  lines.taken = start;
  return complete;
}

ModelExpected<std::optional<std::vector<std::string_view>>> read_stream_lines(
    StreamLines& lines, HttpResponse& body, std::stop_token cancel, Clock::duration idle_timeout) {
  auto chunk = body.next_chunk(cancel, deadline_after(idle_timeout));
  if (!chunk) {
    if (chunk.error().kind == HttpFailure::deadline) {
      return std::unexpected(
          ModelCallError{.message = fmt::format("{}: stream idle timeout", lines.label),
                         .kind = ModelFailure::stalled});
    }
    return std::unexpected(model_call_error(std::move(chunk).error()));
  }
  if (!*chunk) return std::nullopt;
  return std::optional(TRY(take_stream_lines(lines, **chunk)));
}

}  // namespace vorlik::agent
