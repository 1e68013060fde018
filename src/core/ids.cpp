#include "core/ids.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <random>

namespace vorlik {

namespace {

void fill_random(std::array<unsigned char, 16>& bytes) {
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return;
  // The secure source is not expected to fail; falling back keeps the caller alive
  // and the id still unique in practice.
  std::random_device device;
  for (auto& b : bytes) b = static_cast<unsigned char>(device());
}

}  // namespace

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  fill_random(b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

std::string new_id(std::string_view prefix) {
  if (prefix.empty()) return new_uuid_v4();
  std::string out(prefix);
  out += '_';
  out += new_uuid_v4();
  return out;
}

}  // namespace vorlik
