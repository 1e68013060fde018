#pragma once

#include <memory>
#include <string_view>

#include "agent/providers/cli/codex_app_server.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/unique_fd.hpp"

namespace vorlik::agent {

inline constexpr std::size_t kCodexStderrTailBytes = 65'536;

// Starts the two tasks of a new server: the stdout pump, which answers the pending requests,
// routes notifications to the turns of their threads and answers the server's own requests, and
// the stderr tail it quotes when the server ends. When the pump ends, the server is stopped and
// everything still waiting on it fails with one exit text.
Result<void> start_codex_pump(UniqueFd stdout_pipe, UniqueFd stderr_pipe,
                              std::shared_ptr<CodexChannels> channels);

// The answer (its `result` or `error` member) to a request of the server. Approvals are granted
// only to threads that may write; a read-only or unknown thread is declined.
json codex_server_answer(std::string_view method, const json& params, bool writable);

}  // namespace vorlik::agent
