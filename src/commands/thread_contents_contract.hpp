/*
 * Declares the name, argument type and answer type of each command on a thread's contents, without
 * any handler. The command table binds handlers to these constants, and the array at the end
 * collects the same declarations in one list.
 */
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "commands/declaration.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/thread_changes.hpp"
#include "db/repos/threads.hpp"

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<ById, db::Thread> get_thread{"get_thread"};
// An answer type of nullptr_t means that success carries no data and the caller receives null.
inline constexpr CommandDeclaration<ById, std::nullptr_t> delete_thread{"delete_thread"};
inline constexpr CommandDeclaration<ById, std::vector<db::Message>> list_thread_messages{
    "list_thread_messages"};
inline constexpr CommandDeclaration<ById, std::nullptr_t> clear_thread_messages{
    "clear_thread_messages"};
inline constexpr CommandDeclaration<ById, std::vector<db::ThreadRunItem>> list_thread_runs{
    "list_thread_runs"};
inline constexpr CommandDeclaration<ById, std::vector<db::ThreadChange>> list_thread_changes{
    "list_thread_changes"};

// The size is deduced from the entries, so a new declaration that is left out here still compiles.
inline constexpr std::array kThreadContentContract{
    declared(get_thread),           declared(delete_thread),
    declared(list_thread_messages), declared(clear_thread_messages),
    declared(list_thread_runs),     declared(list_thread_changes),
};

}  // namespace vorlik::commands::contract
