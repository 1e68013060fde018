#pragma once

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/step.hpp"
#include "agent/providers/cli/cli_io.hpp"

namespace vorlik::agent {

// Answers one step with the user's Claude Code CLI: run in print mode in the step's folder with
// the prompt on standard input, its stream-json records turned into the step's live events, and
// the final text returned with the tokens and cost the CLI reports.
StepOutcome run_claude_cli(const StepRequest& request, const StepSinks& sinks,
                           const CliTimers& timers = {});

}  // namespace vorlik::agent
