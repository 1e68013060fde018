#pragma once

#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/process_runner.hpp"
#include "services/updates/update_install.hpp"

namespace vorlik::services::testing {

namespace fs = std::filesystem;

// A signer of this test's own: an Ed25519 pair made afresh.
class TestSigner {
 public:
  TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

  std::string public_key() const {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw;
  }

  // The detached signature file of `bytes`, as the release process makes it.
  std::string signature_file(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return public_key() + signature;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A bundle whose executable answers the version probe with `version` (or fails it).
inline void make_bundle(const fs::path& bundle, const std::string& version, bool answers = true) {
  write_file(bundle_executable(bundle),
             answers ? "#!/bin/sh\necho \"vorlik " + version + "\"\n" : "#!/bin/sh\nexit 3\n",
             true);
  write_file(bundle / "Contents" / "roles" / "README", "roles of " + version + "\n");
}

// Every entry beneath `folder` with its contents (links as their targets), to tell whether
// anything changed.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = read_file(entry.path());
    } else {
      entries[name] = "folder";
    }
  }
  return entries;
}

// Runs the real tar in `folder` with `arguments`.
inline void run_tar(const fs::path& folder, std::vector<std::string> arguments) {
  const Environment environment{{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
  auto ran =
      run_process(environment, folder, std::nullopt, "/usr/bin/tar", arguments, 60'000, 1 << 20);
  if (!ran) throw std::runtime_error("tar failed: " + ran.error().stderr_text);
}

}  // namespace vorlik::services::testing
