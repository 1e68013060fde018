#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "agent/engine/spawn_context.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "records/run_state.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// What one agent step is given; providers and tools read these fields and no others.
struct StepRequest {
  std::string prompt;
  std::string system_prompt;
  // Empty: the provider's default model.
  std::string model;
  // The step's working folder.
  std::filesystem::path repo_root;
  // The curated skill folders of the step's role, in order.
  std::vector<std::filesystem::path> role_skills;
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::shared_ptr<const Environment> login_env;
  std::shared_ptr<db::Db> db;
  std::optional<std::filesystem::path> additional_readable_folder;
  std::optional<std::filesystem::path> artifacts_folder;
  bool artifact_tool = false;
  bool read_only = false;
  bool fast = false;
  std::optional<records::EffortLevel> effort;
  std::optional<double> temperature;
  // The step's iteration bound, for the providers that honour one.
  std::uint64_t max_iterations = 12;
  // Present when the step may start sub-agents.
  std::shared_ptr<const SpawnContext> spawn;
  // The run's cancel signal: set once, seen by every step and tool of the run.
  std::stop_token cancel;
  // A router's one question: Ollama answers it in a single plain chat request (model, system
  // prompt and prompt, no streaming or tools); every other provider runs it as a step.
  bool router_question = false;
};

struct StepCompleted {
  std::optional<records::StepUsage> usage;
  std::string text;
};

// The run's cancel signal ended the step; the text is what it had produced so far.
struct StepCancelled {
  std::string text;
};

struct StepFailed {
  std::string message;
  // The provider's own status when it answered with one.
  std::optional<std::uint16_t> status;
};

using StepOutcome = std::variant<StepCompleted, StepCancelled, StepFailed>;

}  // namespace vorlik::agent
