/*
 * Checks both base64 forms, hex and SHA-256 against fixed texts and round trips, including inputs
 * that must be refused.
 */
#include "services/secrets_encoding.hpp"

#include <gtest/gtest.h>

namespace vorlik::services {
namespace {

std::string text_of(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

TEST(SecretsEncoding, Base64StandardNeedsPadding) {
  const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\xfd"};
  for (const auto& s : samples) {
    const auto encoded = base64_encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    EXPECT_EQ(text_of(base64_decode(encoded)), s) << encoded;
  }
  EXPECT_EQ(base64_encode(reinterpret_cast<const std::uint8_t*>("fo"), 2), "Zm8=");
  // "Zm9=" has the right length and padding, but 9 stands for 61 and leaves a set bit unused.
  for (const char* bad : {"Zm8", "Zm8==", "Zm=8", "Z===", "Zm9v\n", "Zm-_", "Zm9=" /* bits */})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(SecretsEncoding, Base64UrlRefusesPaddingAndStandardAlphabet) {
  EXPECT_EQ(text_of(base64url_decode_unpadded("eyJhIjoxfQ")), R"({"a":1})");
  // The values 63, 62 and 60 make 18 bits: ff, ef and two spare zeros.
  EXPECT_EQ(text_of(base64url_decode_unpadded("_-8")), "\xff\xef");
  EXPECT_FALSE(base64url_decode_unpadded("eyJhIjoxfQ=="));
  EXPECT_FALSE(base64url_decode_unpadded("/+8"));
  EXPECT_FALSE(base64url_decode_unpadded("a"));
}

TEST(SecretsEncoding, HexEitherCaseAndSha256) {
  EXPECT_EQ(text_of(hex_decode("4a4B")), "JK");
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
  const auto digest = sha256_digest("abc");
  EXPECT_EQ(hex_encode(digest.data(), digest.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vorlik::services
