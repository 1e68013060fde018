#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace vorlik::agent {

// The pieces of a chat-completions event that carries only text: its first choice's content,
// reasoning and finish reason. The views stay valid until the next read.
struct PlainEvent {
  std::optional<std::string_view> content;
  std::optional<std::string_view> reasoning;
  std::optional<std::string_view> finish_reason;
};

// Reads the events a streaming model sends by the thousand without building a document: an
// object whose first choice's delta holds only text, reasoning and a role, and which reports no
// usage. Anything else (tool calls, usage, duplicate keys, an event the on-demand parser finds
// faulty) is none, and the full reader takes it, with its own words for what is wrong.
class OpenAiEventReader {
 public:
  OpenAiEventReader();
  ~OpenAiEventReader();
  OpenAiEventReader(const OpenAiEventReader&) = delete;
  OpenAiEventReader& operator=(const OpenAiEventReader&) = delete;

  // `payload` is followed in memory by at least `kStreamLinePadding` readable bytes, as a
  // stream's lines are, so it is read where it lies, without a copy.
  std::optional<PlainEvent> read(std::string_view payload);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace vorlik::agent
