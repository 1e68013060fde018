#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::db {

struct VentureDocument {
  std::string id;
  std::string project_id;
  std::string title;
  std::string path;
  std::string doc_type;
  std::string added_at;

  friend bool operator==(const VentureDocument&, const VentureDocument&) = default;
};

DbResult<VentureDocument> read_venture_document_row(const Row& row);

// Newest first.
Result<std::vector<VentureDocument>> list_venture_document_rows(Db& db,
                                                                std::string_view project_id);

// The project's document `id`, or none.
Result<std::optional<VentureDocument>> get_venture_document_row(Db& db, std::string_view project_id,
                                                                std::string_view id);

// A new row ("doc_" id, added now) for a copy already in place.
Result<VentureDocument> insert_venture_document_row(Db& db, std::string_view project_id,
                                                    std::string_view title, std::string_view path,
                                                    std::string_view doc_type);

// Whether a row went.
Result<bool> delete_venture_document_row(Db& db, std::string_view project_id, std::string_view id);

// The stored paths of the project's documents, also of those whose file is gone.
Result<std::vector<std::string>> venture_document_paths(Db& db, std::string_view project_id);

// "- <title> [<type>] — <path>" per document, in list order, nothing escaped.
std::vector<std::string> venture_document_lines(const std::vector<VentureDocument>& documents);

// The founder context never grows past this many characters through push_within_char_budget.
inline constexpr std::size_t kFounderContextCharBudget = 45'000;

// Appends as much of `addition` as fits in the budget, never splitting a character.
std::string push_within_char_budget(std::string built, std::string_view addition);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::VentureDocument> {
  static constexpr std::string_view name = "VentureDocument";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::VentureDocument::id),
      json_field("projectId", &db::VentureDocument::project_id),
      json_field("title", &db::VentureDocument::title),
      json_field("path", &db::VentureDocument::path),
      json_field("docType", &db::VentureDocument::doc_type),
      json_field("addedAt", &db::VentureDocument::added_at),
  };
};

}  // namespace vorlik
