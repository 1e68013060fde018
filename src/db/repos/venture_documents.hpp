#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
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

// "- <title> [<type>] — <path>" per document, in list order, nothing escaped.
std::vector<std::string> venture_document_lines(const std::vector<VentureDocument>& documents);

// The founder context never grows past this many characters through push_within_char_budget.
inline constexpr std::size_t kFounderContextCharBudget = 45'000;

// Appends as much of `addition` as fits in the budget, never splitting a character.
std::string push_within_char_budget(std::string built, std::string_view addition);

}  // namespace vorlik::db
