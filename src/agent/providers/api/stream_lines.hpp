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

// What one streamed response has left over between reads: the bytes after the last line feed and
// the count of body bytes so far.
struct StreamLines {
  std::string label;  // names the provider in the reader's messages
  std::string buffer;
  std::uint64_t total = 0;
};

// The complete lines one chunk makes available, without their line feed and one trailing
// carriage return; or why the reply cannot be read. Only the new chunk is searched for line feeds,
// so a long record fed in small pieces costs time linear in its length.
ModelExpected<std::vector<std::string>> take_stream_lines(StreamLines& lines,
                                                          std::string_view chunk);

// Waits for the next chunk of `body` (at most `idle_timeout`, or until `cancel`) and returns the
// lines it completes; none at the end of the body, whose unfinished last line is dropped. A
// failure of the body's reading keeps its kind; a passed idle bound is `ModelFailure::stalled`.
ModelExpected<std::optional<std::vector<std::string>>> read_stream_lines(
    StreamLines& lines, HttpResponse& body, std::stop_token cancel,
    Clock::duration idle_timeout = kStreamIdleTimeout);

}  // namespace vorlik::agent
