#include "agent/providers/api/openai_event_reader.hpp"

#include <simdjson.h>

#include <utility>

#include "agent/providers/api/stream_lines.hpp"

namespace vorlik::agent {
namespace {

namespace ondemand = simdjson::ondemand;

static_assert(kStreamLinePadding >= simdjson::SIMDJSON_PADDING,
              "the parser reads this far past a payload's end");

// A text or null; none for any other kind or a fault.
std::optional<std::optional<std::string_view>> text_or_null(ondemand::value value) {
  ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return std::nullopt;
  if (type == ondemand::json_type::null) {
    bool null = false;
    if (value.is_null().get(null) != simdjson::SUCCESS || !null) return std::nullopt;
    return std::optional<std::string_view>();
  }
  std::string_view text;
  if (type != ondemand::json_type::string || value.get_string().get(text) != simdjson::SUCCESS)
    return std::nullopt;
  return std::optional(text);
}

// Marks a key as seen; false when it was seen before.
bool first_time(bool& seen) {
  return !std::exchange(seen, true);
}

// Content and reasoning of a delta object; false for anything the full reader must judge.
bool read_delta(ondemand::object delta, PlainEvent& event) {
  bool content = false, reasoning_content = false, reasoning = false, role = false;
  std::optional<std::string_view> preferred_reasoning;
  std::optional<std::string_view> other_reasoning;
  for (auto field : delta) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == "role") {
      if (!first_time(role) || !text_or_null(field.value())) return false;
      continue;
    }
    std::optional<std::string_view>* into = key == "content"             ? &event.content
                                            : key == "reasoning_content" ? &preferred_reasoning
                                            : key == "reasoning"         ? &other_reasoning
                                                                         : nullptr;
    bool* seen = key == "content"             ? &content
                 : key == "reasoning_content" ? &reasoning_content
                                              : &reasoning;
    if (into == nullptr || !first_time(*seen)) return false;
    auto text = text_or_null(field.value());
    if (!text) return false;
    *into = *text;
  }
  // As the full reader: "reasoning_content", when present, is the reasoning even when null.
  event.reasoning = reasoning_content ? preferred_reasoning : other_reasoning;
  return true;
}

bool read_choice(ondemand::object choice, PlainEvent& event) {
  bool delta_seen = false, finish_seen = false;
  for (auto field : choice) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == "delta") {
      ondemand::object delta;
      if (!first_time(delta_seen) || field.value().get_object().get(delta) != simdjson::SUCCESS ||
          !read_delta(delta, event))
        return false;
    } else if (key == "finish_reason") {
      auto reason = first_time(finish_seen) ? text_or_null(field.value()) : std::nullopt;
      if (!reason) return false;
      event.finish_reason = *reason;
    } else if (key != "index" && key != "logprobs") {
      return false;
    }
  }
  return delta_seen;
}

// The first choice, read; the others are skipped, as the full reader reads only the first.
bool read_choices(ondemand::array choices, PlainEvent& event) {
  bool first = true;
  for (auto element : choices) {
    ondemand::value value;
    if (element.get(value) != simdjson::SUCCESS) return false;
    if (!first) continue;
    first = false;
    ondemand::object choice;
    if (value.get_object().get(choice) != simdjson::SUCCESS || !read_choice(choice, event))
      return false;
  }
  return !first;
}

}  // namespace

struct OpenAiEventReader::Parser {
  ondemand::parser parser;
};

OpenAiEventReader::OpenAiEventReader() : parser_(std::make_unique<Parser>()) {}
OpenAiEventReader::~OpenAiEventReader() = default;

std::optional<PlainEvent> OpenAiEventReader::read(std::string_view payload) {
  ondemand::document document;
  if (parser_->parser.iterate(payload.data(), payload.size(), payload.size() + kStreamLinePadding)
          .get(document) != simdjson::SUCCESS)
    return std::nullopt;
  ondemand::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  PlainEvent event;
  bool choices_seen = false;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return std::nullopt;
    ondemand::value value = field.value();
    if (key == "choices") {
      ondemand::array choices;
      if (!first_time(choices_seen) || value.get_array().get(choices) != simdjson::SUCCESS ||
          !read_choices(choices, event))
        return std::nullopt;
    } else if (key == "usage") {
      // A usage report goes to the full reader; a null one is the same as none.
      bool null = false;
      if (value.is_null().get(null) != simdjson::SUCCESS || !null) return std::nullopt;
    }
    // Other members (id, model, created) stay unread: checked for their structure only.
  }
  // Anything after the object leaves the parser a location to point at.
  if (!choices_seen || document.current_location().error() != simdjson::OUT_OF_BOUNDS)
    return std::nullopt;
  return event;
}

}  // namespace vorlik::agent
