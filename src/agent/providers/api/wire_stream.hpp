#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/providers/api/model_call.hpp"

namespace vorlik::agent {

// What a wire's line handler answers: keep reading, or the wire's end marker has arrived and the
// rest of the body is left unread. Each line it is handed is followed in memory by at least
// `kStreamLinePadding` readable bytes.
enum class LineVerdict { more, end };
using LineHandler = std::function<ModelExpected<LineVerdict>(std::string_view line)>;

// Hands every line of a streamed answer to `handle_line`, in order, until the end marker or the
// end of the body; the first failure of the reader or the handler ends the reading. After the
// lines of each chunk, and when the reading ends, `lines_read` (when given) hands on what they
// gathered.
Expected<void, ModelCallError> read_model_stream(const ModelCall& call, HttpResponse& response,
                                                 std::string label, const LineHandler& handle_line,
                                                 const std::function<void()>& lines_read = {});

// A stream whose body ended before the wire's end marker: the connection was cut short, so a
// retry may get the whole reply.
ModelCallError stream_ended_early(std::string_view label, std::string_view end_marker);

// The payload of a server-sent "data:" line, trimmed; none for any other line or an empty payload.
std::optional<std::string_view> sse_payload(std::string_view line);

// The text member `key` of `object`, or null.
const json* text_member(const json& object, std::string_view key);

// A count of a usage report: a finite JSON number under `key` (of the object `outer` when given).
std::optional<double> usage_count(const json& object, std::string_view key);
std::optional<double> nested_usage_count(const json& object, std::string_view outer,
                                         std::string_view key);

bool has_any_count(const TokenUsage& usage);
// A report replaces the stored usage only when it carries at least one count.
void replace_usage(std::optional<TokenUsage>& stored, const TokenUsage& report);

// The visible text and the reasoning of one answer, gathered from its deltas and reported in
// batches: a model can send a thousand events in one packet, and each report costs the run a
// queued update. Pieces of one kind are joined until `report` or a piece of the other kind, so
// the order of the pieces holds; reasoning is announced once, before its first piece.
class StreamedTexts {
 public:
  void add_text(const StreamCallback& on_event, std::string_view piece);
  void add_reasoning(const StreamCallback& on_event, std::string_view piece);
  // Hands on what was added since the last report, as one delta.
  void report(const StreamCallback& on_event);

  std::string text;
  std::string reasoning;

 private:
  enum class Pending { none, text, reasoning };
  Pending pending_ = Pending::none;
  // Where the pending piece begins in its text.
  std::size_t pending_from_ = 0;
  bool reasoning_started_ = false;
};

}  // namespace vorlik::agent
