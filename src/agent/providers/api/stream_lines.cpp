#include "agent/providers/api/stream_lines.hpp"

#include <fmt/core.h>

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

ModelExpected<std::vector<std::string>> take_stream_lines(StreamLines& lines,
                                                          std::string_view chunk) {
  lines.total = saturating_add(lines.total, chunk.size());
  if (lines.total > kStreamBodyLimit) {
    return std::unexpected(reply_error(
        fmt::format("{}: streamed response exceeded {} bytes", lines.label, kStreamBodyLimit)));
  }
  const std::size_t first_new_feed = chunk.find('\n');
  if (first_new_feed == std::string_view::npos) {
    if (lines.buffer.size() + chunk.size() > kStreamRecordLimit) return record_too_long();
    lines.buffer += chunk;
    return std::vector<std::string>{};
  }
  // Everything before the chunk holds no line feed, so the search starts where the chunk does.
  const std::size_t search_from = lines.buffer.size() + first_new_feed;
  lines.buffer += chunk;
  std::vector<std::string> complete;
  std::size_t start = 0;
  for (std::size_t feed = search_from; feed != std::string::npos;
       feed = lines.buffer.find('\n', start)) {
    std::string_view line(lines.buffer.data() + start, feed - start);
    start = feed + 1;
    if (line.size() > kStreamRecordLimit) return record_too_long();
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) return std::unexpected(reply_error("stream contained invalid UTF-8"));
    complete.emplace_back(line);
  }
  lines.buffer.erase(0, start);
  if (lines.buffer.size() > kStreamRecordLimit) return record_too_long();
  return complete;
}

ModelExpected<std::optional<std::vector<std::string>>> read_stream_lines(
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
