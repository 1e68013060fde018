/*
 * Declares the name, argument type and answer type of each ChatGPT account command, and gathers
 * the declarations in one array, where a new command has to be added as well as declared.
 */
#pragma once

#include <array>
#include <cstddef>

#include "commands/declaration.hpp"
#include "services/chatgpt_login.hpp"

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<NoArgs, services::ChatgptProfile> chatgpt_login{
    "chatgpt_login"};
inline constexpr CommandDeclaration<NoArgs, std::nullptr_t> chatgpt_login_cancel{
    "chatgpt_login_cancel"};
inline constexpr CommandDeclaration<NoArgs, std::nullptr_t> chatgpt_logout{"chatgpt_logout"};

inline constexpr std::array kChatgptAccountContract{
    declared(chatgpt_login), declared(chatgpt_login_cancel), declared(chatgpt_logout)};

}  // namespace vorlik::commands::contract
