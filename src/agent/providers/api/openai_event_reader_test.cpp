/*
 * Runs a table of payloads through one OpenAiEventReader and checks which it takes and which it
 * declines. A taken payload must give the content, reasoning and finish_reason in its row; a
 * declined one must give no event at all.
 */
#include "agent/providers/api/openai_event_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/providers/api/stream_lines.hpp"

namespace vorlik::agent {
namespace {

// What the reader must leave to the full reader, and what it reads itself exactly as that would.
TEST(OpenAiEventReader, ReadsOnlyPlainTextEventsAndLeavesTheRestToTheFullReader) {
  struct Case {
    std::string_view payload;
    // When false, the row leaves out the three optional fields, since there is no event to compare
    // them with.
    bool read;
    std::optional<std::string_view> content, reasoning, finish_reason;
  };
  using std::nullopt;
  const Case cases[] = {
      {R"({"id":"c","choices":[{"index":0,"delta":{"role":"assistant","content":"hi"},"finish_reason":null}]})",
       true, "hi", nullopt, nullopt},
      {R"({"choices":[{"delta":{"content":"caf\u00e9\n"},"finish_reason":"stop"}],"usage":null})",
       true, "caf\u00e9\n", nullopt, "stop"},
      {R"({"choices":[{"delta":{"content":null}},7]})", true, nullopt, nullopt, nullopt},
      // "reasoning_content" is the reasoning when present, even when null.
      {R"({"choices":[{"delta":{"reasoning_content":null,"reasoning":"r"}}]})", true, nullopt,
       nullopt, nullopt},
      {R"({"choices":[{"delta":{"reasoning":"r","reasoning_content":"rc"}}]})", true, nullopt, "rc",
       nullopt},
      {R"({"choices":[{"delta":{"tool_calls":[]}}]})", false},
      {R"({"choices":[{"delta":{"content":"a"}}],"usage":{"total_tokens":3}})", false},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"content":"a"}}]} {})", false},
      {R"({"choices":[{"delta":{"content":5}}]})", false},
      {R"({"choices":[]})", false},
      {R"({"error":{"message":"m"}})", false},
      {R"([1])", false},
      {R"({nope)", false},
  };
  // One reader takes the payloads in turn, so nothing may linger between reads: the third row
  // expects no content right after two rows that had some.
  OpenAiEventReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // The reader is given a view of the payload alone, with kStreamLinePadding spaces behind it in
    // the same buffer. The buffer lives until the end of the pass, so the event is compared while
    // its source bytes still exist.
    const std::string padded = std::string(c.payload) + std::string(kStreamLinePadding, ' ');
    const auto event = reader.read(std::string_view(padded).substr(0, c.payload.size()));
    ASSERT_EQ(event.has_value(), c.read);
    if (!event) continue;
    EXPECT_EQ(event->content, c.content);
    EXPECT_EQ(event->reasoning, c.reasoning);
    EXPECT_EQ(event->finish_reason, c.finish_reason);
  }
}

}  // namespace
}  // namespace vorlik::agent
