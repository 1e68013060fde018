/*
 * Declares the arguments and answers of the two project file commands. The JsonInput
 * specialisations map JSON keys to struct members, the declarations join each argument record to
 * its answer type, and the array hands both to the list of declared commands. The dispatcher's
 * table takes names and readers from the same declarations.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "services/project_files.hpp"

namespace vorlik::commands {

struct ListProjectFilesArgs {
  std::string id;
  // May be absent or null in the call; both forms are accepted.
  std::optional<std::string> dir;
};

struct ReadProjectFileArgs {
  std::string id;
  std::string path;
};

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::ListProjectFilesArgs> {
  static constexpr std::string_view name = "ListProjectFilesArgs";
  // Fields are read in this order and the first refusal ends the reading, so a bad `id` is
  // reported before a bad `dir`.
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::ListProjectFilesArgs::id),
      input_field("dir", &commands::ListProjectFilesArgs::dir),
  };
};

template <>
struct JsonInput<commands::ReadProjectFileArgs> {
  static constexpr std::string_view name = "ReadProjectFileArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::ReadProjectFileArgs::id),
      input_field("path", &commands::ReadProjectFileArgs::path),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<ListProjectFilesArgs, std::vector<services::ProjectFileEntry>>
    list_project_files{"list_project_files"};
inline constexpr CommandDeclaration<ReadProjectFileArgs, services::ProjectFileContent>
    read_project_file{"read_project_file"};

// declared() erases the differing argument and answer types, which lets both commands share one
// array.
inline constexpr std::array kFileContract{declared(list_project_files),
                                          declared(read_project_file)};

}  // namespace vorlik::commands::contract
