/*
 * Asks the shared app-server for its models with "model/list" and keeps the parsed answer in one
 * process-wide cache under the fingerprint of the settings. A call with the same fingerprint is
 * served from the cache; a different one starts a new request, whose list replaces the old. A
 * failed start or request leaves the cache untouched, so the next call asks again.
 */
#include "agent/providers/cli/codex_models.hpp"

#include <mutex>
#include <utility>

#include "agent/providers/cli/cli_json.hpp"
#include "agent/providers/cli/codex_app_server.hpp"

namespace vorlik::agent {
namespace {

struct ModelCache {
  // Held across the start and the request, so concurrent listings ask the server once. Taken
  // before the server slot, never inside it.
  std::mutex mutex;
  // The fingerprint the list was fetched under, then the list; empty until a request succeeds.
  std::optional<std::pair<std::string, std::vector<CodexModel>>> content;
};

ModelCache& model_cache() {
  // Allocated once and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static auto* cache = new ModelCache;
  return *cache;
}

// A result of the wrong shape gives an empty list, not an error, and that empty list is cached
// like any other.
std::vector<CodexModel> read_models(const json& result) {
  std::vector<CodexModel> models;
  if (!result.is_object()) return models;
  const auto data = result.find("data");
  if (data == result.end() || !data->is_array()) return models;
  for (const json& entry : *data) {
    auto id = text_field(entry, "id");
    if (!id) id = text_field(entry, "model");
    if (!id) continue;
    CodexModel model{.id = std::move(*id)};
    const auto hidden = entry.find("hidden");
    model.hidden = hidden != entry.end() && hidden->is_boolean() && hidden->get<bool>();
    const auto tiers = entry.find("serviceTiers");
    if (tiers != entry.end() && tiers->is_array() && !tiers->empty()) {
      model.service_tier = text_field(tiers->front(), "id");
    }
    models.push_back(std::move(model));
  }
  return models;
}

}  // namespace

Result<std::vector<CodexModel>> list_codex_models(const settings::EffectiveSettings& settings,
                                                  const Environment& login_env) {
  const std::string fingerprint = codex_fingerprint(settings);
  ModelCache& cache = model_cache();
  std::lock_guard hold(cache.mutex);
  if (cache.content && cache.content->first == fingerprint) return cache.content->second;
  const CodexServerHandle server = TRY(start_codex_app_server(settings, login_env));
  auto answer = request(*server, "model/list", json::object());
  if (!answer) return fail(500, std::move(answer).error().message);
  std::vector<CodexModel> models = read_models(*answer);
  cache.content.emplace(fingerprint, models);
  return models;
}

void clear_codex_model_cache() {
  ModelCache& cache = model_cache();
  std::lock_guard hold(cache.mutex);
  cache.content.reset();
}

}  // namespace vorlik::agent
