#pragma once

#include <optional>
#include <string>

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/step.hpp"
#include "agent/providers/cli/cli_io.hpp"
#include "agent/providers/cli/codex_app_server.hpp"

// A step answered by the Codex CLI: one turn on a new thread of the shared app-server, or, when
// the server fails before the turn was admitted, one run of `codex exec`.
namespace vorlik::agent {

StepOutcome run_codex_step(const StepRequest& request, const StepSinks& sinks);

struct CodexTurnRequest {
  CodexServerHandle server;
  std::stop_token cancel;
  const StepSinks* sinks = nullptr;
  std::string cwd;
  std::string model;
  // The server's approvals on this thread are declined when set.
  bool read_only = true;
  std::optional<std::string> base_instructions;
  std::optional<std::string> effort;
  std::optional<std::string> service_tier;
  std::string prompt;
};

struct CodexTurnSuccess {
  std::optional<records::StepUsage> usage;
  std::string output;
};

struct CodexTurnError {
  std::string message;
  // The answer as it stood; empty before the turn was admitted.
  std::string partial_output;
  // The turn may have started on the server: running it again through exec is not allowed.
  bool admitted = false;
  bool cancelled = false;
};

Expected<CodexTurnSuccess, CodexTurnError> run_app_server_turn(const CodexTurnRequest& turn);

// The step once more through the one-shot exec mode, with the model and tier the turn chose.
StepOutcome run_codex_exec(const StepRequest& request, const StepSinks& sinks,
                           const std::string& model, const std::optional<std::string>& service_tier,
                           const CliTimers& timers = {});

}  // namespace vorlik::agent
