#include "core/ids.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

namespace vorlik {

namespace {

// A run's recorded changes take an id per file by the thousand, and asking the secure source for
// sixteen bytes at a time cost more than writing the row: each thread takes a block at once and
// hands it out. A forked child takes a block of its own, so that parent and child never hand out
// the same bytes.
std::atomic<unsigned> forks_seen{0};

struct RandomBlock {
  std::array<unsigned char, 1024> bytes{};
  std::size_t used = bytes.size();
  unsigned forks = 0;
};

bool refill(RandomBlock& block) {
  static const bool watching_forks = [] {
    return pthread_atfork(nullptr, nullptr,
                          [] { forks_seen.fetch_add(1, std::memory_order_relaxed); }) == 0;
  }();
  if (!watching_forks) return false;
  if (RAND_bytes(block.bytes.data(), static_cast<int>(block.bytes.size())) != 1) return false;
  block.used = 0;
  block.forks = forks_seen.load(std::memory_order_relaxed);
  return true;
}

void fill_random(std::array<unsigned char, 16>& bytes) {
  thread_local RandomBlock block;
  const bool ready = block.used + bytes.size() <= block.bytes.size() &&
                     block.forks == forks_seen.load(std::memory_order_relaxed);
  if (ready || refill(block)) {
    std::memcpy(bytes.data(), block.bytes.data() + block.used, bytes.size());
    block.used += bytes.size();
    return;
  }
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
