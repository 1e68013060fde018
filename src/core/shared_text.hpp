#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorlik {

// Text that many holders keep without copying it: a large body written once and never changed
// again, framed by a small head and tail of each holder's own. A run state of megabytes goes to
// the save as it stands and to every channel inside its message, and each keeps it alive for as
// long as it needs it.
struct SharedText {
  std::string head;
  std::shared_ptr<const std::string> body;
  std::string tail;

  std::size_t size() const { return head.size() + (body ? body->size() : 0) + tail.size(); }

  // Calls `write` with each piece that is not empty, in order; stops at the first that answers
  // false.
  template <typename Write>
  bool write_pieces(Write&& write) const {
    const auto piece = [&](std::string_view text) { return text.empty() || write(text); };
    return piece(head) && (!body || piece(*body)) && piece(tail);
  }

  void append_to(std::string& out) const {
    write_pieces([&](std::string_view piece) {
      out += piece;
      return true;
    });
  }

  // The whole text as one string; moved rather than copied when there is only the head.
  std::string into_string() && {
    if (!body && tail.empty()) return std::move(head);
    std::string out;
    out.reserve(size());
    append_to(out);
    return out;
  }
};

}  // namespace vorlik
