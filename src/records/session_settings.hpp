#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/json_shape.hpp"
#include "records/provider_table.hpp"

namespace vorlik::records {

// Reasoning effort. Wherever an effort is held it is optional: none means the provider's default.
enum class EffortLevel { low, medium, high, xhigh, max, ultra };

inline constexpr std::array<std::string_view, 6> kEffortWireNames = {"low",   "medium", "high",
                                                                     "xhigh", "max",    "ultra"};

std::string_view wire_name(ProviderKind provider);
std::string_view wire_name(EffortLevel effort);

// Exact, case-sensitive matches of a wire name; anything else (the empty text included) is none.
std::optional<ProviderKind> parse_provider_kind(std::string_view text);
std::optional<EffortLevel> parse_effort_level(std::string_view text);

// Reading inside JSON records: a wire name as a string, or an object whose only key is a wire
// name holding null; an effort may also be null (none).
JsonResult<ProviderKind> read_provider_value(const json& value);
JsonResult<std::optional<EffortLevel>> read_effort_value(const json& value);

// A thread's or a run's choice of provider, model, effort, fast tier and role.
struct SessionConfig {
  ProviderKind provider = ProviderKind::codex;
  std::string model;
  std::optional<EffortLevel> effort;
  bool fast = false;
  std::string role;

  friend bool operator==(const SessionConfig&, const SessionConfig&) = default;
};

// Strict reader of a session the window sends (a run request's `session`): an object or the array
// of its five fields. A failure carries the reader's own reason, which the command reports as
// "invalid args `session` for command `run_agent`: <reason>".
JsonResult<SessionConfig> read_session_config(const json& value);

// Lenient reader of a thread's stored session; never fails. Text that is not JSON is reported
// on standard error and reads as no session.
std::optional<SessionConfig> parse_stored_session(const std::optional<std::string>& text);

}  // namespace vorlik::records

namespace vorlik {

template <>
struct JsonEnum<records::ProviderKind> {
  static constexpr WireNames names{"ProviderKind", records::kProviderWireNames};
};

template <>
struct JsonEnum<records::EffortLevel> {
  static constexpr WireNames names{"EffortLevel", records::kEffortWireNames};
};

template <>
struct JsonReads<records::SessionConfig> {
  static JsonResult<records::SessionConfig> read(const ordered_json& value) {
    return records::read_session_config(json(value));
  }
};

// The stored and sent form of a session.
template <>
struct JsonShape<records::SessionConfig> {
  static constexpr std::string_view name = "Session";
  static constexpr auto fields = std::tuple{
      json_field("provider", &records::SessionConfig::provider),
      json_field("model", &records::SessionConfig::model),
      json_field("effort", &records::SessionConfig::effort),
      json_field("fast", &records::SessionConfig::fast),
      json_field("role", &records::SessionConfig::role),
  };
};

}  // namespace vorlik
