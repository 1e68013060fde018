/*
 * Sorts a socket address into public, loopback or other by its leading bits, then lets the
 * caller's rule decide which kinds pass. Text addresses are parsed into a socket address and take
 * the same path. IPv6 forms that carry an IPv4 address are judged by that inner address, so one
 * IPv4 table serves both families. Whatever cannot be classified is refused unless the rule is
 * `any`.
 */
#include "core/peer_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vorlik {
namespace {

// `other` is whatever is neither public nor loopback; both limiting rules refuse it.
enum class Kind { public_unicast, loopback, other };

// `network` is in host byte order and its bits after the prefix must be zero, or no address could
// match it.
struct V4Range {
  std::uint32_t network;
  int prefix;
};

// Everything that is not a public unicast address: "this" network, private networks, shared
// (carrier-grade) space, loopback, link-local (cloud metadata), protocol assignments,
// documentation, benchmarking, multicast, reserved and broadcast.
constexpr std::array<V4Range, 14> kNotPublicV4{{
    {0x00000000, 8},
    {0x0A000000, 8},
    {0x64400000, 10},
    {0x7F000000, 8},
    {0xA9FE0000, 16},
    {0xAC100000, 12},
    {0xC0000000, 24},
    {0xC0000200, 24},
    {0xC0A80000, 16},
    {0xC6120000, 15},
    {0xC6336400, 24},
    {0xCB007100, 24},
    {0xE0000000, 4},
    {0xF0000000, 4},
}};

bool in_range(std::uint32_t address, V4Range range) {
  // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined. For a
  // prefix of 12 the mask is 0xFFF00000: 0xAC1FFFFF becomes 0xAC100000 and matches that network,
  // while 0xAC200001 becomes 0xAC200000 and does not.
  const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  return (address & mask) == range.network;
}

Kind classify_v4(std::uint32_t address) {
  // Must come before the table, which also holds the loopback range and would make it `other`.
  if (in_range(address, {0x7F000000, 8})) return Kind::loopback;
  for (const V4Range range : kNotPublicV4) {
    if (in_range(address, range)) return Kind::other;
  }
  return Kind::public_unicast;
}

// Reads four bytes in network order into a host-order number: 10, 1, 2, 3 becomes 0x0A010203.
std::uint32_t v4_at(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// `bytes` must hold at least as many bytes as `prefix`.
bool starts_with_bytes(const std::uint8_t* bytes, std::initializer_list<std::uint8_t> prefix) {
  return std::memcmp(bytes, prefix.begin(), prefix.size()) == 0;
}

// `b` points to 16 bytes in network order. The order of the tests matters: loopback and the forms
// that embed an IPv4 address at the end begin with a zero byte, so they must be met before the
// rule that refuses every other address starting with zero.
Kind classify_v6(const std::uint8_t* b) {
  static constexpr std::uint8_t zero[16] = {};
  static constexpr std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(b, loopback, 16) == 0) return Kind::loopback;
  if (std::memcmp(b, zero, 16) == 0) return Kind::other;
  // IPv4-mapped and the NAT64 prefix carry an IPv4 address that decides.
  if (std::memcmp(b, zero, 10) == 0 && b[10] == 0xFF && b[11] == 0xFF) {
    return classify_v4(v4_at(b + 12));
  }
  if (starts_with_bytes(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) {
    // For 64:ff9b::a00:1 the last four bytes give 0x0A000001, a private address, so the result is
    // `other`.
    return classify_v4(v4_at(b + 12));
  }
  // 6to4 embeds the IPv4 address of its relay's network.
  if (b[0] == 0x20 && b[1] == 0x02) return classify_v4(v4_at(b + 2));
  // IPv4-compatible (deprecated) and the rest of ::/8.
  if (b[0] == 0x00) return Kind::other;
  // Unique local fc00::/7, link-local fe80::/10, site-local fec0::/10, multicast ff00::/8.
  if ((b[0] & 0xFE) == 0xFC || b[0] == 0xFF || (b[0] == 0xFE && (b[1] & 0x80) == 0x80)) {
    // One test of the top bit in the second byte covers both fe80::/10 and fec0::/10, which
    // together fill its values from 0x80 to 0xFF.
    return Kind::other;
  }
  // Documentation 2001:db8::/32.
  if (starts_with_bytes(b, {0x20, 0x01, 0x0D, 0xB8})) return Kind::other;
  return Kind::public_unicast;
}

bool allowed(PeerAddresses rule, Kind kind) {
  switch (rule) {
    case PeerAddresses::any:
      return true;
    case PeerAddresses::public_only:
      return kind == Kind::public_unicast;
    case PeerAddresses::public_or_loopback:
      return kind != Kind::other;
  }
  // Reached only by a value outside the enumeration, which is refused.
  return false;
}

}  // namespace

bool peer_allowed(PeerAddresses rule, const sockaddr* address) {
  if (rule == PeerAddresses::any) return true;
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // The table is in host order and the socket address in network order, hence ntohl. IPv6
    // addresses are compared byte by byte and need no conversion.
    return allowed(rule, classify_v4(ntohl(v4->sin_addr.s_addr)));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return allowed(rule, classify_v6(v6->sin6_addr.s6_addr));
  }
  return false;
}

bool peer_allowed(PeerAddresses rule, std::string_view address) {
  if (rule == PeerAddresses::any) return true;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  sockaddr_in v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    // The overload for socket addresses chooses by family, so it must be set before the call.
    v4.sin_family = AF_INET;
    return peer_allowed(rule, reinterpret_cast<const sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return peer_allowed(rule, reinterpret_cast<const sockaddr*>(&v6));
  }
  return false;
}

std::optional<std::string> address_text(const sockaddr* address) {
  // Large enough for the longest IPv6 text, and so for IPv4 too.
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace vorlik
