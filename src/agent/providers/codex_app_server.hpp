#pragma once

namespace vorlik::agent {

// Stops the Codex app-server that every run shares, when one is running; returns at once
// otherwise. Called on exit after the runs have ended or been given up on.
void shutdown_app_server();

}  // namespace vorlik::agent
