#pragma once

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "core/wait.hpp"

// The loopback listener the browser comes back to at the end of a ChatGPT sign-in.
namespace vorlik::services {

inline constexpr std::string_view kChatgptCallbackPath = "/auth/callback";

struct CallbackListener {
  UniqueFd socket;
  // The port as bound: the one asked for, or the system's choice when 0 was asked for.
  std::uint16_t port = 0;
};

// Listens on 127.0.0.1 only. Fails with the sign-in's own words ("port 1455 is in use — …").
Result<CallbackListener> listen_for_callback(std::uint16_t port);

struct CallbackWait {
  std::string_view state;
  std::stop_token cancel;
  Deadline deadline;
};

// Serves the listener until a request for the callback path with this sign-in's `state` brings
// the code (answered with the signed-in page) or the service's refusal, the wait is cancelled or
// `deadline` passes. Every other request (another state or none, another path, a line too long
// or not UTF-8) is answered and passed over. Connections are read side by side, each for a few
// seconds at most, so a silent one (a browser's preconnect) holds up neither the code nor a cancel.
// Gives the authorization code, or what the sign-in fails with: 499 when cancelled, 504 when
// the deadline passed.
Result<std::string> wait_for_callback(const CallbackListener& listener, const CallbackWait& wait);

// Pairs split at "&" and the first "=", "+" read as a space, percent-decoded; the last value of
// a repeated key wins.
std::map<std::string, std::string, std::less<>> parse_callback_query(std::string_view query);

}  // namespace vorlik::services
