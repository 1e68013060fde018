/*
 * Reads and writes the `flows` table and keeps the ids of deleted built-in flows as a JSON array
 * in a setting. Steps travel as text: a write serializes them before it takes the lock, and rows,
 * whether selected or returned by a write, go through read_flow_row, which parses the text again.
 * Of the two deletions only delete_flow_row touches the setting, so the choice between them
 * decides whether the id counts as deleted afterwards.
 */
#include "db/repos/flows.hpp"

#include <algorithm>

#include "core/ids.hpp"
#include "core/json_read.hpp"
#include "core/time.hpp"
#include "db/query.hpp"
#include "db/repos/settings.hpp"

namespace vorlik::db {

namespace {

constexpr std::string_view kDeletedBuiltinFlowIds = "deletedBuiltinFlowIds";

Result<std::vector<std::string>> read_deleted_ids(const std::optional<std::string>& stored) {
  std::vector<std::string> ids;
  if (!stored) return ids;
  const auto value = parse_json(*stored);
  if (!value) return std::unexpected(json_error_to_app_error(value.error()));
  if (!value->is_array()) return ids;
  for (const auto& element : *value) {
    // One element of another type discards the whole list: `["a", 5]` gives an empty list, not
    // `["a"]`.
    if (!element.is_string()) return std::vector<std::string>{};
    ids.push_back(element.get<std::string>());
  }
  return ids;
}

// Takes the caller's connection so that reading and rewriting the list both fall inside the
// caller's transaction. The id is added only when missing, so the list gains no duplicates.
Result<void> remember_deleted_builtin(Connection& connection, std::string_view id) {
  auto ids = TRY(read_deleted_ids(TRY(get_setting_text(connection, kDeletedBuiltinFlowIds))));
  if (std::ranges::find(ids, id) == ids.end()) ids.emplace_back(id);
  TRY(upsert_setting_text(connection, kDeletedBuiltinFlowIds, to_json_text(json(ids))));
  return {};
}

}  // namespace

DbResult<Flow> read_flow_row(const Row& row) {
  Flow flow;
  const std::string definition = TRY(row.text("definition"));
  flow.id = TRY(row.text("id"));
  flow.name = TRY(row.text("name"));
  flow.description = TRY(row.text("description"));
  flow.is_builtin = TRY(row.flag("is_builtin"));
  flow.created_at = TRY(row.text("created_at"));
  flow.updated_at = TRY(row.text("updated_at"));
  flow.steps = parse_flow_definition(definition);
  return flow;
}

Result<std::optional<Flow>> get_flow_row(Db& db, std::string_view id) {
  return query_optional(db, "SELECT * FROM flows WHERE id = ?1", read_flow_row, id);
}

Result<std::vector<Flow>> list_flow_rows(Db& db) {
  return query_list(db, "SELECT * FROM flows ORDER BY is_builtin DESC, name ASC", read_flow_row);
}

DbResult<Flow> query_flow_row(Statement& statement) {
  return statement.one(read_flow_row);
}

Result<Flow> insert_flow_row(Db& db, const NewFlow& input, std::optional<std::string> id,
                             bool is_builtin) {
  const std::string now = now_timestamp();
  const std::string definition = TRY(serialize_flow_definition(input.steps));
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "INSERT INTO flows (id, name, description, definition, is_builtin, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) RETURNING *"));
  // `?6` is bound once but used for both time columns, which is what makes them equal.
  TRY(statement.bind_all(id.value_or(new_id("flow")), input.name, input.description, definition,
                         is_builtin ? 1 : 0, now));
  return TRY(query_flow_row(statement));
}

Result<std::optional<Flow>> update_flow_row(Db& db, std::string_view id, const NewFlow& input) {
  const std::string definition = TRY(serialize_flow_definition(input.steps));
  const std::string now = now_timestamp();
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "UPDATE flows SET name = ?2, description = ?3, definition = ?4, updated_at = ?5 "
      "WHERE id = ?1 RETURNING *"));
  TRY(statement.bind_all(id, input.name, input.description, definition, now));
  return TRY(statement.optional(read_flow_row));
}

Result<bool> delete_flow_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto& connection = lock.connection();
  // An immediate transaction takes SQLite's write lock at once, so no other writer can change the
  // id list between its read and its rewrite.
  auto transaction = TRY(Transaction::begin(connection, "BEGIN IMMEDIATE"));
  // Empty when no row matched, otherwise the flag of the deleted row.
  std::optional<bool> was_builtin;
  {
    // The inner block ends the life of `remove` before the setting is written and the transaction
    // commits.
    auto remove =
        TRY(connection.prepare_cached("DELETE FROM flows WHERE id = ?1 RETURNING is_builtin"));
    TRY(remove.bind_all(id));
    was_builtin = TRY(remove.optional([](const Row& row) { return row.flag("is_builtin"); }));
  }
  if (!was_builtin) return false;
  // An error here, such as a stored list that is not JSON, returns before the commit is reached.
  if (*was_builtin) TRY(remember_deleted_builtin(connection, id));
  TRY(transaction.commit());
  return true;
}

Result<std::vector<std::string>> load_deleted_builtin_flow_ids(Db& db) {
  return read_deleted_ids(TRY(get_setting_text(db, kDeletedBuiltinFlowIds)));
}

Result<void> delete_builtin_flow_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  // The flag in the condition leaves a flow alone that has this id but is not built-in; that case,
  // like an unknown id, still reports success.
  auto statement = TRY(lock->prepare_cached("DELETE FROM flows WHERE id = ?1 AND is_builtin = 1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  return {};
}

}  // namespace vorlik::db
