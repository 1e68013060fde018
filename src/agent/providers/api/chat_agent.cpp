/*
 * Runs one agent step as a loop of model turns: a turn is requested, recorded in the conversation
 * and, if it asked for tools, followed by their results, until a turn without tool calls gives the
 * answer. next_turn wraps one model call in its retries, which the free functions at the end judge
 * by status, failure kind and message text. The conversation is the shared state: record_turn
 * appends the assistant message that run_tool_calls reads back, so their order is fixed. Early
 * endings travel up as a StepOutcome to run, which redacts failure messages.
 */
#include "agent/providers/api/chat_agent.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "agent/providers/api/step_pricing.hpp"
#include "core/overloaded.hpp"
#include "core/regex.hpp"
#include "services/chatgpt_refresh.hpp"

namespace vorlik::agent {
namespace {

// Compiled once, on first use. The word boundaries keep a status code from matching inside a
// longer number: "503" matches, "1503" does not.
const Regex& transient_error_regex() {
  static const Regex regex =
      Regex::compile(
          R"((?i)error decoding response body|error sending request|operation timed out|connection (reset|closed|refused|aborted)|broken pipe|unexpected (eof|end of file)|incomplete message|dns error|overloaded|stream ended unexpectedly|\b(429|500|502|503|504|529)\b)")
          .value();
  return regex;
}

// Separator and case are free, so "reasoning_effort", "reasoning effort" and "reasoningEffort" all
// match, as does "effort" as a word of its own.
const Regex& effort_regex() {
  static const Regex regex =
      Regex::compile(R"((?i)reasoning[_\s-]?effort|output_config|\beffort\b)").value();
  return regex;
}

// A match that cannot be carried out counts as no match, so the failure is reported and not
// retried on a guess.
bool matches(const Regex& regex, std::string_view text) {
  return regex.is_match(text).value_or(false);
}

// An absent count adds 0, so a turn that leaves one out does not erase the sum. A count that no
// turn reports ends as 0 once any usage was recorded.
void add_usage(std::optional<TokenUsage>& totals, const TokenUsage& turn) {
  const TokenUsage before = totals.value_or(TokenUsage{});
  const auto sum = [](std::optional<double> total, std::optional<double> count) {
    return std::optional(total.value_or(0) + count.value_or(0));
  };
  totals = TokenUsage{
      .input_tokens = sum(before.input_tokens, turn.input_tokens),
      .cached_input_tokens = sum(before.cached_input_tokens, turn.cached_input_tokens),
      .output_tokens = sum(before.output_tokens, turn.output_tokens),
      .reasoning_output_tokens = sum(before.reasoning_output_tokens, turn.reasoning_output_tokens),
      .total_tokens = sum(before.total_tokens, turn.total_tokens),
  };
}

constexpr std::string_view kRedacted = "[redacted]";

// `text` with every occurrence of each of `secrets` replaced.
std::string redacted(std::string text, const std::vector<std::string>& secrets) {
  // Secrets must not be empty: an empty one is found at every position and the inner loop would
  // not end. keep_secret keeps them out.
  for (const std::string& secret : secrets) {
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), kRedacted);
      // Searching resumes behind the placeholder, so a secret that happens to be part of
      // "[redacted]" cannot match it again.
      at += kRedacted.size();
    }
  }
  return text;
}

// A count of zero is finite, so reported usage of zero still goes to pricing; absent counts alone
// do not.
bool any_finite_count(const TokenUsage& usage) {
  const std::optional<double> counts[] = {usage.input_tokens, usage.cached_input_tokens,
                                          usage.output_tokens, usage.reasoning_output_tokens,
                                          usage.total_tokens};
  return std::ranges::any_of(counts, [](auto count) { return count && std::isfinite(*count); });
}

// One agent step's conversation and counters; it lives as long as the step.
class ChatLoop {
 public:
  // Members are initialised in the order of their declaration, not of this list. model_ reads
  // request_ and config_, which must therefore stay declared before it.
  ChatLoop(StepRequest request, ProviderConfig config, ChatTools tools, const StepSinks& sinks,
           const ChatTimers& timers)
      : request_(std::move(request)),
        config_(std::move(config)),
        tools_(std::move(tools.tools)),
        sinks_(with_redacted_log(sinks)),
        timers_(timers),
        model_(request_.model.empty() ? config_.model : request_.model),
        send_effort_(request_.effort.has_value()) {
    // Just the tool list was moved out of the parameter above, so the templates can still be read
    // here.
    std::string system_prompt =
        tools.agent_templates
            ? with_sub_agents_section(request_.system_prompt, *tools.agent_templates)
            : request_.system_prompt;
    if (!system_prompt.empty()) messages_.push_back(SystemMessage{std::move(system_prompt)});
    messages_.push_back(UserMessage{request_.prompt});
    // Must come before the first call, whose errors could already repeat the key.
    keep_secret(config_.api_key);
  }

