#pragma once

#include <string_view>

namespace vorlik::shell {

// The script world that alone can post to the native message handler.
inline constexpr const char* kBridgeWorld = "vorlik-bridge";
inline constexpr const char* kBridgeHandler = "vorlik";

// Runs in the bridge world of the top frame: relays the page's requests to the
// native handler and hands the replies back. Frames get no relay, so a frame's
// page, whatever it is, cannot reach the handler.
std::string_view bridge_relay_script();

// Runs in the page's own world of the top frame: the transport the front end uses.
std::string_view page_transport_script();

}  // namespace vorlik::shell
