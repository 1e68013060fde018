/*
 * Declares what the folder commands accept and answer. Create and rename wrap the same FolderInput
 * under `input`, next to the id that says where it applies. The JsonInput specialisations map the
 * camelCase keys to members, and the contract entries join these types to the command names that
 * folders.cpp binds handlers to.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "db/repos/folders.hpp"

namespace vorlik::commands {

// The `name` of a folder, kept exactly as sent.
struct FolderInput {
  // An empty or blank name still decodes. Trimming and the empty check happen after the project or
  // folder has been found.
  std::string name;
};

struct CreateFolderArgs {
  std::string project_id;
  FolderInput input;
};

struct RenameFolderArgs {
  std::string id;
  FolderInput input;
};

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::FolderInput> {
  // This field has no or_default(), so leaving the name out fails as a missing field before the
  // handler runs.
  static constexpr std::string_view name = "FolderInput";
  static constexpr auto fields = std::tuple{input_field("name", &commands::FolderInput::name)};
};

template <>
struct JsonInput<commands::CreateFolderArgs> {
  static constexpr std::string_view name = "CreateFolderArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::CreateFolderArgs::project_id),
      input_field("input", &commands::CreateFolderArgs::input),
  };
};

template <>
struct JsonInput<commands::RenameFolderArgs> {
  static constexpr std::string_view name = "RenameFolderArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::RenameFolderArgs::id),
      input_field("input", &commands::RenameFolderArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<ByProjectId, std::vector<db::Folder>> list_folders{
    "list_folders"};
inline constexpr CommandDeclaration<CreateFolderArgs, db::Folder> create_folder{"create_folder"};
inline constexpr CommandDeclaration<RenameFolderArgs, db::Folder> rename_folder{"rename_folder"};
inline constexpr CommandDeclaration<ById, std::nullptr_t> delete_folder{"delete_folder"};

// A new folder command needs an entry here and another in kFolderCommands, as neither list is
// built from the other.
inline constexpr std::array kFolderContract{declared(list_folders), declared(create_folder),
                                            declared(rename_folder), declared(delete_folder)};

}  // namespace vorlik::commands::contract
