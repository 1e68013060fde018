#include "shell/reply_memory.hpp"

#include "commands/task.hpp"
#include "core/memory.hpp"

namespace vorlik::shell {

void free_reply_text(std::string text) {
  const bool large = text.size() >= kLargeReply;
  std::string().swap(text);
  if (large) commands::spawn_task(return_freed_memory);
}

}  // namespace vorlik::shell
