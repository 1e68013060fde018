#include "shell/reply_parts.hpp"

#include <algorithm>

namespace vorlik::shell {

namespace {

bool continues_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The head of a parted reply, which the page's relay knows by its first character (a whole reply
// starts "{"): the number of parts, the reply's token, then its first part.
std::string parted_reply_head(std::size_t parts, std::string_view token, std::string_view first) {
  std::string head = "\x01";
  head += std::to_string(parts);
  head += ':';
  head += token;
  head += ':';
  head += first;
  return head;
}

}  // namespace

std::vector<std::size_t> reply_part_ends(std::string_view text, std::size_t part_bytes) {
  part_bytes = std::max<std::size_t>(part_bytes, 4);
  std::vector<std::size_t> ends;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(start + part_bytes, text.size());
    // A character is at most four bytes, so a part always keeps at least one.
    while (end < text.size() && end > start + 1 && continues_character(text[end])) --end;
    ends.push_back(end);
    start = end;
  }
  return ends;
}

std::string ReplyParts::keep(std::uint64_t page, ipc::FramedText text) {
  // Pages only grow: a late answer to a page since left must not drop what its successor keeps.
  std::erase_if(replies_, [page](const auto& entry) { return entry.second.page < page; });
  auto ends = reply_part_ends(text.view(), kReplyPartBytes);
  std::string token = std::to_string(++next_token_);
  std::string head = parted_reply_head(ends.size(), token, text.view().substr(0, ends.front()));
  std::vector<bool> given(ends.size(), false);
  given.front() = true;
  const std::size_t left = ends.size() - 1;
  replies_.emplace(std::move(token),
                   Kept{page, std::move(text), std::move(ends), std::move(given), left});
  return head;
}

std::optional<ReplyParts::Taken> ReplyParts::take(std::uint64_t page, std::string_view token,
                                                  std::size_t index) {
  const auto found = replies_.find(token);
  if (found == replies_.end() || found->second.page != page) return std::nullopt;
  Kept& reply = found->second;
  if (index >= reply.ends.size() || reply.given[index]) return std::nullopt;
  reply.given[index] = true;
  const std::size_t start = reply.ends[index - 1];
  Taken taken{std::string(reply.text.view().substr(start, reply.ends[index] - start)),
              std::nullopt};
  if (--reply.left == 0) {
    taken.finished = std::move(reply.text);
    replies_.erase(found);
  }
  return taken;
}

}  // namespace vorlik::shell
