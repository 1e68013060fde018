#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/engine/run_event_queue.hpp"
#include "agent/orchestrator/flow_engine.hpp"
#include "core/expected.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

// A message in a product-design thread runs no flow: a Product Specialist, a UI Designer or
// both answer it, one model turn each, working in the project's artifact workspace and reading
// the repository only for reference.
namespace vorlik::agent::orchestrator {

enum class DiscoveryPersona { specialist, designer };
enum class PersonaRoute { specialist, designer, both };

// What the run hands to a product-design turn; borrowed for the turn's length.
struct DiscoveryTurnInputs {
  std::string project_id;
  std::filesystem::path repo_path;
  std::string repo_name;
  // The project's managed artifacts folder, where the personas write.
  std::filesystem::path workspace;
  std::string message;
  std::string conversation;
  // The window's persona choice: "specialist", "designer", or anything else for automatic.
  std::optional<std::string> persona;
  records::SessionConfig session;
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::shared_ptr<db::Db> db;
  std::shared_ptr<const Environment> login_env;
  // A producer on the run's queue; the caller releases it after the turn so the pump can end.
  RunEventSender events;
  std::stop_token cancel;
  std::optional<std::filesystem::path> uploads_folder;
  // Runs the personas' turns and asks the router.
  StepRunner run_step;
};

// The persona that answers: the window's explicit choice, else the hint words of the message,
// else the router model on Ollama (Ollama not set up, a failed or an unclear answer means the
// specialist).
PersonaRoute route_discovery_persona(const DiscoveryTurnInputs& inputs);

// One persona's model turn, reported as the run step "specialist" or "designer". `take` is the
// specialist's reply of the same message, given to the designer when both answer. Fails with
// the provider's error as "<persona> failed: <error>" (its status, else 502), or with "aborted"
// (499) when it was stopped.
Result<std::string> run_product_discovery_turn(const DiscoveryTurnInputs& inputs,
                                               DiscoveryPersona persona,
                                               std::optional<std::string_view> take);

// Routes the message and runs the chosen turns; the reply of the run, or the error that ended it.
Result<std::string> run_product_design_turn(const DiscoveryTurnInputs& inputs);

// The user prompt of one persona turn.
std::string discovery_prompt(const DiscoveryTurnInputs& inputs, DiscoveryPersona persona,
                             std::optional<std::string_view> take);

}  // namespace vorlik::agent::orchestrator
