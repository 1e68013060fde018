/*
 * Repairs agent_runs rows whose stored JSON still reads as running or lacks an end time, in two
 * steps that can run apart. A scan puts each state through a cheap filter and keeps only ids; a
 * second pass loads those rows by id, parses them and writes back the ones that changed. The
 * parsed state has the last word, so a row the filter named needlessly stays untouched.
 * recover_interrupted_runs holds one lock across both steps, repair_candidates only for the
 * second.
 */
#include "db/recovery.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/json_read.hpp"
#include "core/time.hpp"
#include "db/recovery_filter.hpp"

namespace vorlik::db {
namespace {

bool is_missing_or_null(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null();
}

bool has_string(const json& object, std::string_view key, std::string_view value) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() &&
         found->get_ref<const std::string&>() == value;
}

// Applies the repair to one stored state; true when anything changed.
bool repair_state(json& state, const std::string& status_column, std::int64_t now_millis,
                  std::string& new_status) {
  bool changed = false;
  if (has_string(state, "status", "running")) {
    state["status"] = "cancelled";
    state["activeStepId"] = nullptr;
    changed = true;
  }
  if (is_missing_or_null(state, "endedAt")) {
    state["endedAt"] = now_millis;
    changed = true;
  }
  // Looked up after the edits above, so a run just cancelled gives "cancelled"; the column's value
  // serves only when the JSON holds no string status.
  const auto status = state.find("status");
  new_status =
      status != state.end() && status->is_string() ? status->get<std::string>() : status_column;
  const auto steps = state.find("steps");
  if (steps == state.end() || !steps->is_array()) return changed;
  for (json& step : *steps) {
    if (!step.is_object() || !has_string(step, "status", "running")) continue;
    // A run found "running" has its running steps skipped; one already stored as "failed" with a
    // step still running gets "error" there.
    step["status"] = new_status == "cancelled" ? "skipped" : "error";
    if (is_missing_or_null(step, "endedAt")) step["endedAt"] = state["endedAt"];
    changed = true;
  }
  return changed;
}

// Each row is read again here, as the candidates' texts are not kept: memory for one state.
Result<void> repair_rows(Connection& connection, const std::vector<std::string>& ids,
                         std::int64_t now_millis) {
  for (const std::string& id : ids) {
    std::string status;
    std::string text;
    {
      // Both texts are copied out, so the read statement ends with this block, before its row is
      // updated.
      auto read =
          TRY(connection.prepare_cached("SELECT status, state FROM agent_runs WHERE id = ?1"));
      TRY(read.bind(1, id));
      if (!TRY(read.step())) continue;
      status = TRY(read.row().text("status"));
      text = TRY(read.row().text("state"));
    }
    auto state = parse_json(text);
    // Text that does not parse to an object is left as stored, and the pass goes on.
    if (!state || !state->is_object()) continue;
    std::string new_status;
    if (!repair_state(*state, status, now_millis, new_status)) continue;
    auto update = TRY(
        connection.prepare_cached("UPDATE agent_runs SET status = ?1, state = ?2 WHERE id = ?3"));
    // The column takes the JSON's status, so the two agree afterwards.
    TRY(update.bind_all(new_status, to_json_text(*state), id));
    TRY(update.run());
  }
  return {};
}

}  // namespace

DbResult<std::vector<std::string>> find_repair_candidates(Connection& connection,
                                                          std::stop_token stop) {
  std::vector<std::string> ids;
  RecoveryFilter filter;
  auto all = TRY(connection.prepare("SELECT id, state FROM agent_runs"));
  while (TRY(all.step())) {
    // Stopping discards the ids gathered so far.
    if (stop.stop_requested()) return db_fail(DbError{SQLITE_INTERRUPT, "interrupted"});
    if (filter.may_need_repair(TRY(all.row().text_view("state")))) {
      ids.push_back(TRY(all.row().text("id")));
    }
  }
  return ids;
}

Result<void> recover_interrupted_runs(Db& db, std::int64_t now_millis) {
  auto lock = lock_db(db);
  const auto ids = TRY(find_repair_candidates(lock.connection()));
  return repair_rows(lock.connection(), ids, now_millis);
}

Result<void> repair_candidates(Db& db, const std::vector<std::string>& ids) {
  const std::int64_t now = now_millis();
  auto lock = lock_db(db);
  return repair_rows(lock.connection(), ids, now);
}

Result<void> recover_interrupted_runs(Db& db) {
  return recover_interrupted_runs(db, now_millis());
}

}  // namespace vorlik::db
