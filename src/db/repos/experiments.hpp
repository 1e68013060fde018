#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "db/query.hpp"

namespace vorlik::db {

struct Experiment {
  std::string id;
  std::string project_id;
  std::optional<std::string> assumption_id;
  std::optional<std::string> design_artifact_id;
  std::string status;
  std::string result;
  std::string decided_threshold;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Experiment&, const Experiment&) = default;
};

DbResult<Experiment> read_experiment_row(const Row& row);

template <typename... Params>
DbResult<Experiment> query_experiment_row(Statement& statement, const Params&... params) {
  return step_one(statement, read_experiment_row, params...);
}

// A new experiment starts "planned" with an empty result. The assumption and the design
// artifact must belong to the project (400 otherwise). An experiment identical in project,
// assumption, design artifact and threshold is not created twice: the existing row is returned
// with its `updated_at` moved.
Result<Experiment> insert_experiment_row(Db& db, std::string_view project_id,
                                         const std::optional<std::string>& assumption_id,
                                         const std::optional<std::string>& design_artifact_id,
                                         std::string_view decided_threshold);

// An absent status or result keeps the stored one; `updated_at` always moves. None when the
// project has no experiment with that id.
Result<std::optional<Experiment>> update_experiment_row(Db& db, std::string_view project_id,
                                                        std::string_view experiment_id,
                                                        const std::optional<std::string>& status,
                                                        const std::optional<std::string>& result);

// `update_experiment_row` for a change that depends on what is stored: `check` sees the stored
// row, and its failure is the answer with nothing written. The read, the check and the write
// are one transaction under one hold of the lock, so no other writer (a founder run) comes
// between them.
Result<std::optional<Experiment>> update_experiment_row_checked(
    Db& db, std::string_view project_id, std::string_view experiment_id,
    const std::optional<std::string>& status, const std::optional<std::string>& result,
    const std::function<Result<void>(const Experiment& stored)>& check);

// How many of the project's experiments have that status.
Result<std::int64_t> count_experiments_with_status(Db& db, std::string_view project_id,
                                                   std::string_view status);

// Most recently updated first.
Result<std::vector<Experiment>> list_experiment_rows(Db& db, std::string_view project_id);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Experiment> {
  static constexpr std::string_view name = "Experiment";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Experiment::id),
      json_field("projectId", &db::Experiment::project_id),
      json_field("assumptionId", &db::Experiment::assumption_id),
      json_field("designArtifactId", &db::Experiment::design_artifact_id),
      json_field("status", &db::Experiment::status),
      json_field("result", &db::Experiment::result),
      json_field("decidedThreshold", &db::Experiment::decided_threshold),
      json_field("createdAt", &db::Experiment::created_at),
      json_field("updatedAt", &db::Experiment::updated_at),
  };
};

}  // namespace vorlik
