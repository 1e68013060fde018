/*
 * Converts providers and efforts to and from their wire names and reads sessions in two ways.
 * `read_session_config` is strict and returns the reason for a failure, while
 * `parse_stored_session` replaces unusable members by defaults and gives up only without a usable
 * provider. Both rest on the name arrays, whose order has to match the enums.
 */
#include "records/session_settings.hpp"

#include <span>

#include "core/json_read.hpp"
#include "core/log.hpp"

namespace vorlik::records {
namespace {

// Returns null for a missing key and for a value of another type alike. The pointer refers into
// `object` and is valid only while that lives.
const std::string* string_member(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

}  // namespace

// The enum value is the index into the name array, so reordering one without the other gives wrong
// names.
std::string_view wire_name(ProviderKind provider) {
  return kProviderWireNames[static_cast<std::size_t>(provider)];
}

std::string_view wire_name(EffortLevel effort) {
  return kEffortWireNames[static_cast<std::size_t>(effort)];
}

std::optional<ProviderKind> parse_provider_kind(std::string_view text) {
  return json_enum_from_wire_name<ProviderKind>(text);
}

std::optional<EffortLevel> parse_effort_level(std::string_view text) {
  return json_enum_from_wire_name<EffortLevel>(text);
}

// The index found in the names is cast back to the enum, the reverse of `wire_name`.
JsonResult<ProviderKind> read_provider_value(const json& value) {
  const std::size_t index = TRY(read_json_unit_variant(value, std::span(kProviderWireNames)));
  return static_cast<ProviderKind>(index);
}

JsonResult<std::optional<EffortLevel>> read_effort_value(const json& value) {
  // Null has to be taken first, because the variant reader knows just names and single-key
  // objects.
  if (value.is_null()) return std::nullopt;
  const std::size_t index = TRY(read_json_unit_variant(value, std::span(kEffortWireNames)));
  return static_cast<EffortLevel>(index);
}

// The array form is matched by position, so the order of the reads is part of the format:
// provider, model, effort, fast, role.
JsonResult<SessionConfig> read_session_config(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct SessionConfig", 5));
  SessionConfig session;
  session.provider = TRY(record.required("provider", read_provider_value));
  session.model = TRY(record.required("model", read_json_string));
  // Null and a missing key both mean the provider's default; the array form must still hold it.
  const auto effort = TRY(record.optional("effort", read_effort_value));
  session.effort = effort.value_or(std::nullopt);
  session.fast = TRY(record.required("fast", read_json_bool));
  session.role = TRY(record.required("role", read_json_string));
  TRY(record.finish());
  return session;
}

std::optional<SessionConfig> parse_stored_session(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = parse_json(*text);
  if (!value) {
    log_line("threads", "ignoring malformed stored session {}: {}", *text,
             json_error_text(value.error()));
    return std::nullopt;
  }
  // Valid JSON of another type, such as `[]` or `null`, gives no session and is not logged.
  if (!value->is_object()) return std::nullopt;
  const std::string* provider_name = string_member(*value, "provider");
  if (provider_name == nullptr) return std::nullopt;
  const auto provider = parse_provider_kind(*provider_name);
  // An unknown provider discards the whole session, whereas the members below fall back one by
  // one.
  if (!provider) return std::nullopt;

  SessionConfig session;
  session.provider = *provider;
  if (const auto* model = string_member(*value, "model")) session.model = *model;
  // An unknown name such as "none" parses to no effort, the same as a missing key.
  if (const auto* effort = string_member(*value, "effort"))
    session.effort = parse_effort_level(*effort);
  if (const auto fast = value->find("fast"); fast != value->end() && fast->is_boolean()) {
    session.fast = fast->get<bool>();
  }
  // Missing, non-string and empty roles become "coder". The text is not trimmed, so " r " is kept
  // as it is.
  const auto* role = string_member(*value, "role");
  session.role = role != nullptr && !role->empty() ? *role : "coder";
  return session;
}

}  // namespace vorlik::records
