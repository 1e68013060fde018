#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "db/db.hpp"
#include "records/run_state.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// Sub-agents nest at most this deep below the root run.
inline constexpr std::uint32_t kMaxSpawnDepth = 3;
// Children ever started under one root run, fan-out branches and sub-agents of all levels.
inline constexpr std::uint64_t kMaxChildrenPerRoot = 100;

// One prepared child agent run.
struct ChildRequest {
  std::string label;
  records::ProviderKind provider = records::ProviderKind::codex;
  std::string model;
  std::optional<records::EffortLevel> effort;
  std::string role;
  std::string system_prompt;
  std::string prompt;
  std::vector<std::filesystem::path> skill_dirs;
  std::uint64_t max_iterations = 12;
  std::optional<double> temperature;
};

// How one child run ended; status is "done", "error" or "cancelled".
struct ChildRunResult {
  std::optional<records::StepUsage> usage;
  std::string label;
  std::string status;
  std::string output;
  std::optional<std::string> run_id;
  std::optional<std::string> error;
};

// What every child of one fan-out or spawn call shares.
struct ChildRunSettings {
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::filesystem::path repo_path;
  std::optional<std::filesystem::path> uploads_folder;
  // The fan-out step the children belong to; none for spawned sub-agents.
  std::optional<std::string> spawn_step_id;
  std::shared_ptr<db::Db> db;
  std::shared_ptr<const Environment> login_env;
  // A child of a step that may not change the repository may not either.
  bool read_only = false;
};

// How a live run starts children. The run engine makes one for every live run, whatever its
// provider: fan-out needs it on the command-line agents too, while only API steps carry it on to
// their providers (where it offers the spawn tool).
struct SpawnContext {
  // The root run is level 0; each child run one deeper.
  std::uint32_t level = 0;
  // Shared by every context of one root run; it only grows.
  std::shared_ptr<std::atomic<std::uint64_t>> child_slots =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Runs one child registered under this context's run, to its end. Failures are results.
  std::function<ChildRunResult(const ChildRequest&, const ChildRunSettings&)> run_child;
  // Whether a provider can be used with these settings now.
  std::function<bool(const settings::EffectiveSettings&, records::ProviderKind)> provider_ready;
};

}  // namespace vorlik::agent
