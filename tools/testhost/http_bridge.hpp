#pragma once

#include <string>
#include <string_view>

namespace vorlik::testhost {

// Paths of the script that gives the page its transport over HTTP, and of the worker that
// makes its calls.
inline constexpr std::string_view kBridgePath = "/__vorlik_bridge.js";
inline constexpr std::string_view kBridgeWorkerPath = "/__vorlik_bridge_worker.js";

// The transport the window shell offers, made of fetch and event streams, so the
// front end runs unchanged in an ordinary browser.
std::string http_bridge_script();
std::string_view http_bridge_worker_script();

// The front end's page with the bridge script loaded before its own.
std::string with_bridge(std::string index_html);

}  // namespace vorlik::testhost
