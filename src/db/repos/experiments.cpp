#include "db/repos/experiments.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"

namespace vorlik::db {
namespace {

// Whether the row `id` of `sql`'s table belongs to the project.
DbResult<bool> belongs_to_project(Connection& connection, std::string_view sql, std::string_view id,
                                  std::string_view project_id) {
  auto statement = TRY(connection.prepare_cached(sql));
  const auto exists = TRY(step_one(
      statement, [](const Row& row) { return row.integer_at(0); }, id, project_id));
  return exists != 0;
}

}  // namespace

DbResult<Experiment> read_experiment_row(const Row& row) {
  Experiment experiment;
  experiment.id = TRY(row.text("id"));
  experiment.project_id = TRY(row.text("project_id"));
  experiment.assumption_id = TRY(row.optional_text("assumption_id"));
  experiment.design_artifact_id = TRY(row.optional_text("design_artifact_id"));
  experiment.status = TRY(row.text("status"));
  experiment.result = TRY(row.text("result"));
  experiment.decided_threshold = TRY(row.text("decided_threshold"));
  experiment.created_at = TRY(row.text("created_at"));
  experiment.updated_at = TRY(row.text("updated_at"));
  return experiment;
}

Result<Experiment> insert_experiment_row(Db& db, std::string_view project_id,
                                         const std::optional<std::string>& assumption_id,
                                         const std::optional<std::string>& design_artifact_id,
                                         std::string_view decided_threshold) {
  auto lock = lock_db(db);
  if (assumption_id && !TRY(belongs_to_project(
                           lock.connection(),
                           "SELECT EXISTS(SELECT 1 FROM assumptions WHERE id=?1 AND project_id=?2)",
                           *assumption_id, project_id))) {
    return fail(400, "Assumption does not belong to this venture");
  }
  if (design_artifact_id &&
      !TRY(belongs_to_project(
          lock.connection(), "SELECT EXISTS(SELECT 1 FROM artifacts WHERE id=?1 AND project_id=?2)",
          *design_artifact_id, project_id))) {
    return fail(400, "Design artifact does not belong to this venture");
  }
  auto statement = TRY(lock->prepare_cached(
      "INSERT INTO experiments (id,project_id,assumption_id,design_artifact_id,status,result,"
      "decided_threshold,created_at,updated_at) VALUES (?1,?2,?3,?4,'planned','',?5,?6,?6) ON "
      "CONFLICT DO UPDATE SET updated_at=excluded.updated_at RETURNING *"));
  return TRY(query_experiment_row(statement, new_id("exp"), project_id, assumption_id,
                                  design_artifact_id, decided_threshold, now_timestamp()));
}

namespace {

constexpr std::string_view kUpdateExperimentSql =
    "UPDATE experiments SET status=COALESCE(?3,status),result=COALESCE(?4,result),updated_at=?5 "
    "WHERE project_id=?1 AND id=?2 RETURNING *";

}  // namespace

Result<std::optional<Experiment>> update_experiment_row(Db& db, std::string_view project_id,
                                                        std::string_view experiment_id,
                                                        const std::optional<std::string>& status,
                                                        const std::optional<std::string>& result) {
  return query_optional(db, kUpdateExperimentSql, read_experiment_row, project_id, experiment_id,
                        status, result, now_timestamp());
}

Result<std::optional<Experiment>> update_experiment_row_checked(
    Db& db, std::string_view project_id, std::string_view experiment_id,
    const std::optional<std::string>& status, const std::optional<std::string>& result,
    const std::function<Result<void>(const Experiment& stored)>& check) {
  auto lock = lock_db(db);
  auto transaction = TRY(Transaction::begin(lock.connection(), "BEGIN IMMEDIATE"));
  {
    auto select =
        TRY(lock->prepare_cached("SELECT * FROM experiments WHERE project_id=?1 AND id=?2"));
    TRY(select.bind_all(project_id, experiment_id));
    const auto stored = TRY(select.optional(read_experiment_row));
    if (!stored) return std::nullopt;
    TRY(check(*stored));
  }
  auto update = TRY(lock->prepare_cached(kUpdateExperimentSql));
  TRY(update.bind_all(project_id, experiment_id, status, result, now_timestamp()));
  auto updated = TRY(update.optional(read_experiment_row));
  TRY(transaction.commit());
  return updated;
}

Result<std::int64_t> count_experiments_with_status(Db& db, std::string_view project_id,
                                                   std::string_view status) {
  return query_one(
      db, "SELECT count(*) FROM experiments WHERE project_id=?1 AND status=?2",
      [](const Row& row) { return row.integer_at(0); }, project_id, status);
}

Result<std::vector<Experiment>> list_experiment_rows(Db& db, std::string_view project_id) {
  return query_list(db, "SELECT * FROM experiments WHERE project_id=?1 ORDER BY updated_at DESC",
                    read_experiment_row, project_id);
}

}  // namespace vorlik::db
