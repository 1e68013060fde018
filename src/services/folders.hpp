#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/folders.hpp"

namespace vorlik::services {

// The name a folder is stored under: `name` without surrounding white space. Refused when
// nothing remains, or when `name` as sent has more than 80 characters.
Result<std::string> checked_folder_name(std::string_view name);

Result<std::vector<db::Folder>> list_folders(db::Db& db, std::string_view project_id);
Result<db::Folder> create_folder(db::Db& db, std::string_view project_id, std::string_view name);
Result<db::Folder> rename_folder(db::Db& db, std::string_view id, std::string_view name);
// The folder's threads stay, at the top level of their project.
Result<void> delete_folder(db::Db& db, std::string_view id);

}  // namespace vorlik::services
