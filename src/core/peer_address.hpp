#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorlik {

// Which addresses a request may connect to. Addresses chosen by models and pages must not reach
// the machine's own services, the local network or a cloud's metadata address; the providers'
// requests go wherever their configured base address points.
enum class PeerAddresses {
  any,
  // Public unicast addresses only.
  public_only,
  // Public ones and loopback: for tests, whose pages live on 127.0.0.1.
  public_or_loopback,
};

// Whether `rule` lets a connection go to `address` (IPv4 or IPv6; any other family is refused
// unless the rule is `any`).
bool peer_allowed(PeerAddresses rule, const sockaddr* address);
// The same for an address in its text form ("127.0.0.1", "::1"); text that is no address is
// refused.
bool peer_allowed(PeerAddresses rule, std::string_view address);

// The numeric text of an IPv4 or IPv6 socket address; none for another family.
std::optional<std::string> address_text(const sockaddr* address);

}  // namespace vorlik
