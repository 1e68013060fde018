#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"

namespace vorlik::shell {

// A reply longer than this reaches the page in parts, which the page's relay asks for all at once
// and joins. WebKit carries a reply through new buffers as long as the whole text in both
// processes; parts of this size reuse their memory. A 4 MB list of 10,000 threads reached an idle
// page in some 130 ms against 150 ms whole (eight runs each), and with four cores busy the window
// drew the sidebar of 2,000 threads some 110 ms sooner, with one stall over 50 ms, not two.
inline constexpr std::size_t kReplyPartBytes = 256 * 1024;

// Where each part of `text` ends: none longer than `part_bytes` (at least 4), and none inside a
// character, since each part is handed to WebKit as UTF-8 of its own.
std::vector<std::size_t> reply_part_ends(std::string_view text, std::size_t part_bytes);

// The rest of the long replies the page has not taken yet. Main thread.
class ReplyParts {
 public:
  // Keeps `text`, longer than one part, for `page`; answers the head that carries its first
  // part. What earlier pages (lower numbers) left is dropped.
  std::string keep(std::uint64_t page, ipc::FramedText text);

  // Part `index` (from 1) of the reply `token` kept for `page`; none for another page's reply, a
  // part out of range or one already given. A reply is dropped once every part was taken, and
  // its text is handed back to be freed.
  struct Taken {
    std::string part;
    std::optional<ipc::FramedText> finished;
  };
  std::optional<Taken> take(std::uint64_t page, std::string_view token, std::size_t index);

  std::size_t kept() const { return replies_.size(); }

 private:
  struct Kept {
    std::uint64_t page;
    ipc::FramedText text;
    std::vector<std::size_t> ends;
    std::vector<bool> given;  // the first part left with the head
    std::size_t left;
  };
  std::map<std::string, Kept, std::less<>> replies_;
  std::uint64_t next_token_ = 0;
};

}  // namespace vorlik::shell