  // A provider's error text may echo the request's own key or token; what leaves the step as a
  // log line or a failure never holds them.
  StepOutcome run() {
    StepOutcome outcome = run_turns();
    if (auto* failed = std::get_if<StepFailed>(&outcome)) {
      failed->message = redacted(std::move(failed->message), secrets_);
    }
    return outcome;
  }

 private:
  StepSinks with_redacted_log(const StepSinks& sinks) {
    StepSinks redacting = sinks;
    // The secrets are read when a line is logged, not when the sink is made, so a token adopted
    // later is covered too. Capturing this ties the sink to the object, which must not be copied
    // or moved.
    redacting.log = [this, log = sinks.log](std::string_view line) {
      log(redacted(std::string(line), secrets_));
    };
    return redacting;
  }

  void keep_secret(const std::optional<std::string>& secret) {
    if (secret && !secret->empty()) secrets_.push_back(*secret);
  }

  StepOutcome run_turns() {
    for (;;) {
      // step_ counts finished rounds of tools. Values 0 to 249 allow 250 turns, and the next pass
      // fails here before another call is made.
      if (step_ >= kChatStepCap) {
        std::string message = fmt::format(
            "reached the {}-step safety limit before the agent completed", kChatStepCap);
        sinks_.log(fmt::format("⚠ {}.", message));
        return StepFailed{std::move(message)};
      }
      if (cancelled()) return StepCancelled{last_text_};
      auto turn = next_turn();
      if (auto* ended = std::get_if<StepOutcome>(&turn)) return std::move(*ended);
      ModelTurn& model_turn = std::get<ModelTurn>(turn);
      // Read before the turn is moved into record_turn, which leaves its tool calls unusable here.
      const bool has_tools = !model_turn.tool_calls.empty();
      record_turn(std::move(model_turn));
      if (!has_tools) return finish();
      if (auto ended = run_tool_calls()) return std::move(*ended);
      ++step_;
    }
  }

  bool cancelled() const { return request_.cancel.stop_requested(); }

  // One model call with the retries the failures allow.
  std::variant<ModelTurn, StepOutcome> next_turn() {
    const StreamCallback on_event = [this](const StreamEvent& event) {
      std::visit(Overloaded{
                     [this](const TextDelta& delta) {
                       // Answer text alone sets the flag. A call that fails after nothing but
                       // reasoning can still be repeated.
                       streamed_ = true;
                       sinks_.output(delta.text);
                     },
                     [this](const ReasoningDelta& delta) { sinks_.thought(delta.text); },
                     [this](const ReasoningStart&) { sinks_.thought_reset(); },
                 },
                 event);
    };
    // Both are counted per turn: each new turn has its full number of attempts and may refresh the
    // session once.
    std::uint32_t attempt = 1;
    bool session_refreshed = false;
    for (;;) {
      // Each try starts clean, so the checks below speak of this try alone and no output of an
      // earlier one remains.
      streamed_ = false;
      sinks_.output_reset();
      auto turn = stream_model_call(ModelCall{
          .temperature = request_.temperature,
          .config = config_,
          .model = model_,
          .messages = messages_,
          .tools = tools_,
          .on_event = on_event,
          .cancel = request_.cancel,
          .fast = request_.fast,
          .effort = send_effort_ ? request_.effort : std::nullopt,
          .limits = timers_.model_call,
      });
      if (turn) return std::move(*turn);
      const ModelCallError& error = turn.error();
      // Asked before the error is examined, since a cancelled call also comes back as an error and
      // must not be reported as a failure or retried.
      if (cancelled()) return StepCancelled{last_text_};
      if (send_effort_ && !streamed_ && rejects_effort(error.message)) {
        // The flag is a member, so later turns leave the setting out as well. It also keeps this
        // branch from running twice, which is why the repeat need not count as an attempt.
        send_effort_ = false;
        sinks_.log(fmt::format("⚠ {} rejected the reasoning effort setting; continuing without it.",
                               model_));
        continue;
      }
      if (!session_refreshed && !streamed_ && rejects_session(error)) {
        // A second refusal in the same turn skips this branch and, as 401 is not transient, ends
        // the step.
        session_refreshed = true;
        if (auto failed = refresh_session()) return std::move(*failed);
        sinks_.log("⚠ ChatGPT session refreshed; retrying the interrupted request.");
        continue;
      }
      // Repeating the call now would send the answer's beginning to the output a second time.
      if (streamed_) {
        return StepFailed{
            fmt::format("{} (not retried because the failed stream already emitted output)",
                        error.message),
            error.status};
      }
      // With four attempts there are at most three waits.
      if (attempt >= kChatCallAttempts || !is_transient(error))
        return StepFailed{error.message, error.status};
      // Taken before the count goes up: after the first failure the wait is that of attempt 1, one
      // second, while the log already says attempt 2/4. The log cuts to whole seconds, so a hint
      // of 1500 ms shows as 1s.
      const Clock::duration delay = retry_delay(error, attempt);
      ++attempt;
      sinks_.log(fmt::format("⚠ connection error ({}); retrying in {}s (attempt {}/{})",
                             error.message,
                             std::chrono::duration_cast<std::chrono::seconds>(delay).count(),
                             attempt, kChatCallAttempts));
      if (!timers_.sleep(delay, request_.cancel) || cancelled()) return StepCancelled{last_text_};
    }
  }

