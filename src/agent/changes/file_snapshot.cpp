#include "agent/changes/file_snapshot.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

constexpr std::size_t kReadChunk = 65536;

// "<missing>:<binary>:" ahead of the content, so a missing file, a binary file and an empty file
// never share a fingerprint.
std::string fingerprint_prefix(bool missing, bool binary) {
  return std::string(missing ? "1" : "0") + ":" + (binary ? "1" : "0") + ":";
}

std::string hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

// Hashing starts once the kept bytes are complete, because the prefix needs the binary flag they
// decide; from then on the content is hashed as it arrives.
struct SnapshotBuilder::Digest {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool started = false;
  ~Digest() { EVP_MD_CTX_free(context); }

  void start(std::string_view prefix, std::string_view kept) {
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    update(prefix);
    update(kept);
    started = true;
  }
  void update(std::string_view bytes) { EVP_DigestUpdate(context, bytes.data(), bytes.size()); }
  std::string finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    return hex(digest, length);
  }
};

SnapshotBuilder::SnapshotBuilder() : digest_(std::make_unique<Digest>()) {}
SnapshotBuilder::SnapshotBuilder(SnapshotBuilder&&) noexcept = default;
SnapshotBuilder& SnapshotBuilder::operator=(SnapshotBuilder&&) noexcept = default;
SnapshotBuilder::~SnapshotBuilder() = default;

void SnapshotBuilder::add(std::string_view bytes) {
  length_ += bytes.size();
  if (kept_.size() < kSnapshotTextBytes) {
    const std::size_t room = kSnapshotTextBytes - kept_.size();
    kept_.append(bytes.substr(0, room));
    bytes.remove_prefix(std::min(room, bytes.size()));
  }
  if (bytes.empty()) return;
  if (!digest_->started) {
    digest_->start(fingerprint_prefix(false, kept_.find('\0') != std::string::npos), kept_);
  }
  digest_->update(bytes);
}

FileSnapshot SnapshotBuilder::finish(std::optional<FileIdentity> identity) && {
  FileSnapshot snapshot;
  snapshot.binary = kept_.find('\0') != std::string::npos;
  snapshot.truncated =
      length_ > kSnapshotTextBytes || (identity && identity->size > kSnapshotTextBytes);
  if (!digest_->started) digest_->start(fingerprint_prefix(false, snapshot.binary), kept_);
  if (identity) {
    // Behind a NUL byte, apart from the bytes that were read.
    digest_->update(std::string_view("\0", 1));
    digest_->update(fmt::format("{}:{}", identity->size, identity->modified_ns));
  }
  snapshot.fingerprint = digest_->finish();
  snapshot.text = snapshot.binary ? std::string() : decode_utf8_lossy(kept_);
  return snapshot;
}

FileSnapshot missing_snapshot() {
  static const std::string fingerprint = [] {
    const std::string prefix = fingerprint_prefix(true, false);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(prefix.data(), prefix.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
  }();
  return FileSnapshot{.fingerprint = fingerprint, .missing = true};
}

FileSnapshot snapshot_from_bytes(std::string_view bytes) {
  SnapshotBuilder builder;
  builder.add(bytes);
  return std::move(builder).finish();
}

std::optional<ConfinedDir> open_project_folder(const std::filesystem::path& root) {
  auto folder = open_root(root, LinkPolicy::stay_inside);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

FileSnapshot capture_file_snapshot(const std::filesystem::path& root, std::string_view relative) {
  return capture_file_snapshot(open_project_folder(root), relative);
}

FileSnapshot capture_file_snapshot(const std::optional<ConfinedDir>& folder,
                                   std::string_view relative) {
  if (!folder) return missing_snapshot();
  auto file = open_file_beneath(*folder, relative);
  if (!file) return missing_snapshot();
  const int fd = file->fd.get();
  struct stat& info = file->info;
  const bool whole = static_cast<std::uint64_t>(info.st_size) <= kWholeFingerprintBytes;
  // One byte more than the whole limit shows a file that grew while it was read.
  const std::uint64_t limit = (whole ? kWholeFingerprintBytes : kSnapshotTextBytes) + 1;
  SnapshotBuilder builder;
  // A small file needs a small buffer; one byte more than its size sees its end in one read.
  const std::size_t buffer_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(kReadChunk, static_cast<std::uint64_t>(info.st_size) + 1));
  std::string buffer(buffer_size, '\0');
  std::uint64_t read_so_far = 0;
  while (read_so_far < limit) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - read_so_far));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return missing_snapshot();
    }
    read_so_far += static_cast<std::uint64_t>(n);
    builder.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // A large file, or one that grew past the whole limit: its size and time stand in for the rest.
  if (whole && read_so_far <= kWholeFingerprintBytes) return std::move(builder).finish();
  if (::fstat(fd, &info) != 0) return missing_snapshot();
  return std::move(builder).finish(FileIdentity{
      .size = static_cast<std::uint64_t>(info.st_size),
      .modified_ns =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
}

}  // namespace vorlik::agent
