#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/confined.hpp"
#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "db/repos/venture_documents.hpp"

// The founder's documents: copies imported into the venture's managed documents folder, read
// and deleted only through that folder's descriptor with links refused, so neither a stored
// path nor a link put in the folder leads outside it.
namespace vorlik::services {

inline constexpr std::uint64_t kMaxVentureDocumentBytes = 20 * 1024 * 1024;
inline constexpr std::size_t kMaxDocumentContentChars = 100'000;

// "note", "deck", "data", "research" or "transcript", exactly.
bool is_venture_doc_type(std::string_view doc_type);

struct VentureDocumentsDir {
  std::filesystem::path path;
  ConfinedDir dir;
};

// <artifacts root>/<project id>/venture-documents, made when missing. A link in place of the
// project's folder is 403 "Managed project directories cannot be symbolic links", in place of
// the documents folder 403 "Managed venture directories cannot be symbolic links".
Result<VentureDocumentsDir> venture_documents_dir(const std::filesystem::path& artifacts_root,
                                                  std::string_view project_id);

// Copies the chosen file into the documents folder under the first free name (its own, then
// "<stem>-2.<ext>" … "<stem>-999.<ext>", skipping names a document row still holds) and records
// it. The file is opened once, without waiting on it, and must then be a regular file of at most
// 20 MiB; the copy stops at that size, and a copy that fails (or a file that grew past it, or an
// insert that fails) is removed.
Result<db::VentureDocument> import_venture_document(db::Db& db,
                                                    const std::filesystem::path& artifacts_root,
                                                    std::string_view project_id,
                                                    const std::filesystem::path& chosen,
                                                    std::string_view doc_type);

// Where a stored document path may be opened: its name directly in the documents folder.
// A path elsewhere is 403 "Document path is outside the managed venture directory", a link 403
// "Managed venture documents cannot be symbolic links".
struct ManagedDocument {
  VentureDocumentsDir folder;
  std::string name;
};
Result<ManagedDocument> resolve_managed_document_path(const std::filesystem::path& artifacts_root,
                                                      std::string_view project_id,
                                                      std::string_view stored_path);

struct VentureDocumentContent {
  std::string content;
  std::string format;  // "markdown", "text" or "pdf"
  bool truncated = false;
};

// The document's text, at most 100,000 characters; a PDF's text as `pdftotext` extracts it,
// bounded in time and output, from the bytes read through the documents folder.
Result<VentureDocumentContent> read_venture_document(db::Db& db,
                                                     const std::filesystem::path& artifacts_root,
                                                     const Environment& environment,
                                                     std::string_view project_id,
                                                     std::string_view id);

// Removes the copy (already gone is fine) and then the row; a copy that cannot be removed keeps
// its row.
Result<void> delete_venture_document(db::Db& db, const std::filesystem::path& artifacts_root,
                                     std::string_view project_id, std::string_view id);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::VentureDocumentContent> {
  using C = services::VentureDocumentContent;
  static constexpr std::string_view name = "VentureDocumentContent";
  static constexpr auto fields = std::tuple{
      json_field("content", &C::content),
      json_field("format", &C::format),
      json_field("truncated", &C::truncated),
  };
};

}  // namespace vorlik
