#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/agents.hpp"
#include "db/repos/flows_definition.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

namespace vorlik::services {

struct BuiltinAgent {
  std::string id;
  db::NewAgent input;
};

struct BuiltinFlow {
  std::string id;
  db::NewFlow flow;
};

// The model the settings name for a provider (the built-ins take theirs from here).
std::string default_model_for(records::ProviderKind provider,
                              const settings::EffectiveSettings& settings);

// One agent per engineering role, then one per founder role, in catalogue order.
std::vector<BuiltinAgent> builtin_agent_seeds(const settings::EffectiveSettings& settings);
std::vector<BuiltinFlow> builtin_flow_seeds(const settings::EffectiveSettings& settings);

// SHA-256 (64 lower-case hex digits) of the canonical text of everything that would be seeded.
std::string seed_hash(const std::vector<BuiltinAgent>& agents,
                      const std::vector<BuiltinFlow>& flows);

// Brings the agents and flows tables in line with the built-ins: nothing is written when the
// stored fingerprint matches; otherwise every built-in the user has not edited is replaced,
// edited ones are left alone and deleted built-in flows stay deleted. Not one transaction: a
// failure keeps what was done and leaves the fingerprint, so the next start repeats the work.
Result<void> seed_builtins(db::Db& db, const settings::EffectiveSettings& settings);

}  // namespace vorlik::services
