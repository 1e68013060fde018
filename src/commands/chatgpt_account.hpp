#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// chatgpt_login, chatgpt_login_cancel, chatgpt_logout. Their failures reach the window as plain
// text.
std::span<const CommandSpec> chatgpt_account_commands();

}  // namespace vorlik::commands
