#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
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
struct NewAgent {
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
Result<Agent> insert_agent_row(Db& db, const NewAgent& input, std::optional<std::string> id,
                               bool is_builtin);

// Replaces every field the user edits and stamps `updated_at`; the built-in flag and the creation
// time stay. None when no template has the id.
Result<std::optional<Agent>> update_agent_row(Db& db, std::string_view id, const NewAgent& input);

// Deletes a user template; a built-in one is never deleted here. False when nothing was deleted.
Result<bool> delete_user_agent_row(Db& db, std::string_view id);

Result<std::int64_t> count_agent_rows(Db& db);

// Deletes the template when it is a built-in one.
Result<void> delete_builtin_agent_row(Db& db, std::string_view id);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Agent> {
  using A = db::Agent;
  static constexpr std::string_view name = "Agent";
  static constexpr auto fields = std::tuple{
      json_field("id", &A::id),
      json_field("name", &A::name),
      json_field("provider", &A::provider),
      json_field("model", &A::model),
      json_field("effort", &A::effort),
      json_field("role", &A::role),
      json_field("systemPrompt", &A::system_prompt),
      json_field("maxIterations", &A::max_iterations),
      json_field("temperature", &A::temperature),
      json_field("isBuiltin", &A::is_builtin),
      json_field("createdAt", &A::created_at),
      json_field("updatedAt", &A::updated_at),
  };
};

}  // namespace vorlik
