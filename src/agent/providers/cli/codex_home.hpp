#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

// What every way of running the Codex CLI shares: the user's sign-in file, the managed home the
// CLI is given in place of the user's own, and the word that carries a step's effort.
namespace vorlik::agent {

// "auth.json" in the Codex home of the settings, else in ~/.codex. Nothing is touched.
std::filesystem::path codex_auth_path(const settings::EffectiveSettings& settings);

// Whether anything exists at the sign-in path; it is neither opened nor read.
bool codex_auth_present(const settings::EffectiveSettings& settings);

// "codex-home" beside the database, private to the user, with a fixed "config.toml" that keeps
// the user's own Codex configuration, skills and project documents away from the agent, and a
// private copy of the sign-in file when the user's is newer. Problems are reported on standard
// error and the path is returned anyway: the CLI then says what it misses.
std::filesystem::path prepare_codex_home(const settings::EffectiveSettings& settings);

// The temporary folder the managed home lies in, when it does: Codex (whose temporary folder is
// the login environment's TMPDIR, else /tmp) will not set up its sandbox helper there, so a
// read-only step cannot run any command.
std::optional<std::filesystem::path> codex_home_in_temp(const settings::EffectiveSettings& settings,
                                                        const Environment& login_env);

// The Codex word for a step's effort; none leaves the effort out.
std::optional<std::string> codex_effort_name(std::optional<records::EffortLevel> effort,
                                             std::string_view model);

}  // namespace vorlik::agent
