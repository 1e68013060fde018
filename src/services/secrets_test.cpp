/*
 * Seals and opens secrets with real key files: making the key on first use, sharing it between
 * threads, checking its content, and refusing malformed, altered or foreign payloads. Tests that
 * touch a key file work in scratch folders of their own, because a loaded key stays cached for the
 * life of the process.
 */
#include "services/secrets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using vorlik::testing::ScratchDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Keeps only the permission bits, without the file type, so the result compares directly with
// values such as 0600.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(Secrets, FirstSealCreatesPrivateKeyFileAndRoundTrips) {
  ScratchDir dir;
  const fs::path db = dir / "data" / "nested" / "vorlik.db";
  const auto first = encrypt_secret(db, "sk-live-ÄÖ");
  ASSERT_TRUE(first) << first.error();
  const fs::path key = dir / "data" / "nested" / "secret.key";
  // regex_match must cover the whole content, so a trailing newline in a newly made file would
  // fail here.
  EXPECT_TRUE(std::regex_match(read_file(key), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  // The lengths fix the sizes: 16 base64 characters hold a 12-byte nonce, and 24 with padding hold
  // the 16-byte tag.
  EXPECT_TRUE(std::regex_match(*first, std::regex("v1:[A-Za-z0-9+/=]{16}:[A-Za-z0-9+/=]{24}:.+")));

  const auto second = encrypt_secret(db, "sk-live-ÄÖ");
  ASSERT_TRUE(second);
  // Equal texts seal differently because each call draws a fresh nonce.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(decrypt_secret(db, *first).value(), "sk-live-ÄÖ");
  EXPECT_EQ(decrypt_secret(db, *second).value(), "sk-live-ÄÖ");

  // The key stays cached for the life of the process: losing the file changes nothing yet.
  fs::remove(key);
  EXPECT_EQ(decrypt_secret(db, *first).value(), "sk-live-ÄÖ");
  EXPECT_FALSE(fs::exists(key));
}

TEST(Secrets, ConcurrentFirstUsesShareOneKey) {
  ScratchDir dir;
  const fs::path db = dir / "vorlik.db";
  // All eight strings exist before the first thread starts, so each thread writes to its own
  // element and the vector never reallocates.
  std::vector<std::string> payloads(8);
  {
    // The jthreads join at the end of this block, before the payloads are read.
    std::vector<std::jthread> threads;
    for (auto& payload : payloads)
      threads.emplace_back([&] { payload = encrypt_secret(db, "k").value_or("failed"); });
  }
  // Had two threads used different keys, a payload sealed under the one not kept would give "?"
  // here.
  for (const auto& payload : payloads) EXPECT_EQ(decrypt_secret(db, payload).value_or("?"), "k");
}

TEST(Secrets, KeyFileContentIsChecked) {
  const std::string plain = "Invalid secret key at ";
  struct Case {
    std::string content;
    std::optional<std::string> error_suffix;  // none: accepted
  };
  // Surrounding white space and upper case are accepted. 62 digits make 31 bytes and an empty file
  // makes none, so both report the size; a 'g' or an odd number of digits is not hex at all and
  // gets no suffix.
  const Case cases[] = {
      {std::string(64, 'a') + "\n", std::nullopt},
      {"  " + std::string(64, 'B') + "\r\n", std::nullopt},
      {std::string(62, 'a'), " (expected 32 bytes)"},
      {"", " (expected 32 bytes)"},
      {std::string(63, 'a') + "g", ""},
      {std::string(63, 'a'), ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "secret.key", c.content);
    const auto key = load_secret_key(dir / "vorlik.db");
    const auto start_up_report = unusable_secret_key(dir / "vorlik.db");
    if (!c.error_suffix) {
      EXPECT_TRUE(key) << c.content;
      EXPECT_EQ(start_up_report, std::nullopt) << c.content;
      continue;
    }
    ASSERT_FALSE(key) << c.content;
    EXPECT_EQ(key.error(),
              (AppError{500, plain + (dir / "secret.key").string() + *c.error_suffix}));
    EXPECT_EQ(start_up_report, key.error().message);
    // A damaged key file is never replaced.
    EXPECT_EQ(read_file(dir / "secret.key"), c.content);
  }
}

TEST(Secrets, AMissingKeyFileIsNoProblemAndIsNotMadeByTheCheck) {
  ScratchDir dir;
  EXPECT_EQ(unusable_secret_key(dir / "vorlik.db"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "secret.key"));
}

TEST(Secrets, MalformedPayloadsAreRefusedBeforeTheKeyIsTouched) {
  ScratchDir dir;
  const fs::path db = dir / "vorlik.db";
  // In turn: one part too many, another version, an empty tag, no separators, and no text.
  for (const std::string payload :
       {"v1:a:b:c:d", "v2:AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA==:AAAA",
        "v1:AAAAAAAAAAAAAAAA::AAAA", "plain text", ""}) {
    EXPECT_EQ(decrypt_secret(db, payload).error(), (AppError{500, "Unrecognized secret payload"}))
        << payload;
  }
  // Loading the key would have made the file, so its absence shows that the payload was checked
  // first.
  EXPECT_FALSE(fs::exists(dir / "secret.key"));
}

TEST(Secrets, DamagedOrForeignCiphertextFailsToOpen) {
  ScratchDir dir;
  const fs::path db = dir / "vorlik.db";
  const std::string payload = encrypt_secret(db, "a secret api key value").value();
  const auto last_colon = payload.rfind(':');

  std::string tampered = payload;
  char& c = tampered[last_colon + 1];
  // The new character is also valid base64, so decoding succeeds and the failure comes from GCM's
  // tag check.
  c = c == 'A' ? 'B' : 'A';
  EXPECT_EQ(decrypt_secret(db, tampered).error(), (AppError{500, "Failed to decrypt secret"}));

  // Undecodable base64 and a nonce of the wrong size cannot be opened either.
  std::string bad_base64 = payload;
  bad_base64[last_colon + 1] = '*';
  EXPECT_EQ(decrypt_secret(db, bad_base64).error().message, "Unrecognized secret payload");
  // The search starts behind the colon of "v1:" and finds the one after the nonce; "AAAA" then
  // stands in as a nonce of three bytes.
  EXPECT_EQ(decrypt_secret(db, "v1:AAAA" + payload.substr(payload.find(':', 3))).error().message,
            "Unrecognized secret payload");

  // The second folder gets a key of its own, so a well-formed payload still fails to open.
  ScratchDir other;
  EXPECT_EQ(decrypt_secret(other / "vorlik.db", payload).error().message,
            "Failed to decrypt secret");
}

TEST(Secrets, DatabasePathWithoutFileIsAnErrorNotACrash) {
  EXPECT_FALSE(encrypt_secret("/", "x"));
  EXPECT_FALSE(decrypt_secret("", "v1:a:b:c"));
}

}  // namespace
}  // namespace vorlik::services
