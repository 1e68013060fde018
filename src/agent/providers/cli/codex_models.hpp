#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

struct CodexModel {
  std::string id;
  // The id of the model's first service tier, when it has one.
  std::optional<std::string> service_tier;
  bool hidden = false;

  friend bool operator==(const CodexModel&, const CodexModel&) = default;
};

// The models the Codex CLI offers, asked of the shared app-server once per fingerprint (the CLI
// and the sign-in file) and kept until the server is shut down.
Result<std::vector<CodexModel>> list_codex_models(const settings::EffectiveSettings& settings,
                                                  const Environment& login_env);

// Forgets the kept list; part of shutting the server down.
void clear_codex_model_cache();

}  // namespace vorlik::agent
