/*
 * Builds the status entry of each provider: whether it can be used, why, and which models it
 * offers. `provider_status` picks a builder by kind; the builders start from `base_status`, then
 * add the configured or pinned model to a live listing, or to a built-in list when there is none.
 * `collect_provider_statuses` first runs the checks that may wait, then fills the remaining slots
 * itself and returns them in `kStatusOrder`. `provider_statuses_after_refresh` renews the ChatGPT
 * tokens before it takes the settings snapshot, so the checks see the renewed ones.
 */
#include "agent/providers/models/provider_statuses.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

#include "agent/providers/api/provider_config.hpp"
#include "agent/providers/cli/codex_home.hpp"
#include "agent/providers/cli/codex_models.hpp"
#include "agent/providers/models/claude_model_probe.hpp"
#include "agent/providers/models/model_catalogues.hpp"
#include "agent/providers/models/model_ids.hpp"
#include "core/threads.hpp"
#include "services/chatgpt_refresh.hpp"

namespace vorlik::agent {

namespace {

using records::ProviderKind;

// Offered even when signed out. It also stands in the built-in list, and the final dedup in
// `chatgpt_status` removes the second copy.
constexpr std::string_view kChatgptPinnedModel = "gpt-5.6-sol";

// How long the status view waits for the Codex CLI's own listing; one that comes later still
// fills the listing's cache for the next view.
constexpr std::chrono::seconds kCodexListingBound{6};

// Keep this order deliberate: `codex_status` does not sort, so after the configured model these
// ids appear just as they stand here.
std::vector<CodexModel> default_codex_models() {
  const auto model = [](std::string id, bool fast = false) {
    return CodexModel{.id = std::move(id),
                      .service_tier = fast ? std::optional<std::string>("fast") : std::nullopt};
  };
  return {model("gpt-5.6-sol", true),  model("gpt-5.6-terra"), model("gpt-5.6-luna"),
          model("gpt-5.5", true),      model("gpt-5.4"),       model("gpt-5.4-mini"),
          model("gpt-5.3-codex-spark")};
}

// Used when the account is connected but its catalogue fails or is empty. The order here has no
// effect, as the result is sorted.
constexpr std::array<std::string_view, 7> kChatgptBuiltinModels = {
    "gpt-5.6-sol", "gpt-5.6-sol-pro", "gpt-5.6-terra", "gpt-5.6-luna",
    "gpt-5.5",     "gpt-5.4",         "gpt-5.4-mini"};
// Keep these a subset of the built-in models above, or a fast id would be reported that `models`
// does not offer.
constexpr std::array<std::string_view, 2> kChatgptBuiltinFast = {"gpt-5.6-sol", "gpt-5.5"};

// The `error_code` overload makes a path that cannot be examined count as absent instead of
// throwing. Existence is the whole test: a folder passes too.
bool entry_exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error) && !error;
}

std::vector<std::string> texts(std::span<const std::string_view> ids) {
  return {ids.begin(), ids.end()};
}

// The setup hint is filled in only for an unavailable provider; a builder that wants one on an
// available provider must add it itself, as `codex_status` does.
ProviderStatus base_status(ProviderKind kind, bool available, std::string detail) {
  const auto& descriptor = records::provider_descriptor(kind);
  ProviderStatus status;
  status.provider = kind;
  status.label = descriptor.display_name;
  status.available = available;
  status.detail = std::move(detail);
  if (!available) status.config_hint = std::string(descriptor.setup_hint);
  return status;
}

// A bare alias is dropped when a full id of that family is listed.
void drop_covered_aliases(std::vector<std::string>& ids) {
  std::erase_if(ids, [&](const std::string& id) {
    // Only these four exact words are aliases. "opus" looks for the prefix "claude-opus", so
    // claude-opus-4-8 covers it; an alias with no such id in the list stays.
    if (id != "sonnet" && id != "haiku" && id != "fable" && id != "opus") return false;
    const std::string family = "claude-" + id;
    return std::ranges::any_of(ids,
                               [&](const std::string& other) { return other.starts_with(family); });
  });
}

// Shared by `status_may_wait` and `claude_status`, so both agree on when the CLI gets probed.
bool claude_found(const settings::EffectiveSettings& settings) {
  return entry_exists(settings.providers[ProviderKind::claude].cli_path);
}

bool codex_found(const settings::EffectiveSettings& settings) {
  return codex_auth_present(settings) ||
         entry_exists(settings.providers[ProviderKind::codex].cli_path);
}

// The sign-in shows as the provider's `api_key`; an empty string would still count as connected.
bool chatgpt_connected(const settings::EffectiveSettings& settings) {
  return settings.providers[ProviderKind::chatgpt].api_key.has_value();
}

// An API provider with a key lists its models over HTTP; Azure's deployments are never listed.
bool api_lists_models(const settings::EffectiveSettings& settings, ProviderKind kind) {
  return kind != ProviderKind::azure && settings.providers[kind].api_key.has_value();
}

