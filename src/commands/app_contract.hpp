/*
 * Declares the argument and answer types of the commands about the app and its window. Just one of
 * them takes arguments; the rest use NoArgs and need no JsonInput of their own.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "commands/info.hpp"

namespace vorlik::commands {

// The theme is plain text here: reading the arguments checks that it is a string, not which themes
// exist.
struct SetNativeThemeArgs {
  std::string theme;
};

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::SetNativeThemeArgs> {
  static constexpr std::string_view name = "SetNativeThemeArgs";
  static constexpr auto fields = std::tuple{
      input_field("theme", &commands::SetNativeThemeArgs::theme),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<NoArgs, AppInfo> app_info{"app_info"};
inline constexpr CommandDeclaration<NoArgs, Health> health{"health"};
inline constexpr CommandDeclaration<NoArgs, std::vector<ModelEntry>> list_models{"list_models"};
inline constexpr CommandDeclaration<NoArgs, std::nullptr_t> show_main_window{"show_main_window"};
inline constexpr CommandDeclaration<SetNativeThemeArgs, std::nullptr_t> set_native_theme{
    "set_native_theme"};

// Gathers the declarations under one element type; a new one must be added here too.
inline constexpr std::array kAppContract{declared(app_info), declared(health),
                                         declared(list_models), declared(show_main_window),
                                         declared(set_native_theme)};

}  // namespace vorlik::commands::contract
