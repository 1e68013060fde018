#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// A named group of one project's threads.
struct Folder {
  std::string id;
  std::string project_id;
  std::string name;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Folder&, const Folder&) = default;
};

DbResult<Folder> read_folder_row(const Row& row);

// Binds the parameters to a statement the caller prepared under its lock and reads its one row;
// no row is the "no row" error.
template <typename... Params>
DbResult<Folder> query_folder_row(Statement& statement, const Params&... params) {
  TRY(statement.bind_all(params...));
  return statement.one(read_folder_row);
}

Result<std::optional<Folder>> get_folder_row(Db& db, std::string_view id);

// By name with ASCII letters folded; other characters compare by their bytes.
Result<std::vector<Folder>> list_folder_rows(Db& db, std::string_view project_id);

// `name` is stored as given; one timestamp fills both times.
Result<Folder> insert_folder_row(Db& db, std::string_view project_id, std::string_view name);

// None when no folder has that id.
Result<std::optional<Folder>> rename_folder_row(Db& db, std::string_view id, std::string_view name);

// Whether a folder was deleted. Its threads stay, without folder and otherwise untouched.
Result<bool> delete_folder_row(Db& db, std::string_view id);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Folder> {
  static constexpr std::string_view name = "Folder";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Folder::id),
      json_field("projectId", &db::Folder::project_id),
      json_field("name", &db::Folder::name),
      json_field("createdAt", &db::Folder::created_at),
      json_field("updatedAt", &db::Folder::updated_at),
  };
};

}  // namespace vorlik
