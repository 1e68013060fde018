#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/providers/api/model_failure.hpp"
#include "core/http_client.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {

inline constexpr std::size_t kStreamRecordLimit = 1'048'576;
inline constexpr std::uint64_t kStreamBodyLimit = 16'777'216;
inline constexpr Clock::duration kStreamIdleTimeout = std::chrono::seconds(180);

// Every line handed out is followed in memory by at least this many readable bytes (the lines
// after it, or blanks), so a parser that reads ahead in wide blocks can read it where it lies.
inline constexpr std::size_t kStreamLinePadding = 64;

// What one streamed response has left over between reads: the lines of the latest chunk, the
// bytes after its last line feed, and the count of body bytes so far.
struct StreamLines {
  std::string label;  // names the provider in the reader's messages
  // The lines handed out last (the first `taken` bytes), the unfinished rest, then the padding.
  std::string buffer;
  std::size_t taken = 0;
  std::uint64_t total = 0;

  // The bytes after the last line feed.
  std::string_view rest() const;
};

// The complete lines one chunk makes available, without their line feed and one trailing
// carriage return; or why the reply cannot be read. The views stay valid until the next call.
// Only the new chunk is searched for line feeds, so a long record fed in small pieces costs time
// linear in its length.
ModelExpected<std::vector<std::string_view>> take_stream_lines(StreamLines& lines,
                                                               std::string_view chunk);

// Waits for the next chunk of `body` (at most `idle_timeout`, or until `cancel`) and returns the
// lines it completes (valid until the next call); none at the end of the body, whose unfinished
// last line is dropped. A failure of the body's reading keeps its kind; a passed idle bound is
// `ModelFailure::stalled`.
ModelExpected<std::optional<std::vector<std::string_view>>> read_stream_lines(
    StreamLines& lines, HttpResponse& body, std::stop_token cancel,
    Clock::duration idle_timeout = kStreamIdleTimeout);

}  // namespace vorlik::agent
