#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/step.hpp"
#include "core/json.hpp"

// The Claude Code CLI's stream-json records turned into a step's live events and its outcome.
// The CLI prints one `assistant` record per content block, the blocks of one model message
// sharing its `message.id`, and, asked for partial messages, `stream_event` records carrying the
// message's deltas as they are generated.
namespace vorlik::agent {

inline constexpr std::size_t kClaudeMaxTextBytes = 8'388'608;
inline constexpr int kClaudeMaxTextMiB = 8;

class ClaudeTranscript {
 public:
  explicit ClaudeTranscript(const StepSinks& sinks) : sinks_(sinks) {}

  // False when the text went over the safety limit.
  bool handle(std::string_view record);

  // Every text the CLI said so far, what only streamed included.
  std::string said() const { return text_ + streamed_; }

  // The step's end once the CLI exited with `exit_code`. `writing_step`: the CLI was asked to
  // skip its permission prompts.
  StepOutcome finish(int exit_code, std::string_view stderr_tail, bool writing_step) const;

 private:
  void begin_message(const std::optional<std::string>& id);
  bool stream_event(const json& event);
  bool stream_text(const std::string& text);
  bool assistant(const json& message);
  void show_text(const std::string& text);
  void tool_started(const json& block);
  void tool_results(const json& message);

  const StepSinks& sinks_;
  // The text of every text block, thoughts included.
  std::string text_;
  // Text that arrived as deltas and whose block has not been printed whole yet.
  std::string streamed_;
  std::map<std::string, std::string> tool_names_;
  std::optional<json> result_;

  // The model message being printed.
  std::optional<std::string> message_id_;
  // Its text shown as output, which becomes a thought when the message also calls a tool.
  std::string message_output_;
  bool message_output_started_ = false;
  bool message_calls_tool_ = false;
};

}  // namespace vorlik::agent
