#pragma once

#include <cstddef>
#include <string>

namespace vorlik::shell {

// Answers from this size on leave enough free memory behind to be worth giving back.
inline constexpr std::size_t kLargeReply = 1 << 20;

// Frees a reply's text once WebKit holds its own copy. After a large one, the memory that its
// rows, text and envelope left free is given back on a worker: the window holds such an answer
// once and then mostly waits, and the tuned arenas would otherwise keep it for good.
void free_reply_text(std::string text);

}  // namespace vorlik::shell