  // The ChatGPT backend refused the account's access token.
  bool rejects_session(const ModelCallError& error) const {
    // Refreshing dereferences the database, so without one the 401 is an ordinary failure.
    return config_.provider == records::ProviderKind::chatgpt && error.status == 401 &&
           request_.db != nullptr;
  }

  // Adopts the account's refreshed tokens for the rest of the step.
  std::optional<StepOutcome> refresh_session() {
    auto tokens = services::refresh_chatgpt_tokens_after_401(
        *request_.db, *request_.settings, config_.account_id, config_.api_key.value_or(""));
    if (!tokens) return StepFailed{std::move(tokens.error().message)};
    // The repeated call is built from config_ again and so picks up the new token. The old one
    // stays among the secrets, because later text may still hold it.
    config_.api_key = std::move(tokens->access_token);
    keep_secret(config_.api_key);
    config_.account_id = std::move(tokens->account_id);
    return std::nullopt;
  }

  void record_turn(ModelTurn turn) {
    if (turn.usage) add_usage(totals_, *turn.usage);
    const bool has_tools = !turn.tool_calls.empty();
    // Copied before the text is moved into the message below. last_text_ follows any turn with
    // text, final_text_ just one without tool calls.
    if (!turn.text.empty()) {
      last_text_ = turn.text;
      if (!has_tools) final_text_ = turn.text;
    }
    if (has_tools && !turn.text.empty()) {
      // Narration before tool calls belongs with the thoughts; the output is kept for the answer.
      sinks_.thought_reset();
      sinks_.thought(turn.text);
      sinks_.output_reset();
    }
    // Appended even when the turn is empty, because run_tool_calls expects the assistant message
    // at the end.
    messages_.push_back(AssistantMessage{.content = std::move(turn.text),
                                         .reasoning = std::move(turn.reasoning),
                                         .tool_calls = std::move(turn.tool_calls),
                                         .native_items = std::move(turn.native_items)});
  }

  // Must run straight after record_turn: if the last message were of another kind, std::get would
  // throw. Calls run one by one and their results are appended in the same order.
  std::optional<StepOutcome> run_tool_calls() {
    // Copied: results are appended to the conversation while the calls are walked.
    const std::vector<ToolCall> calls = std::get<AssistantMessage>(messages_.back()).tool_calls;
    for (const ToolCall& call : calls) {
      if (cancelled()) return StepCancelled{last_text_};
      // A call without an id gets its tool's name and the round, as "grep-0" in the first turn.
      // Both events and the result message share this id, which ties them together.
      const std::string call_id =
          call.id.empty() ? fmt::format("{}-{}", call.name, step_) : call.id;
      sinks_.tool(ToolEvent{.call_id = call_id, .name = call.name, .input = call.arguments});
      std::string result = run_tool(call);
      sinks_.tool(ToolEvent{.call_id = call_id, .name = call.name, .result = result});
      // A tool may run long, so cancellation is asked again; its result has been shown but does
      // not enter the conversation.
      if (cancelled()) return StepCancelled{last_text_};
      messages_.push_back(
          ToolResultMessage{.call_id = call_id, .name = call.name, .content = std::move(result)});
    }
    return std::nullopt;
  }

