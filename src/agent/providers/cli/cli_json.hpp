#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

// Reading the JSON the command-line agents print: members are looked at only when they have the
// expected type, and everything else the agents send is left alone.
namespace vorlik::agent {

// The member `key` of `object` when `object` is an object and the member is a text.
std::optional<std::string> text_field(const json& object, std::string_view key);

// The member `key` of `object` when both are objects; null otherwise.
const json& object_member(const json& object, std::string_view key);

// An item's or block's "id": a text as it is, any other value as its JSON text, empty when missing.
std::string id_text(const json& object);

// Compact JSON for a line of the wire; invalid UTF-8 in texts is replaced, never refused.
std::string dump_json_line(const json& value);

// The turn a Codex notification names: params.turnId when a text, else params.turn.id when a
// text; none otherwise.
std::optional<std::string> event_turn_id(const json& params);

// One record of a CLI's output read as JSON, nesting beyond 128 levels refused as the API wires
// refuse it: none when the record is not such a document.
std::optional<json> parse_cli_record(std::string_view record);

// Records of only spaces, tabs, CR and LF (or nothing) are skipped without a word.
bool is_blank_record(std::string_view record);

}  // namespace vorlik::agent
