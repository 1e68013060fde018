#pragma once

#include <span>
#include <string>
#include <string_view>

#include "agent/providers/api/chat_types.hpp"

namespace vorlik::agent {

// How a chat-completions wire (OpenAI's and its look-alikes, Ollama's) writes a conversation:
// the wires agree on everything but these.
struct MessageDialect {
  // The assistant message's key for the model's earlier reasoning; empty: the wire takes none.
  std::string_view reasoning_key;
  // Calls carry our ids and their arguments as JSON text, and a result names its call by id.
  // Otherwise the wire knows calls only by their tool: arguments as an object, a result named
  // by the tool.
  bool call_ids = true;
};

// The conversation as a JSON array text appended to `out`, keys in ascending order. It is most
// of a request and grows with every turn, so its texts are written straight into the body.
void append_chat_messages(std::string& out, std::span<const ChatMessage> messages,
                          const MessageDialect& dialect);

// The bytes of text a conversation holds, to reserve a request body once.
std::size_t conversation_bytes(std::span<const ChatMessage> messages);

}  // namespace vorlik::agent
