/*
 * Checks requests on folders around the calls that read and change their rows. Creating and
 * listing first make sure the project exists; renaming and deleting report a folder that is not
 * there as 404. TRY returns early with the error of the call it wraps, so the order of the calls
 * decides which error a request gets.
 */
#include "services/folders.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/thread_rules.hpp"

namespace vorlik::services {
namespace {

constexpr std::size_t kMaxFolderNameChars = 80;

}  // namespace

Result<std::string> checked_folder_name(std::string_view name) {
  // Emptiness is judged on what would be stored, so a name of blanks is refused rather than
  // stored empty; the length limit counts the name as sent.
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return fail(400, "Invalid request: name must not be empty");
  // A blank, 79 letters and a blank count as 81 and are refused, though 79 would be stored.
  if (count_scalars(name) > kMaxFolderNameChars) {
    return fail(400, "Invalid request: name must be at most 80 characters");
  }
  return std::string(trimmed);
}

Result<std::vector<db::Folder>> list_folders(db::Db& db, std::string_view project_id) {
  TRY(existing_project(db, project_id));
  return db::list_folder_rows(db, project_id);
}

Result<db::Folder> create_folder(db::Db& db, std::string_view project_id, std::string_view name) {
  TRY(existing_project(db, project_id));
  const std::string stored = TRY(checked_folder_name(name));
  return db::insert_folder_row(db, project_id, stored);
}

Result<db::Folder> rename_folder(db::Db& db, std::string_view id, std::string_view name) {
  if (!TRY(db::get_folder_row(db, id))) return fail(404, "Folder not found");
  const std::string stored = TRY(checked_folder_name(name));
  auto renamed = TRY(db::rename_folder_row(db, id, stored));
  // The folder was there a moment ago, but it can be deleted between the two calls.
  if (!renamed) return fail(404, "Folder not found");
  return std::move(*renamed);
}

Result<void> delete_folder(db::Db& db, std::string_view id) {
  if (!TRY(db::delete_folder_row(db, id))) return fail(404, "Folder not found");
  return {};
}

}  // namespace vorlik::services
