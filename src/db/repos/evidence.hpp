#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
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

namespace vorlik {

template <>
struct JsonShape<db::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Evidence::id),
      json_field("projectId", &db::Evidence::project_id),
      json_field("runId", &db::Evidence::run_id),
      json_field("claim", &db::Evidence::claim),
      json_field("sourceType", &db::Evidence::source_type),
      json_field("source", &db::Evidence::source),
      json_field("date", &db::Evidence::date),
      json_field("confidence", &db::Evidence::confidence),
      json_field("relevance", &db::Evidence::relevance),
      json_field("supports", &db::Evidence::supports),
      json_field("contradicts", &db::Evidence::contradicts),
      json_field("createdAt", &db::Evidence::created_at),
      json_field("updatedAt", &db::Evidence::updated_at),
  };
};

}  // namespace vorlik
