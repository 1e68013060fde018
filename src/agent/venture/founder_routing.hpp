#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/venture/product_design.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

struct FounderRouteInput {
  std::string_view prompt;
  records::SessionConfig session;
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::shared_ptr<db::Db> db;
  std::filesystem::path work_root;
  std::shared_ptr<const Environment> login_env;
  std::stop_token cancel;
  // How the router model is asked: one step whose updates go nowhere.
  orchestrator::StepRunner run_step;
};

struct FounderRoute {
  std::string primary;
  std::vector<std::string> specialists;

  friend bool operator==(const FounderRoute&, const FounderRoute&) = default;
};

// The founder role a message goes to: by the journey phase it names, by the fixed and keyword
// rules, else by asking a model. Never fails: every failure routes to idea intake.
FounderRoute route_founder_role(const FounderRouteInput& input);

// The rules alone; none when no rule decides.
std::optional<FounderRoute> route_founder_by_rules(std::string_view prompt);

}  // namespace vorlik::agent