// Whether the check asks a process or a service; every other check only reads the settings.
bool status_may_wait(ProviderKind kind, const settings::EffectiveSettings& settings) {
  // Each case must match the condition under which the builder calls out. If one wrongly gave
  // false, the check would still run, but on the calling thread, holding up the checks after it.
  switch (kind) {
    case ProviderKind::claude:
      return claude_found(settings);
    case ProviderKind::codex:
      return codex_found(settings);
    case ProviderKind::chatgpt:
      return chatgpt_connected(settings);
    default:
      return api_lists_models(settings, kind);
  }
}

ProviderStatus claude_status(const settings::EffectiveSettings& settings,
                             const Environment& login_env) {
  const std::string& path = settings.providers[ProviderKind::claude].cli_path;
  const bool found = claude_found(settings);
  // The configured model goes in first, and since this list is deduplicated but not sorted, it
  // stays at the front.
  std::vector<std::string> ids{settings.providers[ProviderKind::claude].model};
  std::ranges::move(found ? probe_cli_models(path, login_env) : claude_builtin_models(),
                    std::back_inserter(ids));
  // Added even after a successful probe, so a short CLI listing still leaves the built-ins on
  // offer. When the CLI is missing this is a second copy, which the dedup removes.
  std::ranges::move(claude_builtin_models(), std::back_inserter(ids));
  ids = dedup_model_ids(std::move(ids));
  drop_covered_aliases(ids);
  ProviderStatus status =
      base_status(ProviderKind::claude, found,
                  found ? fmt::format("Local CLI at {} (uses your Claude subscription login)", path)
                        : "Claude Code CLI not found");
  status.models = std::move(ids);
  return status;
}

// The CLI's own listing, or the built-in list when it fails, is empty or takes too long.
std::vector<CodexModel> listed_codex_models(const settings::EffectiveSettings& settings,
                                            const Environment& login_env) {
  // Settings and environment are captured by value: the task may still be running after this
  // function has stopped waiting, when the caller's objects may be gone.
  auto listing = start_task(
      "codex-models", [settings, login_env] { return list_codex_models(settings, login_env); });
  // The test for a started task must come first, since there is otherwise nothing to wait on.
  if (!listing || listing->wait_for(kCodexListingBound) != std::future_status::ready)
    return default_codex_models();
  auto models = listing->get();
  if (!models || models->empty()) return default_codex_models();
  return std::move(*models);
}

ProviderStatus codex_status(const settings::EffectiveSettings& settings,
                            const Environment& login_env) {
  const bool signed_in = codex_auth_present(settings);
  const bool found = codex_found(settings);
  ProviderStatus status =
      base_status(ProviderKind::codex, found,
                  signed_in ? "Codex app-server (uses your existing Codex/ChatGPT login)"
                  : found   ? "Codex CLI present — run `codex login` if calls fail"
                            : "Codex CLI not found");
  // With only the program present the provider counts as available, so `base_status` left the hint
  // out; it is added here because a login may still be needed.
  if (!signed_in && found)
    status.config_hint = std::string(records::provider_descriptor(ProviderKind::codex).setup_hint);
  const std::vector<CodexModel> records =
      found ? listed_codex_models(settings, login_env) : default_codex_models();
  std::vector<std::string> ids{settings.providers[ProviderKind::codex].model};
  // Two passes put visible models ahead of hidden ones. With gpt-5.5 configured and gpt-x
  // (hidden), gpt-5.5, gpt-y listed, the result is gpt-5.5, gpt-y, gpt-x. A hidden model that is
  // the configured one keeps its first place.
  for (const CodexModel& model : records)
    if (!model.hidden) ids.push_back(model.id);
  for (const CodexModel& model : records) {
    if (model.hidden) {
      ids.push_back(model.id);
      status.hidden_models.push_back(model.id);
    }
    // Any service tier marks a model as fast, whatever the tier is called, and hidden models are
    // included.
    if (model.service_tier) status.fast_models.push_back(model.id);
  }
  status.models = dedup_model_ids(std::move(ids));
  return status;
}

ProviderStatus chatgpt_status(const settings::EffectiveSettings& settings) {
  const bool connected = chatgpt_connected(settings);
  std::string detail = "Not signed in";
  if (connected) {
    const auto& email = settings.chatgpt_email;
    const auto& plan = settings.chatgpt_plan;
    // Without an email the plan is not shown either; an empty plan is treated like a missing one.
    detail = !email                   ? "Signed in with ChatGPT"
             : plan && !plan->empty() ? fmt::format("Signed in as {} · {}", *email, *plan)
                                      : fmt::format("Signed in as {}", *email);
  }
  ProviderStatus status = base_status(ProviderKind::chatgpt, connected, std::move(detail));
  // The pinned model takes the place the configured one has in the other builders; the configured
  // ChatGPT model is not added.
  std::vector<std::string> models{std::string(kChatgptPinnedModel)};
  if (connected) {
    const auto catalogue = list_chatgpt_catalogue(settings);
    if (catalogue && !catalogue->empty()) {
      std::vector<std::string> ids;
      for (const auto& entry : *catalogue) {
        ids.push_back(entry.id);
        // Fast ids keep the catalogue's order; only `models` is sorted.
        if (entry.fast_tier) status.fast_models.push_back(entry.id);
      }
      std::ranges::move(sorted_model_ids(std::move(ids)), std::back_inserter(models));
    } else {
      std::ranges::move(texts(kChatgptBuiltinModels), std::back_inserter(models));
      status.fast_models = texts(kChatgptBuiltinFast);
    }
  }
  status.models = sorted_model_ids(std::move(models));
  return status;
}

}  // namespace

