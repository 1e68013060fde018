#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "services/web/websearch_config.hpp"

// The web search settings as the window shows and changes them. The Brave Search API key never
// leaves: the view says only whether one is stored.
namespace vorlik::services::web {

// Every engine's entry, under its wire name.
struct WebSearchEngineTable {
  EngineConfig duckduckgo;
  EngineConfig brave;
  EngineConfig bing;
  EngineConfig wikipedia;
  EngineConfig brave_api;
};

struct WebSearchConfigView {
  WebSearchEngineTable engines;
  SafeSearch safesearch = SafeSearch::moderate;
  std::optional<std::string> locale;
  bool brave_api_key_set = false;
};

// What to change: engines named replace their entries whole; null leaves the engines and the
// level alone and deletes the locale or the key.
struct WebSearchConfigPatch {
  std::optional<std::map<EngineId, EngineConfig>> engines;
  std::optional<SafeSearch> safesearch;
  std::optional<std::optional<std::string>> locale;
  std::optional<std::optional<std::string>> brave_api_key;
};

WebSearchConfigView build_websearch_config_view(db::Db& db, const std::filesystem::path& db_path);

// Checks the whole patch first (400: a locale of anything but letters, digits and "-", a weight
// too large for a 32-bit float), then writes each setting in turn and answers the view read
// back. Writes before a failure stay.
Result<WebSearchConfigView> update_websearch_settings(db::Db& db,
                                                      const std::filesystem::path& db_path,
                                                      const WebSearchConfigPatch& patch);

}  // namespace vorlik::services::web

namespace vorlik {

template <>
struct JsonShape<services::web::EngineConfig> {
  using R = services::web::EngineConfig;
  static constexpr std::string_view name = "EngineConfig";
  static constexpr auto fields =
      std::tuple{json_field("enabled", &R::enabled), json_field("weight", &R::weight)};
};

template <>
struct JsonShape<services::web::WebSearchEngineTable> {
  using R = services::web::WebSearchEngineTable;
  static constexpr std::string_view name = "WebSearchEngines";
  static constexpr auto fields =
      std::tuple{json_field("duckduckgo", &R::duckduckgo), json_field("brave", &R::brave),
                 json_field("bing", &R::bing), json_field("wikipedia", &R::wikipedia),
                 json_field("braveApi", &R::brave_api)};
};

template <>
struct JsonShape<services::web::WebSearchConfigView> {
  using R = services::web::WebSearchConfigView;
  static constexpr std::string_view name = "WebSearchConfigView";
  static constexpr auto fields = std::tuple{
      json_field("engines", &R::engines), json_field("safesearch", &R::safesearch),
      json_field("locale", &R::locale), json_field("braveApiKeySet", &R::brave_api_key_set)};
};

}  // namespace vorlik
