#pragma once

#include <cstddef>
#include <string>

namespace vorlik::shell {

// Answers from this size on leave enough free memory behind to be worth giving back.
inline constexpr std::size_t kLargeReply = 1 << 20;

// Frees a reply's text once WebKit holds its own copy. Main thread. A large one also leaves its
// rows and records free in malloc's arenas, which the tuned arenas would keep for good, while
// the window holds such an answer once and then mostly waits: once the command that made it has
// had time to finish, that memory is given back on a worker. Replies in a burst share one return.
void free_reply_text(std::string text);

}  // namespace vorlik::shell
