#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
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

// Highest risk first; among equal ranks the most recently updated first.
Result<std::vector<Assumption>> list_assumption_rows(Db& db, std::string_view project_id);

// On a connection the caller holds (inside its transaction): the ids, highest risk first.
DbResult<std::vector<std::string>> list_assumption_ids_by_risk(Connection& connection,
                                                               std::string_view project_id);

}  // namespace vorlik::db
