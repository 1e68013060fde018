/*
 * Saves runs and user messages to the database and prepares run data in memory. The two forms of
 * save_run end in the same upsert; the shorter one writes the state as text first. Each save takes
 * the database lock for its own row only, so two saves are not one transaction. The other
 * functions touch no database.
 */
#include "agent/engine/run_records.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "db/repos/agent_runs.hpp"

namespace vorlik::agent {
namespace {

constexpr std::size_t kTranscriptLines = 12;
// Shorter lines are a bare label ("User: " and a character at most) and carry nothing.
constexpr std::size_t kShortestTranscriptLine = 7;

}  // namespace

Result<void> save_run(db::Db& db, const records::AgentRunState& state) {
  return save_run(db, state, records::write_run_state(state));
}

Result<void> save_run(db::Db& db, const records::AgentRunState& state,
                      const std::string& state_text) {
  // Held until the return, as the connection is used through it.
  auto lock = db::lock_db(db);
  return db::upsert_agent_run_row(lock.connection(), state, state_text, std::nullopt);
}

std::string history_transcript(const std::vector<db::Message>& messages) {
  std::vector<std::string> lines;
  for (const auto& message : messages) {
    std::string_view label;
    if (message.role == "user") {
      label = "User";
    } else if (message.role == "assistant") {
      label = "Assistant";
    } else {
      // Other roles, such as "system", neither appear nor count towards the twelve lines.
      continue;
    }
    // The length test counts the label: an empty user line has 6 characters and goes, "User: h"
    // has 7 and stays, and "Assistant: " has 11 and stays even when empty.
    std::string line = fmt::format("{}: {}", label, trim(message.content));
    if (count_scalars(line) >= kShortestTranscriptLine) lines.push_back(std::move(line));
  }
  const std::size_t first = lines.size() > kTranscriptLines ? lines.size() - kTranscriptLines : 0;
  std::string transcript;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) transcript += "\n\n";
    transcript += lines[i];
  }
  return transcript;
}

Result<db::Message> save_user_message(db::Db& db, const db::NewMessage& message) {
  auto lock = db::lock_db(db);
  return db::upsert_message_row(lock.connection(), message);
}

records::AgentRunState new_run_state(std::string run_id, std::string thread_id,
                                     std::string flow_name, std::string status) {
  records::AgentRunState state;
  state.run_id = std::move(run_id);
  state.thread_id = std::move(thread_id);
  state.flow_name = std::move(flow_name);
  state.status = std::move(status);
  state.started_at = now_millis();
  return state;
}

void finish_running_steps(records::AgentRunState& state, std::string_view status,
                          const std::optional<std::string>& error) {
  for (auto& step : state.steps) {
    if (step.status != "running") continue;
    step.status = status;
    // Without a new error the step keeps the one it had.
    if (error) step.error = *error;
    // Copied from the run, so the caller must set the run's `ended_at` before calling.
    step.ended_at = state.ended_at;
  }
}

}  // namespace vorlik::agent
