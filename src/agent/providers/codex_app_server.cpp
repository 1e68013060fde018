#include "agent/providers/codex_app_server.hpp"

namespace vorlik::agent {

// No Codex app-server is ever started yet, so there is nothing to stop.
void shutdown_app_server() {}

}  // namespace vorlik::agent