ProviderStatus api_provider_status(const settings::EffectiveSettings& settings, ProviderKind kind) {
  const settings::ProviderSettings& provider = settings.providers[kind];
  const auto& descriptor = records::provider_descriptor(kind);
  const bool azure = kind == ProviderKind::azure;
  const std::string base_url =
      azure ? normalize_openai_base_url(provider.base_url) : provider.base_url;
  // Azure needs an endpoint as well as a key, and the URL is tested after normalizing.
  const bool available = provider.api_key.has_value() && (!azure || !base_url.empty());
  std::string detail =
      !available ? (azure ? "No endpoint URL / API key configured" : "No API key configured")
      : kind == ProviderKind::ollama
          ? fmt::format("Ollama Cloud at {}", base_url)
          : fmt::format("{} API at {}", descriptor.display_name, base_url);
  ProviderStatus status = base_status(kind, available, std::move(detail));

  std::optional<std::vector<std::string>> listed;
  if (api_lists_models(settings, kind)) listed = list_provider_models(kind, settings);
  // A failed listing and an empty one are treated alike: both give the built-in ids.
  std::vector<std::string> base =
      listed && !listed->empty() ? std::move(*listed) : texts(default_model_ids(kind));
  // Must run before `base` is moved away below. It also runs before the configured model is added,
  // so that model counts as fast only if the list itself holds it. The prefix test lets longer ids
  // of the same model through.
  if (kind == ProviderKind::anthropic)
    std::ranges::copy_if(base, std::back_inserter(status.fast_models),
                         [](const std::string& id) { return id.starts_with("claude-opus-4-8"); });
  // Being first does not keep it on top, since the sort follows: a configured gpt-5.5 with o3-mini
  // and o1 listed gives gpt-5.5, o1, o3-mini.
  base.insert(base.begin(), provider.model);
  status.models = sorted_model_ids(std::move(base));
  return status;
}

ProviderStatus provider_status(ProviderKind kind, const settings::EffectiveSettings& settings,
                               const Environment& login_env) {
  switch (kind) {
    case ProviderKind::claude:
      return claude_status(settings, login_env);
    case ProviderKind::codex:
      return codex_status(settings, login_env);
    case ProviderKind::chatgpt:
      return chatgpt_status(settings);
    default:
      return api_provider_status(settings, kind);
  }
}

std::vector<ProviderStatus> collect_provider_statuses(const settings::EffectiveSettings& settings,
                                                      const Environment& login_env) {
  // One slot for each place in `kStatusOrder`; a slot still empty after the parallel part marks a
  // check that has yet to run.
  std::array<std::optional<ProviderStatus>, kStatusOrder.size()> checked;
  // Only the checks that ask a process or a service get threads of their own: the model list is
  // polled every minute, and starting eleven threads cost more than the checks that only read
  // the settings. A check whose thread could not start runs here instead.
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < kStatusOrder.size(); ++i)
    if (status_may_wait(kStatusOrder[i], settings)) waiting.push_back(i);
  (void)run_in_parallel("provider-status", waiting.size(), [&](std::size_t n) {
    // `n` counts within `waiting`, not within the status order: with Claude and Grok waiting,
    // `waiting` is {0, 6} and n = 1 fills slot 6. The indices are distinct, so no two tasks write
    // the same slot and no lock is needed.
    checked[waiting[n]] = provider_status(kStatusOrder[waiting[n]], settings, login_env);
  });
  std::vector<ProviderStatus> statuses;
  statuses.reserve(checked.size());
  // Walking the slots by index gives the fixed order, whichever check finished first.
  for (std::size_t i = 0; i < checked.size(); ++i)
    statuses.push_back(checked[i] ? std::move(*checked[i])
                                  : provider_status(kStatusOrder[i], settings, login_env));
  return statuses;
}

std::vector<ProviderStatus> provider_statuses_after_refresh(db::Db& db,
                                                            settings::SharedSettings& settings,
                                                            const Environment& login_env) {
  const auto refreshed = services::ensure_fresh_chatgpt_tokens(db, settings);
  auto statuses = collect_provider_statuses(settings::settings_snapshot(settings), login_env);
  if (refreshed) return statuses;
  // The search cannot miss, because `kStatusOrder` contains ChatGPT and an entry is made for every
  // place in it; hence no test against the end.
  const auto chatgpt =
      std::ranges::find(statuses, ProviderKind::chatgpt, &ProviderStatus::provider);
  // The snapshot may still hold the old token, in which case the entry was built as signed in; it
  // is overwritten here with the reason the refresh failed.
  chatgpt->available = false;
  chatgpt->detail = refreshed.error().message;
  chatgpt->models.clear();
  chatgpt->fast_models.clear();
  return statuses;
}

}  // namespace vorlik::agent
