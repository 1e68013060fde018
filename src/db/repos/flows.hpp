#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/flows_definition.hpp"
#include "db/statement.hpp"

namespace vorlik::db {

// Reads the plain columns and parses `definition` leniently: a definition never makes a row
// unreadable.
DbResult<Flow> read_flow_row(const Row& row);

// Absent when no flow has the id.
Result<std::optional<Flow>> get_flow_row(Db& db, std::string_view id);

// Built-ins first, then by name in byte order.
Result<std::vector<Flow>> list_flow_rows(Db& db);

// Steps a statement whose parameters the caller has bound, inside the caller's lock.
DbResult<Flow> query_flow_row(Statement& statement);

// Stores a flow under `id` (a new "flow_<uuid>" when none is given) with both timestamps equal;
// the returned steps are those read back from the stored text.
Result<Flow> insert_flow_row(Db& db, const NewFlow& input, std::optional<std::string> id,
                             bool is_builtin);

// Replaces the name, description and steps and stamps `updated_at`; the built-in flag and the
// creation time stay. None when no flow has the id.
Result<std::optional<Flow>> update_flow_row(Db& db, std::string_view id, const NewFlow& input);

// Deletes the flow; a built-in one has its id remembered in `deletedBuiltinFlowIds` in the same
// transaction, so seeding never brings it back and concurrent deletions keep every id. False when
// no flow has the id.
Result<bool> delete_flow_row(Db& db, std::string_view id);

// Deletes the flow when it is a built-in one, without remembering it: seeding replaces it.
Result<void> delete_builtin_flow_row(Db& db, std::string_view id);

// The ids in `deletedBuiltinFlowIds`: none when the setting is absent or is not an array of
// strings; stored text that is not JSON is an error.
Result<std::vector<std::string>> load_deleted_builtin_flow_ids(Db& db);

}  // namespace vorlik::db
