#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/messages.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

// Saves the run's state; the row's message id becomes NULL.
Result<void> save_run(db::Db& db, const records::AgentRunState& state);
// The same with the state already in its stored form (`records::write_run_state`).
Result<void> save_run(db::Db& db, const records::AgentRunState& state,
                      const std::string& state_text);

// The last 12 lines "User: …" / "Assistant: …" of the conversation, for agents and titles.
std::string history_transcript(const std::vector<db::Message>& messages);

Result<db::Message> save_user_message(db::Db& db, const db::NewMessage& message);

// A run that starts now with no steps.
records::AgentRunState new_run_state(std::string run_id, std::string thread_id,
                                     std::string flow_name, std::string status);

// Gives every step still "running" the status, the error when one is given, and the run's end.
void finish_running_steps(records::AgentRunState& state, std::string_view status,
                          const std::optional<std::string>& error);

// A flow's steps without those whose id is empty or was already seen (the first one wins).
template <typename Step>
std::vector<const Step*> unique_flow_steps(std::span<const Step> steps) {
  std::vector<const Step*> kept;
  std::unordered_set<std::string_view> seen;
  for (const Step& step : steps) {
    if (!step.id.empty() && seen.insert(step.id).second) kept.push_back(&step);
  }
  return kept;
}

}  // namespace vorlik::agent
