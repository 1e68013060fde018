#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/json_shape.hpp"
#include "services/web/engines.hpp"
#include "services/web/websearch_config.hpp"

// One query asked of every enabled engine at once, their ranked lists fused by weighted
// reciprocal rank into one.
namespace vorlik::services::web {

struct SearchHit {
  // As the first engine reported it; an http address seen again as https takes that form.
  std::string url;
  std::string title;
  std::string snippet;
  // In the order the engines first contributed.
  std::vector<EngineId> engines;
  float score = 0.0F;
};

struct EngineError {
  EngineId engine = EngineId::duckduckgo;
  std::string message;
};

struct SearchOutcome {
  std::vector<SearchHit> hits;
  std::vector<EngineError> engine_errors;
  std::vector<EngineId> engines_queried;
};

inline constexpr std::size_t kMaxSearchHits = 20;
inline constexpr std::chrono::seconds kEngineDeadline{5};

// Every engine's own deadline runs from its start; one that passes it is abandoned and reported
// as "timeout after 5s". None when `cancel` fires first.
std::optional<SearchOutcome> metasearch(const HttpClient& client, const WebSearchConfig& config,
                                        std::string_view query, std::size_t count,
                                        std::stop_token cancel,
                                        const EngineSites& sites = EngineSites{});

// The fusion alone: each engine's list (or error) in engine order with its weight.
struct EngineAnswer {
  EngineId engine = EngineId::duckduckgo;
  float weight = 1.0F;
  EngineResult result;
};
SearchOutcome fuse_results(std::vector<EngineAnswer> answers, std::size_t count);

}  // namespace vorlik::services::web

namespace vorlik {

template <>
struct JsonShape<services::web::SearchHit> {
  using R = services::web::SearchHit;
  static constexpr std::string_view name = "SearchHit";
  static constexpr auto fields =
      std::tuple{json_field("url", &R::url), json_field("title", &R::title),
                 json_field("snippet", &R::snippet), json_field("score", &R::score),
                 json_field("engines", &R::engines)};
};

template <>
struct JsonShape<services::web::EngineError> {
  using R = services::web::EngineError;
  static constexpr std::string_view name = "EngineError";
  static constexpr auto fields =
      std::tuple{json_field("engine", &R::engine), json_field("message", &R::message)};
};

template <>
struct JsonShape<services::web::SearchOutcome> {
  using R = services::web::SearchOutcome;
  static constexpr std::string_view name = "SearchOutcome";
  static constexpr auto fields =
      std::tuple{json_field("hits", &R::hits), json_field("engineErrors", &R::engine_errors),
                 json_field("enginesQueried", &R::engines_queried)};
};

}  // namespace vorlik
