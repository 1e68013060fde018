/*
 * Sends one query to the configured engines in parallel and fuses their ranked lists into one list
 * ordered by score. metasearch picks engines and weights, runs one job per engine through
 * join_detached and hands the answers to fuse_results, which adds up weight / position for hits
 * that share a canonical address. Answers and jobs are built in step, so the index alone ties a
 * result to its engine.
 */
#include "services/web/metasearch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/web/detached_join.hpp"
#include "services/web/web_url.hpp"

namespace vorlik::services::web {
namespace {

float default_weight(EngineId engine) {
  if (engine == EngineId::wikipedia) return 0.5F;
  if (engine == EngineId::brave_api) return 1.5F;
  return 1.0F;
}

void merge_into(SearchHit& stored, const EngineHit& hit, EngineId engine, float contribution) {
  stored.score += contribution;
  // An engine may list the same page twice: both ranks count towards the score, but the engine is
  // named once.
  if (std::ranges::find(stored.engines, engine) == stored.engines.end())
    stored.engines.push_back(engine);
  // Length is measured in Unicode scalars, so multi-byte text gains nothing from its bytes; a tie
  // keeps the stored text.
  if (count_scalars(hit.title) > count_scalars(stored.title)) stored.title = hit.title;
  if (count_scalars(hit.snippet) > count_scalars(stored.snippet)) stored.snippet = hit.snippet;
  if (stored.url.starts_with("http://") && hit.url.starts_with("https://")) stored.url = hit.url;
}

}  // namespace

SearchOutcome fuse_results(std::vector<EngineAnswer> answers, std::size_t count) {
  SearchOutcome outcome;
  // Canonical address to index in `fused`. The indexes hold because `fused` only grows during the
  // loop and is sorted after the last lookup.
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<SearchHit> fused;
  for (EngineAnswer& answer : answers) {
    outcome.engines_queried.push_back(answer.engine);
    if (!answer.result) {
      outcome.engine_errors.push_back({answer.engine, std::move(answer.result).error().message});
      continue;
    }
    for (const EngineHit& hit : *answer.result) {
      auto key = canonical_url(hit.url);
      if (!key) continue;
      // Position 0 counts as 1, which also avoids a division by zero. Weight 0.5 at position 2
      // adds 0.25.
      const float contribution = answer.weight / std::max(static_cast<float>(hit.position), 1.0F);
      const auto [found, inserted] = seen.try_emplace(std::move(*key), fused.size());
      if (inserted) {
        fused.push_back({hit.url, hit.title, hit.snippet, {answer.engine}, contribution});
      } else {
        merge_into(fused[found->second], hit, answer.engine, contribution);
      }
    }
  }
  std::ranges::stable_sort(
      fused, [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
  if (fused.size() > count) fused.resize(count);
  outcome.hits = std::move(fused);
  return outcome;
}

std::optional<SearchOutcome> metasearch(const HttpClient& client, const WebSearchConfig& config,
                                        std::string_view query, std::size_t count,
                                        std::stop_token cancel, const EngineSites& sites) {
  const SearchOptions options{std::string(trim(query)), config.locale, config.safesearch};
  std::vector<EngineId> order = {EngineId::duckduckgo, EngineId::brave, EngineId::bing,
                                 EngineId::wikipedia};
  if (config.brave_api_key) order.push_back(EngineId::brave_api);

  std::vector<EngineAnswer> answers;
  std::vector<std::function<EngineResult(std::stop_token)>> jobs;
  for (const EngineId engine : order) {
    const auto entry = config.engines.find(engine);
    // An engine without an entry counts as enabled and takes its default weight.
    if (entry != config.engines.end() && !entry->second.enabled) continue;
    const float weight =
        entry != config.engines.end() ? entry->second.weight : default_weight(engine);
    answers.push_back({engine, weight, {}});
    // Everything is captured by value: an abandoned job may still be running after metasearch has
    // returned, so it must not refer to this frame.
    jobs.emplace_back(
        [engine, client, sites, options, key = config.brave_api_key](std::stop_token stop) {
          const EngineContext context{client, sites, key};
          return search_engine(engine, context, options, stop);
        });
  }
  auto joined = join_detached<EngineResult>(
      "web-engine", std::move(jobs), cancel, deadline_after(kEngineDeadline),
      [](const AppError& error) {
        return EngineResult(fail(error.status, "request failed: " + error.message));
      });
  if (joined.cancelled) return std::nullopt;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    answers[i].result =
        joined.results[i]
            ? std::move(*joined.results[i])
            : EngineResult(fail(504, fmt::format("timeout after {}s", kEngineDeadline.count())));
  }
  // A count of 0 becomes 1 and 50 becomes 20.
  return fuse_results(std::move(answers), std::clamp<std::size_t>(count, 1, kMaxSearchHits));
}

}  // namespace vorlik::services::web
