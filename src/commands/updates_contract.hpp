#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "commands/declaration.hpp"
#include "services/updates/update_manifest.hpp"

namespace vorlik::commands::contract {

// None when no newer build is offered.
inline constexpr CommandDeclaration<NoArgs, std::optional<services::UpdateInfo>> update_check{
    "update_check"};

// On success the application restarts; the null answer is never read.
inline constexpr CommandDeclaration<NoArgs, std::nullptr_t> update_install{"update_install"};

inline constexpr std::array kUpdateContract{declared(update_check), declared(update_install)};

}  // namespace vorlik::commands::contract
