/*
 * Reads the web search settings from their database rows and turns the engine table back into JSON
 * for storing. load_websearch_config takes each row by itself and falls back to a default when it
 * is missing or malformed, so a search can always be configured. The engine table is laid over the
 * defaults, which keeps an entry for each engine present. Engine and level names are looked up by
 * enum value, so the wire-name arrays must stay in the order of their enums.
 */
#include "services/web/websearch_config.hpp"

#include <cmath>

#include "core/json_read.hpp"
#include "core/text.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services::web {
namespace {

std::unordered_map<EngineId, EngineConfig> read_engines_table(const json& value) {
  auto engines = default_engine_configs();
  if (!value.is_object()) return engines;
  // Entries are gathered apart from the defaults, so that a bad one found late leaves no earlier
  // one applied.
  std::unordered_map<EngineId, EngineConfig> stored;
  for (const auto& [key, entry] : value.items()) {
    const auto engine = parse_engine_id(key);
    const auto config = read_engine_entry(entry);
    // One bad entry discards the whole stored table, not just that engine.
    if (!engine || !config) return engines;
    stored[*engine] = *config;
  }
  // Engines the stored table does not name keep their defaults.
  for (const auto& [engine, config] : stored) engines[engine] = config;
  return engines;
}

}  // namespace

std::string_view wire_name(EngineId engine) {
  return kEngineWireNames[static_cast<std::size_t>(engine)];
}

std::string_view wire_name(SafeSearch level) {
  return kSafeSearchWireNames[static_cast<std::size_t>(level)];
}

// Must hold an entry for each engine: the settings view looks them up with at(), which throws on a
// missing one.
std::unordered_map<EngineId, EngineConfig> default_engine_configs() {
  std::unordered_map<EngineId, EngineConfig> engines(5);
  engines[EngineId::duckduckgo] = {true, 1.0F};
  engines[EngineId::brave] = {true, 1.0F};
  engines[EngineId::bing] = {true, 1.0F};
  engines[EngineId::wikipedia] = {true, 0.5F};
  engines[EngineId::brave_api] = {true, 1.5F};
  return engines;
}

JsonResult<EngineId> parse_engine_id(std::string_view text) {
  for (const EngineId engine : kEngineIds) {
    if (wire_name(engine) == text) return engine;
  }
  return std::unexpected(unknown_variant_error(text, kEngineWireNames));
}

JsonResult<SafeSearch> read_safesearch(const json& value) {
  std::string_view name;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return std::unexpected(invalid_type_error(value, "enum SafeSearch"));
  }
  // The position in the name array is the enum value: "strict" is found at 2 and becomes
  // SafeSearch::strict.
  for (std::size_t i = 0; i < kSafeSearchWireNames.size(); ++i) {
    if (kSafeSearchWireNames[i] == name) return static_cast<SafeSearch>(i);
  }
  return std::unexpected(unknown_variant_error(name, kSafeSearchWireNames));
}

JsonResult<EngineConfig> read_engine_entry(const json& value) {
  // Either form is accepted; in an array the position decides, so `enabled` must be read before
  // `weight`. Each TRY returns the first error to the caller.
  auto record = TRY(JsonRecordReader<json>::open(value, "struct EngineConfig", 2));
  EngineConfig config;
  config.enabled = TRY(record.required("enabled", read_json_bool));
  config.weight = static_cast<float>(TRY(record.required("weight", read_json_f64)));
  TRY(record.finish());
  return config;
}

WebSearchConfig load_websearch_config(db::Db& db, const std::filesystem::path& db_path) {
  WebSearchConfig config;
  const auto engines = settings::get_setting(db, kEnginesKey);
  // Two checks: the read must have succeeded and a row must exist. Otherwise the defaults stand.
  config.engines = engines && *engines ? read_engines_table(**engines) : default_engine_configs();

  if (const auto stored = settings::get_setting(db, kSafeSearchKey); stored && *stored) {
    config.safesearch = read_safesearch(**stored).value_or(SafeSearch::moderate);
  }
  if (const auto locale = settings::get_setting_string(db, kLocaleKey); locale && *locale) {
    // Trimming serves only to spot a blank text; the locale is kept as stored, so " de-DE" keeps
    // its space.
    if (!trim(**locale).empty()) config.locale = **locale;
  }
  if (const auto sealed = settings::get_setting_string(db, kBraveApiKeyKey); sealed && *sealed) {
    // A key that cannot be deciphered leaves the field empty, the same as no key at all.
    if (auto key = decrypt_secret(db_path, **sealed)) config.brave_api_key = std::move(*key);
  }
  return config;
}

json engines_table_json(const std::unordered_map<EngineId, EngineConfig>& engines) {
  json table = json::object();
  for (const auto& [engine, config] : engines) {
    // Widening is exact, so 0.3F is stored as 0.30000001192092896 and narrows to the same float
    // when read.
    const double weight = static_cast<double>(config.weight);
    table[std::string(wire_name(engine))] = {
        {"enabled", config.enabled},
        {"weight", std::isfinite(weight) ? json(weight) : json(nullptr)}};
  }
  return table;
}

}  // namespace vorlik::services::web
