/*
 * Stores and reads agent templates, with one row reader behind the single, list, insert and update
 * results alike. Writes take the database lock, then prepare and bind a cached statement under it;
 * insert and update use RETURNING so the caller gets the row as stored, without a second query.
 * Provider and effort go into the table as their wire names and are parsed back by the reader. The
 * two deletes differ by the is_builtin condition, which keeps each to its own kind of template.
 */
#include "db/repos/agents.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "db/query.hpp"

namespace vorlik::db {

DbResult<Agent> read_agent_row(const Row& row) {
  Agent agent;
  agent.id = TRY(row.text("id"));
  agent.name = TRY(row.text("name"));
  const std::string provider = TRY(row.text("provider"));
  const auto kind = records::parse_provider_kind(provider);
  // Agent has no empty value for the provider, so an unknown name fails the read instead of
  // passing as the default.
  if (!kind) return db_fail(read_error("invalid provider: " + provider));
  agent.provider = *kind;
  agent.model = TRY(row.text("model"));
  if (const auto effort = TRY(row.optional_text("effort")))
    agent.effort = records::parse_effort_level(*effort);
  agent.role = TRY(row.text("role"));
  agent.system_prompt = TRY(row.text("system_prompt"));
  agent.max_iterations = TRY(row.integer("max_iterations"));
  agent.temperature = TRY(row.optional_real("temperature"));
  agent.is_builtin = TRY(row.flag("is_builtin"));
  agent.created_at = TRY(row.text("created_at"));
  agent.updated_at = TRY(row.text("updated_at"));
  return agent;
}

Result<std::vector<Agent>> list_agent_rows(Db& db) {
  return query_list(db, "SELECT * FROM agents ORDER BY is_builtin DESC, name ASC", read_agent_row);
}

Result<std::optional<Agent>> get_agent_row(Db& db, std::string_view id) {
  return query_optional(db, "SELECT * FROM agents WHERE id = ?1", read_agent_row, id);
}

DbResult<Agent> query_agent_row(Statement& statement) {
  return statement.one(read_agent_row);
}

namespace {

std::optional<std::string_view> effort_name(const NewAgent& input) {
  return input.effort ? std::optional(records::wire_name(*input.effort)) : std::nullopt;
}

}  // namespace

Result<Agent> insert_agent_row(Db& db, const NewAgent& input, std::optional<std::string> id,
                               bool is_builtin) {
  // Read once and bound to ?11, which fills both timestamp columns, so they cannot differ.
  const std::string now = now_timestamp();
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "INSERT INTO agents (id, name, provider, model, effort, role, system_prompt, "
      "max_iterations, temperature, is_builtin, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11) RETURNING *"));
  TRY(statement.bind_all(id.value_or(new_id("agent")), input.name,
                         records::wire_name(input.provider), input.model, effort_name(input),
                         input.role, input.system_prompt, input.max_iterations, input.temperature,
                         is_builtin ? 1 : 0, now));
  return TRY(query_agent_row(statement));
}

Result<std::optional<Agent>> update_agent_row(Db& db, std::string_view id, const NewAgent& input) {
  const std::string now = now_timestamp();
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "UPDATE agents SET name = ?2, provider = ?3, model = ?4, effort = ?5, role = ?6, "
      "system_prompt = ?7, max_iterations = ?8, temperature = ?9, updated_at = ?10 "
      "WHERE id = ?1 RETURNING *"));
  TRY(statement.bind_all(id, input.name, records::wire_name(input.provider), input.model,
                         effort_name(input), input.role, input.system_prompt, input.max_iterations,
                         input.temperature, now));
  // An unknown id updates no row and so returns none, not an error; built-in templates are updated
  // as well, since the WHERE tests the id alone.
  return TRY(statement.optional(read_agent_row));
}

Result<bool> delete_user_agent_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM agents WHERE id = ?1 AND is_builtin = 0"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // The count is 0 for an unknown id and for a built-in one alike, so false does not tell the two
  // apart; it is read under the lock, before another statement changes it.
  return lock->affected_rows() == 1;
}

Result<std::int64_t> count_agent_rows(Db& db) {
  return query_one(db, "SELECT COUNT(*) AS c FROM agents",
                   [](const Row& row) { return row.integer("c"); });
}

Result<void> delete_builtin_agent_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM agents WHERE id = ?1 AND is_builtin = 1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // Reports no count: an unknown id or a user template ends in success with nothing deleted.
  return {};
}

}  // namespace vorlik::db
