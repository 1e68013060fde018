/*
 * Declares the scan command once: its argument, how that is read from JSON, and its answer, a list
 * of repositories.
 */
#pragma once

#include <array>
#include <vector>

#include "commands/declaration.hpp"
#include "settings/repo_scan_cache.hpp"

namespace vorlik::commands {

struct ScanReposArgs {
  // Not a fallback for null: a null `refresh` is refused as not a boolean.
  bool refresh = false;
};

}  // namespace vorlik::commands

namespace vorlik {

// Must be seen before anything instantiates JsonInput for this type, hence its place above the
// declaration.
template <>
struct JsonInput<commands::ScanReposArgs> {
  static constexpr std::string_view name = "ScanReposArgs";
  static constexpr auto fields = std::tuple{
      input_field("refresh", &commands::ScanReposArgs::refresh),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<ScanReposArgs, std::vector<settings::RepoInfo>> scan_repos{
    "scan_repos"};

inline constexpr std::array kRepoContract{declared(scan_repos)};

}  // namespace vorlik::commands::contract
