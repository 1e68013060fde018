#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/ipc_types.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {

// The application's version, fixed at build time.
std::string_view app_version();

// {name, version, repoRoots, dbPath, copilotRuntimeUrl}, in that order.
Json app_info(const settings::EffectiveSettings& settings);

// {dbPath, ok, startupError}: a failed database opening is data, never an error.
Json health(const std::optional<std::string>& startup_error,
            const settings::EffectiveSettings& settings);

// Shows the window "main" and then focuses it; nothing when there is none.
void show_main_window(Host& host);

// "light", "dark" and "system" (exact) set the window's appearance; any other
// text changes nothing. A failure carries the shell's own text.
std::expected<void, std::string> set_native_theme(Window& window, std::string_view theme);

}  // namespace vorlik::commands
