#include "db/repos/flows.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "db/query.hpp"

namespace vorlik::db {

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
  TRY(statement.bind_all(id.value_or(new_id("flow")), input.name, input.description, definition,
                         is_builtin ? 1 : 0, now));
  return TRY(query_flow_row(statement));
}

Result<void> delete_builtin_flow_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM flows WHERE id = ?1 AND is_builtin = 1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  return {};
}

}  // namespace vorlik::db
