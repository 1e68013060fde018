/*
 * Writes a conversation as JSON text straight into the caller's string, without building a JSON
 * tree first. append_chat_messages passes each message to the helper for its kind, and the helper
 * appends one whole object. Free text goes through append_json_string, while keys and roles are
 * written as they are. The key order is fixed by the literals, so a new key has to be put in at
 * its alphabetical place.
 */
#include "agent/providers/api/chat_messages.hpp"

#include <variant>

#include "core/json.hpp"
#include "core/overloaded.hpp"

namespace vorlik::agent {
namespace {

void append_plain_message(std::string& out, std::string_view role, std::string_view text) {
  out += R"({"content":)";
  append_json_string(out, text);
  out += R"(,"role":")";
  out += role;
  out += R"("})";
}

// Starts with a comma, so it may only follow another member. The key is not escaped and must need
// no escaping.
void append_reasoning(std::string& out, std::string_view key, std::string_view reasoning) {
  out += R"(,")";
  out += key;
  out += R"(":)";
  append_json_string(out, reasoning);
}

void append_tool_calls(std::string& out, const std::vector<ToolCall>& calls,
                       const MessageDialect& dialect) {
  out += R"(,"tool_calls":[)";
  for (const ToolCall& call : calls) {
    // The last character is '[' only before the first element, because each element ends in '}'.
    // This needs no index, even when `out` held text before.
    if (out.back() != '[') out += ',';
    out += R"({"function":{"arguments":)";
    // With call ids the arguments are encoded twice: {"n":1} becomes the string "{\"n\":1}".
    // Otherwise the object is written as it is.
    if (dialect.call_ids) {
      append_json_string(out, to_json_text(call.arguments));
    } else {
      out += to_json_text(call.arguments);
    }
    out += R"(,"name":)";
    append_json_string(out, call.name);
    out += '}';
    if (dialect.call_ids) {
      out += R"(,"id":)";
      append_json_string(out, call.id);
      out += R"(,"type":"function")";
    }
    out += '}';
  }
  out += ']';
}

void append_assistant_message(std::string& out, const AssistantMessage& message,
                              const MessageDialect& dialect) {
  out += R"({"content":)";
  append_json_string(out, message.content);
  // The reasoning key takes its place in the key order on either side of "role".
  const bool reasoning = !dialect.reasoning_key.empty() && !message.reasoning.empty();
  if (reasoning && dialect.reasoning_key < "role")
    append_reasoning(out, dialect.reasoning_key, message.reasoning);
  out += R"(,"role":"assistant")";
  if (reasoning && dialect.reasoning_key > "role")
    append_reasoning(out, dialect.reasoning_key, message.reasoning);
  if (!message.tool_calls.empty()) append_tool_calls(out, message.tool_calls, dialect);
  out += '}';
}

void append_tool_result(std::string& out, const ToolResultMessage& message,
                        const MessageDialect& dialect) {
  out += R"({"content":)";
  append_json_string(out, message.content);
  out += dialect.call_ids ? R"(,"role":"tool","tool_call_id":)" : R"(,"role":"tool","tool_name":)";
  append_json_string(out, dialect.call_ids ? message.call_id : message.name);
  out += '}';
}

}  // namespace

void append_chat_messages(std::string& out, std::span<const ChatMessage> messages,
                          const MessageDialect& dialect) {
  out += '[';
  for (const ChatMessage& message : messages) {
    if (out.back() != '[') out += ',';
    std::visit(Overloaded{
                   [&](const SystemMessage& m) { append_plain_message(out, "system", m.text); },
                   [&](const UserMessage& m) { append_plain_message(out, "user", m.text); },
                   [&](const AssistantMessage& m) { append_assistant_message(out, m, dialect); },
                   [&](const ToolResultMessage& m) { append_tool_result(out, m, dialect); },
               },
               message);
  }
  out += ']';
}

// An estimate, not the body's size: keys, escapes, tool calls and native items are left out, so
// the string may still have to grow.
std::size_t conversation_bytes(std::span<const ChatMessage> messages) {
  std::size_t bytes = 0;
  for (const ChatMessage& message : messages) {
    std::visit(
        Overloaded{
            [&](const SystemMessage& m) { bytes += m.text.size(); },
            [&](const UserMessage& m) { bytes += m.text.size(); },
            [&](const AssistantMessage& m) { bytes += m.content.size() + m.reasoning.size(); },
            [&](const ToolResultMessage& m) { bytes += m.content.size(); },
        },
        message);
  }
  return bytes;
}

}  // namespace vorlik::agent