  std::string run_tool(const ToolCall& call) const {
    const auto tool = std::ranges::find(tools_, call.name, &tools::ToolDefinition::name);
    // An unknown name does not end the step: the model reads this text as the tool's result and
    // can choose again.
    if (tool == tools_.end()) return fmt::format("Error: unknown tool \"{}\"", call.name);
    return tools::call_tool(*tool, call.arguments);
  }

  // Moves the texts out, so it must be the last thing the loop does. If the closing turn had no
  // text, the most recent narration serves as the answer.
  StepOutcome finish() {
    TokenUsage usage = totals_.value_or(TokenUsage{});
    if (any_finite_count(usage))
      usage.cost_usd = price_step_usage(config_.provider, config_.base_url, model_, usage);
    return StepCompleted{
        .usage = usage,
        .text = final_text_.empty() ? std::move(last_text_) : std::move(final_text_)};
  }

  StepRequest request_;
  ProviderConfig config_;
  const std::vector<tools::ToolDefinition> tools_;
  // The keys and tokens this step sent.
  std::vector<std::string> secrets_;
  const StepSinks sinks_;
  // Held by reference, so the timers must outlive the loop; run_chat_agent keeps them alive until
  // run returns.
  const ChatTimers& timers_;
  const std::string model_;
  std::vector<ChatMessage> messages_;
  std::string last_text_;
  std::string final_text_;
  // All five counts present from the first turn that reported usage.
  std::optional<TokenUsage> totals_;
  std::uint64_t step_ = 0;
  bool send_effort_;
  bool streamed_ = false;
};

}  // namespace

StepOutcome run_chat_agent(StepRequest request, ProviderConfig config, ChatTools tools,
                           const StepSinks& sinks, const ChatTimers& timers) {
  // Checked ahead of the loop, so an unconfigured provider costs no model call and the user gets
  // the setup hint.
  if (!config.api_key || config.base_url.empty()) {
    return StepFailed{
        fmt::format("{} is not configured. {}", config.display_name, config.setup_hint)};
  }
  return ChatLoop(std::move(request), std::move(config), std::move(tools), sinks, timers).run();
}

std::string with_sub_agents_section(std::string_view system_prompt,
                                    std::string_view agent_templates) {
  std::string section = fmt::format(
      "# Sub-agents\nYou can delegate parallel work with the spawn_agent tool. Prefer it for "
      "independent subtasks (research, review) that can run while you continue. Available agent "
      "templates:\n{}",
      agent_templates);
  // An empty prompt yields the section alone, without two leading newlines.
  if (system_prompt.empty()) return section;
  return fmt::format("{}\n\n{}", system_prompt, section);
}

bool is_transient(const ModelCallError& error) {
  // A status settles the matter by itself: a 400 whose text says "overloaded" is not repeated,
  // while a 503 is, whatever its text.
  if (error.status) {
    constexpr std::uint16_t transient[] = {429, 500, 502, 503, 504, 529};
    return std::ranges::find(transient, *error.status) != std::end(transient);
  }
  switch (error.kind) {
    case ModelFailure::unreachable:
    case ModelFailure::interrupted:
    case ModelFailure::timeout:
      return true;
    case ModelFailure::transport:
    case ModelFailure::stalled:
    case ModelFailure::cancelled:
      return false;
    case ModelFailure::reply:
      break;
  }
  // Only the provider's own words are left to read: an error it streamed says "overloaded".
  return matches(transient_error_regex(), error.message);
}

// The match is broad, so next_turn asks only while the setting is being sent and nothing has
// streamed. A chance hit costs one repeat without it.
bool rejects_effort(std::string_view message) {
  return matches(effort_regex(), message);
}

Clock::duration retry_delay(const ModelCallError& error, std::uint32_t attempt) {
  // A hint of 90,000 ms is cut to 60,000, and a shorter one is used as it is.
  if (error.retry_after_ms)
    return std::chrono::milliseconds(std::min(*error.retry_after_ms, kRetryAfterCapMs));
  // Attempts count from 1: attempt 1 gives 1 << 0, one second, and attempt 3 gives 1 << 2, four.
  // The exponent stops at 5, so the wait levels off at 32 seconds however many attempts are
  // allowed.
  return std::chrono::seconds(1LL << std::min<std::uint32_t>(attempt - 1, 5));
}

}  // namespace vorlik::agent
