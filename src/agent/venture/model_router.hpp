#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/orchestrator/flow_engine.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "records/provider_table.hpp"
#include "settings/settings.hpp"

// The one road of the founder and persona routers to their model: a single quiet step through
// the run's step runner, so whoever drives a run sees its routers too.
namespace vorlik::agent {

// What a router borrows of its run.
struct RouterRun {
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::filesystem::path work_root;
  std::shared_ptr<const Environment> login_env;
  std::shared_ptr<db::Db> db;
  std::stop_token cancel;
  orchestrator::StepRunner run_step;
};

struct RouterQuestion {
  records::ProviderKind provider;
  std::string_view model;
  // The router's instructions, sent as the system text.
  std::string_view instructions;
  // Only its first 2,000 characters are sent.
  std::string_view message;
};

// The router model's answer; none when its provider is not set up (then nothing of the message
// is sent) or when the call fails or is stopped. Nothing the step streams or logs is shown.
std::optional<std::string> ask_router_model(const RouterRun& run, const RouterQuestion& question);

}  // namespace vorlik::agent
