/*
 * Resolves HEAD to a hash, finds that commit's bytes and cuts the committer's date out of them.
 * `read_head_commit_date` drives the steps: the packed-refs text is read once and serves both the
 * branch lookup and the check for replacements, then the loose store is tried before the packs.
 * Helpers return nothing for input they don't recognise, and apart from a loose miss, which leads
 * on to the packs, that ends the search.
 */
#include "services/git/head_commit_date.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/unique_fd.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

// A SHA-1 in binary form; as text it takes twice as many characters, 40.
constexpr std::size_t kHashSize = 20;
constexpr std::size_t kSmallFileCap = 4096;
constexpr std::size_t kPackedRefsCap = 16 * 1024 * 1024;
// A commit's headers come first and are short; its message is never needed.
constexpr std::size_t kCompressedReadCap = 64 * 1024;
// Output needs its own bound, because a small deflated input can expand about a thousandfold.
constexpr std::size_t kInflatedCap = 256 * 1024;
constexpr std::size_t kPacksLooked = 256;

using Hash = std::array<unsigned char, kHashSize>;

UniqueFd open_for_reading(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor from leaking into a program that another thread starts
  // meanwhile.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// Up to `cap` bytes at `offset`; fewer at the file's end.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::size_t cap) {
  std::string bytes(cap, '\0');
  std::size_t filled = 0;
  // `pread` may return less than asked, so the loop goes on until `cap` is reached or the file
  // ends. The offset is passed each time, so the descriptor's own position plays no part.
  while (filled < cap) {
    const ssize_t got =
        ::pread(fd, bytes.data() + filled, cap - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

// The whole file when it holds at most `cap` bytes.
std::optional<std::string> read_whole(const fs::path& path, std::size_t cap) {
  const UniqueFd fd = open_for_reading(path);
  if (!fd) return std::nullopt;
  // One byte more than allowed is asked for, which tells a file of exactly `cap` bytes from a
  // longer one: with a cap of 4096, getting 4097 bytes means refusal.
  auto bytes = read_at(fd.get(), 0, cap + 1);
  if (!bytes || bytes->size() > cap) return std::nullopt;
  return bytes;
}

std::optional<Hash> parse_hash(std::string_view hex) {
  // Refuses short hashes and the 64 digits of a SHA-256 repository alike.
  if (hex.size() != 2 * kHashSize) return std::nullopt;
  Hash hash{};
  for (std::size_t i = 0; i < kHashSize; ++i) {
    const auto [end, error] =
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, hash[i], 16);
    // `from_chars` stops quietly at the first character that is not a digit, so "1g" would pass as
    // 1 without the check on `end`.
    if (error != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
  }
  return hash;
}

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A branch name as HEAD may name it: under refs/, with no step out of the repository.
bool plain_ref_name(std::string_view name) {
  return name.starts_with("refs/") && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && !name.ends_with('/');
}

// The packed-refs file's text, empty when there is none; nothing when it cannot be read whole.
std::optional<std::string> read_packed_refs(const fs::path& git_dir) {
  std::error_code error;
  // `exists` reports a plainly missing file without setting `error`. Where it does set one, the
  // code goes on to `read_whole`, so an unclear answer isn't taken for "no packed refs".
  if (!fs::exists(git_dir / "packed-refs", error) && !error) return std::string();
  return read_whole(git_dir / "packed-refs", kPackedRefsCap);
}

std::optional<Hash> packed_ref(std::string_view packed_refs, std::string_view name) {
  std::string_view rest = packed_refs;
  while (!rest.empty()) {
    // `find` gives npos on a last line with no newline; `min` turns that into the rest of the
    // text.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = without_line_end(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // The length is compared first, which keeps the later indexing in range and demands the whole
    // name. For "refs/heads/main" a line must have 40 + 1 + 15 = 56 characters, so
    // "refs/heads/main2" doesn't match.
    if (line.size() == 2 * kHashSize + 1 + name.size() && line.substr(2 * kHashSize + 1) == name &&
        line[2 * kHashSize] == ' ') {
      return parse_hash(line.substr(0, 2 * kHashSize));
    }
  }
  return std::nullopt;
}

// Replacement refs make git show another commit in a commit's place; their repositories are
// left to git.
bool has_replacements(const fs::path& git_dir, std::string_view packed_refs) {
  std::error_code error;
  // A missing folder sets `error` and so counts as having no loose replacements. The call has to
  // stand left of `!error`, which reads what it set.
  if (!fs::is_empty(git_dir / "refs" / "replace", error) && !error) return true;
  return packed_refs.find(" refs/replace/") != std::string_view::npos;
}

std::optional<Hash> head_commit(const fs::path& git_dir, std::string_view packed_refs) {
  const auto head = read_whole(git_dir / "HEAD", kSmallFileCap);
  if (!head) return std::nullopt;
  const std::string_view text = without_line_end(*head);
  // A detached HEAD holds the hash itself instead of a branch name.
  if (!text.starts_with("ref: ")) return parse_hash(text);
  const std::string_view name = text.substr(5);
  if (!plain_ref_name(name)) return std::nullopt;
  // The loose file wins over packed-refs, which can still hold the branch's older value after it
  // has moved. On a branch with no commit yet, both lookups miss and the result is nothing.
  if (const auto loose = read_whole(git_dir / std::string(name), kSmallFileCap)) {
    return parse_hash(without_line_end(*loose));  // a symbolic ref is left to git
  }
  return packed_ref(packed_refs, name);
}

// The start of a zlib stream's output: as much as `kInflatedCap` holds.
std::optional<std::string> inflate_start(std::string_view compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out(kInflatedCap, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_SYNC_FLUSH);
  inflateEnd(&stream);
  // Input cut at the read cap, or output that fills the buffer, ends in Z_OK or Z_BUF_ERROR. Both
  // leave a good prefix, so only other statuses are failures; `total_out` then tells how much of
  // the buffer is real.
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

// The committer's date from a commit's headers, which end at the first empty line.
std::optional<std::string> committer_date(std::string_view commit) {
  const std::size_t headers_end = commit.find("\n\n");
  // With no empty line in sight the headers may have been cut short, and a half-read date must not
  // be returned.
  if (headers_end == std::string_view::npos) return std::nullopt;
  // Keeps the first of the two newlines, so every header line ends in one and the `find` below
  // cannot miss.
  std::string_view headers = commit.substr(0, headers_end + 1);
  while (!headers.empty()) {
    const std::size_t end = headers.find('\n');
    const std::string_view line = headers.substr(0, end);
    headers.remove_prefix(end + 1);
    // Continuation lines of a long header, such as a signature, begin with a space and so can't be
    // taken for this one.
    if (!line.starts_with("committer ")) continue;
    // Searching from the right finds the end of the mail address even if the name holds "> " too.
    const std::size_t mail_end = line.rfind("> ");
    if (mail_end == std::string_view::npos) return std::nullopt;
    return iso_date_from_git_date(line.substr(mail_end + 2));
  }
  return std::nullopt;
}

std::string hex_of(const Hash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : hash) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// A loose object: "commit <size>\0" and the commit, deflated.
std::optional<std::string> loose_commit(const fs::path& git_dir, const Hash& hash) {
  const std::string hex = hex_of(hash);
  // The first two hex digits name the folder and the other 38 the file.
  const UniqueFd fd = open_for_reading(git_dir / "objects" / hex.substr(0, 2) / hex.substr(2));
  if (!fd) return std::nullopt;
  const auto compressed = read_at(fd.get(), 0, kCompressedReadCap);
  if (!compressed) return std::nullopt;
  const auto object = inflate_start(*compressed);
  if (!object || !object->starts_with("commit ")) return std::nullopt;
  // The size before the zero byte is not compared with the body, since `inflate_start` may have
  // cut the object.
  const std::size_t body = object->find('\0');
  if (body == std::string::npos) return std::nullopt;
  return object->substr(body + 1);
}

// Callers make sure that four bytes exist at `at`. The cast to unsigned char matters: a byte such
// as 0xff would otherwise be sign-extended where char is signed and overwrite the higher bits.
std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The object's offset in the pack a version-2 index describes.
std::optional<std::uint64_t> offset_in_pack(int idx, const Hash& hash) {
  constexpr std::size_t kFanout = 8;
  constexpr std::size_t kNames = kFanout + 256 * 4;
  const auto head = read_at(idx, 0, kNames);
  if (!head || head->size() != kNames || head->compare(0, 4, "\377tOc") != 0 ||
      big_endian_32(*head, 4) != 2) {
    return std::nullopt;
  }
  const std::uint64_t count = big_endian_32(*head, kFanout + 255 * 4);
  // Fan-out entry b counts the names whose first byte is at most b. A hash starting with 0x05
  // therefore lies between the counts in entries 4 and 5, and one starting with 0x00 has no entry
  // before it, so its range starts at 0.
  std::uint64_t low = hash[0] == 0 ? 0 : big_endian_32(*head, kFanout + (hash[0] - 1) * 4);
  std::uint64_t high = big_endian_32(*head, kFanout + hash[0] * 4);
  // A damaged table could otherwise send the search outside the list of names.
  if (low > high || high > count) return std::nullopt;
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    const auto name = read_at(idx, kNames + middle * kHashSize, kHashSize);
    if (!name || name->size() != kHashSize) return std::nullopt;
    // `memcmp` compares bytes as unsigned, which is the order the names are sorted in.
    const int order = std::memcmp(name->data(), hash.data(), kHashSize);
    if (order == 0) {
      // Skips all names and a 4-byte checksum for each. With 10 objects the offsets begin at 1032
      // + 10 * 24 = 1272.
      const std::uint64_t offsets = kNames + count * (kHashSize + 4);
      const auto small = read_at(idx, offsets + middle * 4, 4);
      if (!small || small->size() != 4) return std::nullopt;
      const std::uint32_t offset = big_endian_32(*small, 0);
      // A clear top bit means the value is the offset itself. Otherwise the low 31 bits index a
      // table of 8-byte offsets after the small ones: 0x80000002 picks its third entry, 16 bytes
      // in.
      if ((offset & 0x80000000u) == 0) return offset;
      const auto large = read_at(idx, offsets + count * 4 + (offset & 0x7fffffffu) * 8ull, 8);
      if (!large || large->size() != 8) return std::nullopt;
      return (std::uint64_t{big_endian_32(*large, 0)} << 32) | big_endian_32(*large, 4);
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

// A commit stored whole in a pack: a type-and-size header, then the deflated commit. A commit
// stored as a delta of another object is not rebuilt here.
std::optional<std::string> packed_commit_at(const fs::path& pack, std::uint64_t offset) {
  constexpr unsigned kCommitType = 1;
  const UniqueFd fd = open_for_reading(pack);
  if (!fd) return std::nullopt;
  const auto signature = read_at(fd.get(), 0, 4);
  if (!signature || *signature != "PACK") return std::nullopt;
  const auto entry = read_at(fd.get(), offset, kCompressedReadCap);
  if (!entry || entry->empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>((*entry)[0]);
  // Bits 4 to 6 of the first byte hold the type; deltas have other types and end here.
  if (((first >> 4) & 7) != kCommitType) return std::nullopt;
  std::size_t header = 1;
  // A set top bit means another size byte follows. The size isn't needed, only where it ends: for
  // 0x95 0x0a the type is 1, the loop reads one more byte, and `header` stops at 2, where the
  // deflated data starts.
  for (auto byte = first; (byte & 0x80) != 0; ++header) {
    if (header >= entry->size() || header > 10) return std::nullopt;
    byte = static_cast<unsigned char>((*entry)[header]);
  }
  return inflate_start(std::string_view(*entry).substr(header));
}

std::optional<std::string> packed_commit(const fs::path& git_dir, const Hash& hash) {
  const fs::path folder = git_dir / "objects" / "pack";
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr) return std::nullopt;
  std::vector<std::string> indexes;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    // Names past the limit are passed over, so a commit in a pack not listed here is not found.
    if (name.ends_with(".idx") && indexes.size() < kPacksLooked) indexes.emplace_back(name);
  }
  ::closedir(stream);
  for (const std::string& index : indexes) {
    const UniqueFd idx = open_for_reading(folder / index);
    if (!idx) continue;
    const auto offset = offset_in_pack(idx.get(), hash);
    // Only an index without the hash leads to the next pack. The first one that has it settles the
    // answer, even if its entry turns out to be a delta.
    if (!offset) continue;
    return packed_commit_at(folder / (index.substr(0, index.size() - 4) + ".pack"), *offset);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> iso_date_from_git_date(std::string_view epoch_and_offset) {
  const std::size_t space = epoch_and_offset.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view epoch_text = epoch_and_offset.substr(0, space);
  const std::string_view offset_text = without_line_end(epoch_and_offset.substr(space + 1));
  std::int64_t epoch = 0;
  const auto [epoch_end, epoch_error] =
      std::from_chars(epoch_text.data(), epoch_text.data() + epoch_text.size(), epoch);
  // The number must use up its whole text, so "12x" is refused and not read as 12.
  if (epoch_error != std::errc() || epoch_end != epoch_text.data() + epoch_text.size()) {
    return std::nullopt;
  }
  if (offset_text.size() != 5 || (offset_text[0] != '+' && offset_text[0] != '-')) {
    return std::nullopt;
  }
  int hours = 0;
  int minutes = 0;
  // Each pair must be consumed to its end, which refuses an offset such as "+1x00".
  if (std::from_chars(offset_text.data() + 1, offset_text.data() + 3, hours).ptr !=
          offset_text.data() + 3 ||
      std::from_chars(offset_text.data() + 3, offset_text.data() + 5, minutes).ptr !=
          offset_text.data() + 5 ||
      minutes >= 60) {
    return std::nullopt;
  }
  const int sign = offset_text[0] == '-' ? -1 : 1;
  using namespace std::chrono;
  // Moves the instant to the committer's wall clock, so the calendar fields below come out in
  // local time. For "1765858832 +0530" this adds 19800 seconds and turns 04:20:32 into 09:50:32.
  const sys_seconds local{seconds{epoch + sign * (hours * 3600 + minutes * 60)}};
  // `floor` rounds down before 1970 too: second -1 falls on the day before, at 23:59:59, where
  // truncation would give a negative time.
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss time{local - day};
  // The format has room for four year digits only.
  if (!date.ok() || int(date.year()) < 0 || int(date.year()) > 9999) return std::nullopt;
  std::array<char, 32> text{};
  const int length = std::snprintf(
      text.data(), text.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ld%c%02d:%02d", int(date.year()),
      unsigned(date.month()), unsigned(date.day()), static_cast<long>(time.hours().count()),
      static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()),
      offset_text[0], hours, minutes);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> read_head_commit_date(const fs::path& git_dir) {
  const auto packed_refs = read_packed_refs(git_dir);
  if (!packed_refs) return std::nullopt;
  const auto hash = head_commit(git_dir, *packed_refs);
  // Checked before any object is read, since a replaced commit's own date would differ from the
  // one git shows.
  if (!hash || has_replacements(git_dir, *packed_refs)) return std::nullopt;
  auto commit = loose_commit(git_dir, *hash);
  // Any loose failure leads here, most often because the object has been packed.
  if (!commit) commit = packed_commit(git_dir, *hash);
  if (!commit) return std::nullopt;
  return committer_date(*commit);
}

}  // namespace vorlik::services
