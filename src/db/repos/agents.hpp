#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/statement.hpp"
#include "records/session_settings.hpp"

namespace vorlik::db {

// A saved agent template: one row of `agents`.
struct Agent {
  std::string id;
  std::string name;
  records::ProviderKind provider = records::ProviderKind::codex;
  std::string model;
  std::optional<records::EffortLevel> effort;
  std::string role;
  std::string system_prompt;
  std::int64_t max_iterations = 12;
  std::optional<double> temperature;
  bool is_builtin = false;
  std::string created_at;
  std::string updated_at;
};

// What an insert stores.
struct AgentInput {
  std::string name;
  records::ProviderKind provider = records::ProviderKind::codex;
  std::string model;
  std::optional<records::EffortLevel> effort;
  std::string role;
  std::string system_prompt;
  std::int64_t max_iterations = 12;
  std::optional<double> temperature;
};

// A provider that is no wire name makes the row unreadable; an unknown effort reads as none.
DbResult<Agent> read_agent_row(const Row& row);

// Built-ins first, then by name in byte order.
Result<std::vector<Agent>> list_agent_rows(Db& db);
Result<std::optional<Agent>> get_agent_row(Db& db, std::string_view id);

// Steps a statement whose parameters the caller has bound, inside the caller's lock.
DbResult<Agent> query_agent_row(Statement& statement);

// Stores a template under `id` (a new "agent_<uuid>" when none is given) with both timestamps
// equal, and returns the stored row.
Result<Agent> insert_agent_row(Db& db, const AgentInput& input, std::optional<std::string> id,
                               bool is_builtin);

Result<std::int64_t> count_agent_rows(Db& db);

// Deletes the template when it is a built-in one.
Result<void> delete_builtin_agent_row(Db& db, std::string_view id);

}  // namespace vorlik::db
