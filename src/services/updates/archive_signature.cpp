/*
 * Checks a detached signature over an archive file against the one public key the caller accepts.
 * The signature text is split into the signer's key and the signature proper, and both sizes and
 * the key are compared before the archive is opened. One descriptor then serves the file type
 * check, the size and the mapping, so all three speak of the same file.
 */
#include "services/updates/archive_signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/unique_fd.hpp"

namespace vorlik::services {

namespace {

constexpr std::size_t kPublicKeySize = 32;

// Ed25519 signs the message whole, so the archive is mapped rather than read into memory.
bool verifies(int fd, std::size_t size, std::string_view signature, std::string_view public_key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!key || !context) return false;
  void* bytes = nullptr;
  // mmap refuses a length of zero, so an empty archive keeps the null pointer and is verified as
  // an empty message.
  if (size > 0) {
    bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return false;
  }
  // Ed25519 brings its own hash, so the digest argument stays null. Only a return of exactly 1 is
  // success; OpenSSL reports failures with other values, some of them non-zero.
  const bool valid =
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), static_cast<const unsigned char*>(bytes), size) == 1;
  if (bytes != nullptr) ::munmap(bytes, size);
  return valid;
}

}  // namespace

SignatureVerdict check_archive_signature(const std::filesystem::path& archive,
                                         std::string_view signature, std::string_view public_key) {
  if (signature.size() != kSignatureFileSize || public_key.size() != kPublicKeySize) {
    return SignatureVerdict::rejected;
  }
  if (signature.substr(0, kPublicKeySize) != public_key) return SignatureVerdict::other_key;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return SignatureVerdict::rejected;
  }
  return verifies(fd.get(), static_cast<std::size_t>(info.st_size),
                  signature.substr(kPublicKeySize), public_key)
             ? SignatureVerdict::valid
             : SignatureVerdict::rejected;
}

}  // namespace vorlik::services
