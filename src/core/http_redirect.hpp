#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlik {

// Where a redirect points, resolved against the address that answered it.
struct RedirectTarget {
  std::string url;
  // "host" or "host:port" as a person would read it in an error.
  std::string authority;
  // Same scheme, host and port as the address that answered.
  bool same_origin = false;
};

// Nothing when `location` gives no http(s) address.
std::optional<RedirectTarget> redirect_target(std::string_view from_url, std::string_view location);

// 301, 302, 303, 307 and 308: the statuses that name a new address in their Location.
bool is_redirect_status(std::uint16_t status);

}  // namespace vorlik
