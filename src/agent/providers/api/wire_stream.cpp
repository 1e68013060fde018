#include "agent/providers/api/wire_stream.hpp"

#include <fmt/core.h>

#include <cmath>
#include <utility>

#include "agent/providers/api/stream_lines.hpp"
#include "core/text.hpp"

namespace vorlik::agent {

Expected<void, ModelCallError> read_model_stream(const ModelCall& call, HttpResponse& response,
                                                 std::string label, const LineHandler& handle_line,
                                                 const std::function<void()>& lines_read) {
  StreamLines lines{.label = std::move(label)};
  const auto hand_on = [&lines_read] {
    if (lines_read) lines_read();
  };
  for (;;) {
    auto next = TRY(read_stream_lines(lines, response, call.cancel, call.limits.idle_timeout));
    if (!next) return {};
    for (const std::string_view line : *next) {
      auto verdict = handle_line(line);
      if (!verdict || *verdict == LineVerdict::end) {
        hand_on();
        if (!verdict) return std::unexpected(std::move(verdict).error());
        return {};
      }
    }
    hand_on();
  }
}

ModelCallError stream_ended_early(std::string_view label, std::string_view end_marker) {
  return ModelCallError{
      .message = fmt::format("{}: stream ended unexpectedly before {}", label, end_marker),
      .kind = ModelFailure::interrupted};
}

std::optional<std::string_view> sse_payload(std::string_view line) {
  line = trim(line);
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  const std::string_view payload = trim(line.substr(5));
  if (payload.empty()) return std::nullopt;
  return payload;
}

const json* text_member(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

std::optional<double> usage_count(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> nested_usage_count(const json& object, std::string_view outer,
                                         std::string_view key) {
  const auto found = object.find(outer);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  return usage_count(*found, key);
}

bool has_any_count(const TokenUsage& usage) {
  return usage.input_tokens || usage.cached_input_tokens || usage.output_tokens ||
         usage.reasoning_output_tokens || usage.total_tokens;
}

void replace_usage(std::optional<TokenUsage>& stored, const TokenUsage& report) {
  if (has_any_count(report)) stored = report;
}

void StreamedTexts::add_text(const StreamCallback& on_event, std::string_view piece) {
  if (piece.empty()) return;
  if (pending_ == Pending::reasoning) report(on_event);
  if (pending_ == Pending::none) {
    pending_ = Pending::text;
    pending_from_ = text.size();
  }
  text += piece;
}

void StreamedTexts::add_reasoning(const StreamCallback& on_event, std::string_view piece) {
  if (piece.empty()) return;
  if (pending_ == Pending::text) report(on_event);
  if (pending_ == Pending::none) {
    pending_ = Pending::reasoning;
    pending_from_ = reasoning.size();
  }
  reasoning += piece;
}

void StreamedTexts::report(const StreamCallback& on_event) {
  const Pending reported = std::exchange(pending_, Pending::none);
  if (reported == Pending::text) {
    on_event(TextDelta{text.substr(pending_from_)});
  } else if (reported == Pending::reasoning) {
    if (!std::exchange(reasoning_started_, true)) on_event(ReasoningStart{});
    on_event(ReasoningDelta{reasoning.substr(pending_from_)});
  }
}

}  // namespace vorlik::agent
