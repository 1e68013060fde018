#include "shell/reply_memory.hpp"

#include <glib.h>

#include "commands/task.hpp"
#include "core/memory.hpp"

namespace vorlik::shell {

namespace {

// Long enough for the command's worker to drop what it built; short against a person's pace.
constexpr guint kSettleMs = 500;

bool return_pending = false;  // main thread only

}  // namespace

void free_reply_text(std::string text) {
  const bool large = text.size() >= kLargeReply;
  std::string().swap(text);
  if (!large || return_pending) return;
  return_pending = true;
  g_timeout_add(
      kSettleMs,
      +[](gpointer) -> gboolean {
        return_pending = false;
        commands::spawn_task(return_freed_memory);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace vorlik::shell
