#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

// The web search's settings: which engines take part and with what weight, the safe-search
// level, the locale and the Brave Search API key, read afresh for every search.
namespace vorlik::services::web {

// The values order the engines wherever an order is needed.
enum class EngineId : std::uint8_t { duckduckgo, brave, bing, wikipedia, brave_api };

inline constexpr std::array<EngineId, 5> kEngineIds = {EngineId::duckduckgo, EngineId::brave,
                                                       EngineId::bing, EngineId::wikipedia,
                                                       EngineId::brave_api};
inline constexpr std::array<std::string_view, 5> kEngineWireNames = {"duckduckgo", "brave", "bing",
                                                                     "wikipedia", "braveApi"};

enum class SafeSearch : std::uint8_t { off, moderate, strict };

inline constexpr std::array<std::string_view, 3> kSafeSearchWireNames = {"off", "moderate",
                                                                         "strict"};

std::string_view wire_name(EngineId engine);
std::string_view wire_name(SafeSearch level);

struct EngineConfig {
  bool enabled = true;
  float weight = 1.0F;
};

struct WebSearchConfig {
  std::unordered_map<EngineId, EngineConfig> engines;
  SafeSearch safesearch = SafeSearch::moderate;
  std::optional<std::string> locale;
  std::optional<std::string> brave_api_key;
};

inline constexpr std::string_view kEnginesKey = "websearch.engines";
inline constexpr std::string_view kSafeSearchKey = "websearch.safesearch";
inline constexpr std::string_view kLocaleKey = "websearch.locale";
inline constexpr std::string_view kBraveApiKeyKey = "websearch.braveApiKey";

std::unordered_map<EngineId, EngineConfig> default_engine_configs();

// Exactly one of the five wire names; otherwise the reader's unknown-variant error.
JsonResult<EngineId> parse_engine_id(std::string_view text);
// A wire string, or an object whose one key is a wire string and whose value is null.
JsonResult<SafeSearch> read_safesearch(const json& value);
// An object with both "enabled" and "weight", or the array of the two.
JsonResult<EngineConfig> read_engine_entry(const json& value);

// Never fails: whatever cannot be read takes its default, each setting on its own.
WebSearchConfig load_websearch_config(db::Db& db, const std::filesystem::path& db_path);

// The whole table as it is stored: keys in byte order, `enabled` then `weight` (the 32-bit value
// widened; null when not finite).
json engines_table_json(const std::unordered_map<EngineId, EngineConfig>& engines);

}  // namespace vorlik::services::web

namespace vorlik {

template <>
struct JsonEnum<services::web::EngineId> {
  static constexpr WireNames names{"EngineId", services::web::kEngineWireNames};
};

template <>
struct JsonEnum<services::web::SafeSearch> {
  static constexpr WireNames names{"SafeSearch", services::web::kSafeSearchWireNames};
};

}  // namespace vorlik
