#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

struct Evidence {
  std::string id;
  std::string project_id;
  std::optional<std::string> run_id;
  std::string claim;
  std::string source_type;
  std::string source;
  std::optional<std::string> date;
  std::string confidence;
  std::string relevance;
  std::vector<std::string> supports;
  std::vector<std::string> contradicts;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// `supports` and `contradicts` that are not a JSON array of strings read as empty lists.
DbResult<Evidence> read_evidence_row(const Row& row);

// One observation as an agent reported it, ready to store.
struct NewEvidence {
  std::string project_id;
  std::optional<std::string> run_id;
  std::string claim;
  std::string source_type;
  std::string source;
  std::optional<std::string> date;
  std::string confidence;
  std::string relevance;
  std::vector<std::string> supports;
  std::vector<std::string> contradicts;
};

// Stores the observation, or refreshes the project's row with the same claim and source: a
// later report keeps the row's id, creation time, and its run and date where it gives none.
Result<Evidence> upsert_evidence_row(Db& db, const NewEvidence& evidence);

// Newest first.
Result<std::vector<Evidence>> list_evidence_rows(Db& db, std::string_view project_id);

}  // namespace vorlik::db
