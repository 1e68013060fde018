#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "db/query.hpp"

namespace vorlik::db {

struct Assumption {
  std::string id;
  std::string project_id;
  std::string statement;
  std::string status;
  std::int64_t risk_rank = 0;
  std::optional<std::string> source_run_id;
  std::optional<std::string> source_artifact_id;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Assumption&, const Assumption&) = default;
};

DbResult<Assumption> read_assumption_row(const Row& row);

template <typename... Params>
DbResult<Assumption> query_assumption_row(Statement& statement, const Params&... params) {
  return step_one(statement, read_assumption_row, params...);
}

struct NewAssumption {
  std::string project_id;
  std::string statement;
  std::string status;
  std::int64_t risk_rank = 0;
  std::optional<std::string> source_run_id;
  std::optional<std::string> source_artifact_id;
};

// Stores the assumption, or updates the project's row with the same statement: its status and
// rank always, its source run and artifact where the new ones are given.
Result<Assumption> upsert_assumption_row(Db& db, const NewAssumption& assumption);

// The project's assumption whose statement is exactly `statement`.
Result<std::optional<Assumption>> find_assumption_by_statement(Db& db, std::string_view project_id,
                                                               std::string_view statement);

// Sets the status and stamps the time; none when the project has no assumption with that id.
Result<std::optional<Assumption>> update_assumption_status_row(Db& db, std::string_view project_id,
                                                               std::string_view id,
                                                               std::string_view status);

// How many of the project's assumptions have that status.
Result<std::int64_t> count_assumptions_with_status(Db& db, std::string_view project_id,
                                                   std::string_view status);

// Highest risk first; among equal ranks the most recently updated first.
Result<std::vector<Assumption>> list_assumption_rows(Db& db, std::string_view project_id);

// On a connection the caller holds (inside its transaction): the ids, highest risk first.
DbResult<std::vector<std::string>> list_assumption_ids_by_risk(Connection& connection,
                                                               std::string_view project_id);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Assumption> {
  static constexpr std::string_view name = "Assumption";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Assumption::id),
      json_field("projectId", &db::Assumption::project_id),
      json_field("statement", &db::Assumption::statement),
      json_field("status", &db::Assumption::status),
      json_field("riskRank", &db::Assumption::risk_rank),
      json_field("sourceRunId", &db::Assumption::source_run_id),
      json_field("sourceArtifactId", &db::Assumption::source_artifact_id),
      json_field("createdAt", &db::Assumption::created_at),
      json_field("updatedAt", &db::Assumption::updated_at),
  };
};

}  // namespace vorlik
