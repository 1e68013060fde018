/*
 * Type-checked lookups and conversions for agent JSON, where a missing or wrongly typed member
 * yields an empty result instead of an exception. `event_turn_id` chains two of the lookups.
 */
#include "agent/providers/cli/cli_json.hpp"

#include "core/json_read.hpp"

namespace vorlik::agent {

std::optional<std::string> text_field(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

const json& object_member(const json& object, std::string_view key) {
  // The result is a reference, so the null has to outlive the call; it also lets lookups be nested
  // without checking in between.
  static const json null_value;
  if (!object.is_object()) return null_value;
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : null_value;
}

std::string id_text(const json& object) {
  if (!object.is_object()) return {};
  const auto found = object.find("id");
  if (found == object.end()) return {};
  // The number 7 and the text "7" both give 7.
  return found->is_string() ? found->get<std::string>() : found->dump();
}

std::string dump_json_line(const json& value) {
  // Line breaks inside texts are escaped by the dump, so the result stays on one line.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> event_turn_id(const json& params) {
  if (auto turn_id = text_field(params, "turnId")) return turn_id;
  return text_field(object_member(params, "turn"), "id");
}

std::optional<json> parse_cli_record(std::string_view record) {
  auto parsed = parse_json<json>(record);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_blank_record(std::string_view record) {
  return record.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace vorlik::agent
