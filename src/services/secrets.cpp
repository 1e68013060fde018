/*
 * Seals and opens texts with AES-256-GCM under a 32-byte key kept as hex in "secret.key" beside
 * the database. Both directions first ask for the key, which is read or created on first use and
 * then cached per path. A sealed text has the form v1:nonce:tag:ciphertext, its last three parts
 * in base64, and decryption takes that form apart again. Failures come back as 500 errors.
 */
#include "services/secrets.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/private_folders.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/secrets_encoding.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

// GCM's usual 96-bit nonce and its full 128-bit tag; stored payloads depend on both sizes.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint64_t kGcmPlaintextLimit = std::uint64_t{1} << 36;

// Keys by key-file path. Entries are not removed, so a key file replaced on disk is noticed only
// after a restart.
struct KeyCache {
  std::mutex lock;
  std::map<fs::path, SecretKey> keys;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

// Builds its own string, whereas strerror may hand out a buffer shared between threads.
std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Missing folders are made private: the key file is the only thing between a copied database
// and its secrets.
Result<void> create_key_folder(const fs::path& folder) {
  if (const auto error = create_private_folders(folder))
    return fail(500, fmt::format("Cannot create data dir: {}", error.message()));
  return {};
}

// The random bytes are drawn first, so a failure there leaves no folder or file behind.
Result<SecretKey> create_key_file(const fs::path& key_path) {
  SecretKey key{};
  if (!random_bytes(key.data(), key.size()))
    return fail(500, "Cannot write secret key: no secure random bytes available");
  TRY(create_key_folder(key_path.parent_path()));
  // O_EXCL makes this fail if the file has appeared meanwhile: overwriting it would lose the key
  // that other values may already be sealed with. Mode 0600 limits access to the owner, and
  // O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd =
      ::open(key_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(500, fmt::format("Cannot write secret key: {}", errno_text(errno)));
  const std::string hex = hex_encode(key.data(), key.size());
  std::size_t written = 0;
  int write_error = 0;
  // write may take only part of the text, so each round goes on from the count reached; an
  // interrupted call is repeated.
  while (written < hex.size()) {
    const ssize_t n = ::write(fd, hex.data() + written, hex.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because the calls that follow may overwrite errno.
      write_error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // A key file cut short by a crash would lock every sealed value away for good.
  if (write_error == 0 && ::fsync(fd) != 0) write_error = errno;
  // Closes in either case, but a close error counts only when nothing failed before, so the first
  // cause is the one reported.
  if (::close(fd) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    // A partial file would fail every later start; removing it lets the next use try again.
    ::unlink(key_path.c_str());
    return fail(500, fmt::format("Cannot write secret key: {}", errno_text(write_error)));
  }
  return key;
}

Result<SecretKey> read_key_file(const fs::path& key_path) {
  const int fd = ::open(key_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(500, fmt::format("Cannot read secret key: {}", errno_text(errno)));
  // Far more than any valid key file (64 characters and some white space).
  constexpr std::size_t kReadLimit = 1 << 20;
  std::string text;
  char buffer[4096];
  int read_error = 0;
  // Ends at the end of the file, on an error, or at most one buffer past the limit, so a huge file
  // cannot fill memory.
  while (text.size() <= kReadLimit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (read_error != 0)
    return fail(500, fmt::format("Cannot read secret key: {}", errno_text(read_error)));
  if (!is_valid_utf8(text))
    return fail(500, "Cannot read secret key: stream did not contain valid UTF-8");
  // Trimming accepts a key file that ends in a newline.
  const auto bytes = hex_decode(trim(text));
  if (!bytes) return fail(500, fmt::format("Invalid secret key at {}", key_path.string()));
  // 64 hex digits make the 32 bytes; another even count decodes well but is refused here.
  if (bytes->size() != SecretKey{}.size())
    return fail(500,
                fmt::format("Invalid secret key at {} (expected 32 bytes)", key_path.string()));
  SecretKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Keeps empty parts: "v1::a" gives "v1", "" and "a", so the caller can tell a missing part from an
// empty one. After the last colon, find gives npos and substr cuts the oversized length at the end
// of the text. The parts point into the argument, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return parts;
}

// Frees the context on each return path. Allocation may give null, so users test ctx first.
struct CipherContext {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free};
};

}  // namespace

// RAND_bytes answers 1 only on success. The size must fit an int; the callers here ask for 12 and
// for 32 bytes.
bool random_bytes(std::uint8_t* out, std::size_t size) {
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

// "/data/vorlik.db" gives "/data/secret.key", so databases in one folder share a key. A path
// ending in "/" names no file and is refused.
Result<fs::path> secret_key_path(const fs::path& db_path) {
  if (!db_path.has_filename())
    return fail(500, fmt::format("Cannot locate secret key: database path {} names no file",
                                 db_path.string()));
  return db_path.parent_path() / "secret.key";
}

// The cache lock is held across the file work, so two threads on first use cannot both create a
// key: the second finds the first one's in the cache.
Result<SecretKey> load_secret_key(const fs::path& db_path) {
  const fs::path key_path = TRY(secret_key_path(db_path));
  auto& cache = key_cache();
  std::lock_guard guard(cache.lock);
  if (const auto found = cache.keys.find(key_path); found != cache.keys.end()) return found->second;
  struct stat info {};
  // Any failure of stat leads to creation, whose own error then tells what is wrong.
  SecretKey key = ::stat(key_path.c_str(), &info) != 0 ? TRY(create_key_file(key_path))
                                                       : TRY(read_key_file(key_path));
  // Reached only with a good key, so a failed load is tried afresh on the next call.
  cache.keys.emplace(key_path, key);
  return key;
}

// Answers a message only for a key file that is there but cannot be used. The lstat test comes
// first because loading would create a missing file. It also sees a dangling link, for which stat
// then fails and the exclusive creation reports the error.
std::optional<std::string> unusable_secret_key(const fs::path& db_path) {
  const auto key_path = secret_key_path(db_path);
  if (!key_path) return key_path.error().message;
  struct stat info {};
  if (::lstat(key_path->c_str(), &info) != 0) return std::nullopt;
  auto key = load_secret_key(db_path);
  if (!key) return key.error().message;
  return std::nullopt;
}

Result<std::string> encrypt_secret(const fs::path& db_path, std::string_view plaintext) {
  const SecretKey key = TRY(load_secret_key(db_path));
  if (plaintext.size() > kGcmPlaintextLimit) return fail(500, "Encryption failed");
  // Drawn anew for each call: GCM loses its protection when a nonce repeats under one key. Sealing
  // the same text twice therefore gives different payloads.
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (!random_bytes(nonce.data(), nonce.size())) return fail(500, "Encryption failed");

  CipherContext cipher;
  std::vector<std::uint8_t> ciphertext(plaintext.size());
  std::array<std::uint8_t, kTagSize> tag{};
  int length = 0;
  // The cipher is chosen first, then the nonce length, then key and nonce, because the length must
  // be known before the nonce is read. The chain stops at the first failure.
  bool ok =
      cipher.ctx &&
      EVP_EncryptInit_ex(cipher.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(cipher.ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1;
  // EVP takes int lengths: feed the text in slices so long values stay within range.
  std::size_t done = 0;
  // 1 GiB, which fits an int. A text of 2.5 GiB goes through as 1, 1 and 0.5; GCM output is as
  // long as its input, so one offset serves both buffers.
  constexpr std::size_t kSlice = 1 << 30;
  while (ok && done < plaintext.size()) {
    const std::size_t slice = std::min(kSlice, plaintext.size() - done);
    ok = EVP_EncryptUpdate(cipher.ctx.get(), ciphertext.data() + done, &length,
                           reinterpret_cast<const unsigned char*>(plaintext.data()) + done,
                           static_cast<int>(slice)) == 1;
    done += slice;
  }
  // Finalising adds no bytes in GCM but completes the tag, which can be fetched only afterwards.
  ok = ok && EVP_EncryptFinal_ex(cipher.ctx.get(), ciphertext.data() + done, &length) == 1 &&
       EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
  if (!ok) return fail(500, "Encryption failed");

  return fmt::format("v1:{}:{}:{}", base64_encode(nonce.data(), nonce.size()),
                     base64_encode(tag.data(), tag.size()),
                     base64_encode(ciphertext.data(), ciphertext.size()));
}

Result<std::string> decrypt_secret(const fs::path& db_path, std::string_view payload) {
  const auto parts = split_colons(payload);
  // The form is checked before the key is loaded, so a malformed payload never touches the key
  // file.
  if (parts.size() != 4 || parts[0] != "v1" || parts[1].empty() || parts[2].empty() ||
      parts[3].empty())
    return fail(500, "Unrecognized secret payload");
  const SecretKey key = TRY(load_secret_key(db_path));
  const auto nonce = base64_decode(parts[1]);
  const auto tag = base64_decode(parts[2]);
  const auto ciphertext = base64_decode(parts[3]);
  // The cipher reads exactly 12 nonce bytes, so another length must not reach it.
  if (!nonce || !tag || !ciphertext || nonce->size() != kNonceSize)
    return fail(500, "Unrecognized secret payload");

  // Only the joined ciphertext and tag matter: the last 16 bytes are the tag.
  std::vector<std::uint8_t> sealed = *ciphertext;
  sealed.insert(sealed.end(), tag->begin(), tag->end());
  // The first test keeps the subtraction from wrapping below zero; the second keeps the length
  // within the int EVP takes. A joined size of 36, for example, leaves a body of 20.
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > static_cast<std::size_t>(INT32_MAX))
    return fail(500, "Failed to decrypt secret");
  const std::size_t body_size = sealed.size() - kTagSize;

  CipherContext cipher;
  std::string plaintext(body_size, '\0');
  int length = 0;
  // The expected tag has to be set before the final call, which succeeds only if it matches; until
  // then the decrypted text is unverified.
  const bool ok =
      cipher.ctx &&
      EVP_DecryptInit_ex(cipher.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(cipher.ctx.get(), nullptr, nullptr, key.data(), nonce->data()) == 1 &&
      EVP_DecryptUpdate(cipher.ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()),
                        &length, sealed.data(), static_cast<int>(body_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                          sealed.data() + body_size) == 1 &&
      EVP_DecryptFinal_ex(cipher.ctx.get(),
                          reinterpret_cast<unsigned char*>(plaintext.data()) + length,
                          &length) == 1;
  // A wrong key, altered data and text that is not UTF-8 get the same answer, and the decrypted
  // text is dropped.
  if (!ok || !is_valid_utf8(plaintext)) return fail(500, "Failed to decrypt secret");
  return plaintext;
}

}  // namespace vorlik::services
