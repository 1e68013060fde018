/*
 * Shows the web search settings to the window and applies its changes. An update runs in a fixed
 * order: the whole patch is checked, the named settings are written one by one, and the view is
 * built again from the database. The answer therefore shows what is stored, such as a trimmed
 * locale, and not what was sent. The API key passes through only to be sealed, or to find out
 * whether it can still be opened.
 */
#include "services/web/websearch_config_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/text.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services::web {
namespace {

// The locale goes into an encyclopedia's host name and into headers and query pairs.
bool is_locale_text(std::string_view locale) {
  // Refuses characters such as "/", "@" and "." that would change the meaning of a host name. An
  // empty text passes. The unsigned parameter keeps bytes above 127 within the range std::isalnum
  // accepts.
  return std::ranges::all_of(locale,
                             [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; });
}

// Must run before the first write, as nothing here rolls back rows already written.
Result<void> check_patch(const WebSearchConfigPatch& patch) {
  if (patch.engines) {
    for (const auto& [engine, entry] : *patch.engines) {
      // A weight that does not fit is stored as null, which would discard the whole table.
      if (!std::isfinite(entry.weight))
        return fail(400, fmt::format("The weight of {} is too large", wire_name(engine)));
    }
  }
  // Checked in the trimmed form that will be stored: " de-DE " passes, "e n" does not. Null and
  // blank pass too, for they mean deletion.
  if (patch.locale && *patch.locale && !is_locale_text(trim(**patch.locale))) {
    return fail(400, "A region may hold only letters, digits and \"-\"");
  }
  return {};
}

// Absent: nothing; null or blank: the row deleted; otherwise the trimmed text, through `store`.
template <typename Store>
Result<void> apply_text(db::Db& db, std::string_view key,
                        const std::optional<std::optional<std::string>>& change, Store&& store) {
  // The outer optional says whether the patch names the setting, the inner one whether it is null.
  if (!change) return {};
  const std::string_view text = *change ? trim(**change) : std::string_view();
  if (text.empty()) return settings::delete_setting(db, key);
  return store(std::string(text));
}

}  // namespace

WebSearchConfigView build_websearch_config_view(db::Db& db, const std::filesystem::path& db_path) {
  const WebSearchConfig config = load_websearch_config(db, db_path);
  // at() relies on the loaded table holding each engine, which the defaults underneath ensure.
  const auto entry = [&](EngineId engine) { return config.engines.at(engine); };
  // The entries are matched to the table's members by position and must follow their order.
  WebSearchConfigView view{
      .engines = {entry(EngineId::duckduckgo), entry(EngineId::brave), entry(EngineId::bing),
                  entry(EngineId::wikipedia), entry(EngineId::brave_api)},
      .safesearch = config.safesearch,
      .locale = config.locale,
  };
  // A stored key that no longer deciphers counts as not set; the opened text is dropped at once.
  if (const auto sealed = settings::get_setting_string(db, kBraveApiKeyKey); sealed && *sealed) {
    view.brave_api_key_set = decrypt_secret(db_path, **sealed).has_value();
  }
  return view;
}

Result<WebSearchConfigView> update_websearch_settings(db::Db& db,
                                                      const std::filesystem::path& db_path,
                                                      const WebSearchConfigPatch& patch) {
  TRY(check_patch(patch));
  if (patch.engines) {
    // Starts from the loaded table, so the row written names all engines. After a malformed row,
    // the patch is laid over the defaults and the new row replaces it.
    auto engines = load_websearch_config(db, db_path).engines;
    for (const auto& [engine, entry] : *patch.engines) engines[engine] = entry;
    TRY(settings::upsert_setting(db, kEnginesKey, engines_table_json(engines)));
  }
  if (patch.safesearch) {
    TRY(settings::upsert_setting(db, kSafeSearchKey, std::string(wire_name(*patch.safesearch))));
  }
  TRY(apply_text(db, kLocaleKey, patch.locale, [&](std::string locale) {
    return settings::upsert_setting(db, kLocaleKey, locale);
  }));
  TRY(apply_text(db, kBraveApiKeyKey, patch.brave_api_key, [&](std::string key) -> Result<void> {
    // Sealed before it is stored, so a failure to seal returns here and leaves the old row in
    // place.
    const std::string sealed = TRY(encrypt_secret(db_path, key));
    return settings::upsert_setting(db, kBraveApiKeyKey, sealed);
  }));
  return build_websearch_config_view(db, db_path);
}

}  // namespace vorlik::services::web
