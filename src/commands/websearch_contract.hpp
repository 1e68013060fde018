/*
 * Ties each web search command name to the type its arguments are read into and the type it
 * answers with. The field tables map JSON keys to struct members, so a handler receives a filled
 * struct and never parses JSON itself.
 */
#pragma once

#include <array>
#include <string>

#include "commands/declaration.hpp"
#include "core/json.hpp"
#include "services/web/metasearch.hpp"
#include "services/web/websearch_config.hpp"
#include "services/web/websearch_config_view.hpp"

namespace vorlik::commands {

struct UpdateWebSearchConfigArgs {
  // The patch sits one level down, so a call looks like {"input": {"locale": "de"}}.
  services::web::WebSearchConfigPatch input;
};

struct WebSearchQueryArgs {
  std::string query;
};

}  // namespace vorlik::commands

namespace vorlik {

// An engine's entry in either of its stored forms.
template <>
struct JsonReads<services::web::EngineConfig> {
  static JsonResult<services::web::EngineConfig> read(const ordered_json& value) {
    return services::web::read_engine_entry(json(value));
  }
};

// Also sent as the array of its four fields in this order.
template <>
struct JsonInput<services::web::WebSearchConfigPatch> {
  using P = services::web::WebSearchConfigPatch;
  static constexpr std::string_view name = "WebSearchConfigPatch";
  static constexpr bool array_form = true;
  // The order is part of the wire format because of the array form: [null, "off"] gives null to
  // engines and "off" to safesearch, the second entry. Moving a line changes what such an array
  // means.
  static constexpr auto fields = std::tuple{
      input_field("engines", &P::engines),
      input_field("safesearch", &P::safesearch),
      input_field("locale", &P::locale),
      input_field("braveApiKey", &P::brave_api_key),
  };
};

template <>
struct JsonInput<commands::UpdateWebSearchConfigArgs> {
  static constexpr std::string_view name = "UpdateWebSearchConfigArgs";
  static constexpr auto fields =
      std::tuple{input_field("input", &commands::UpdateWebSearchConfigArgs::input)};
};

template <>
struct JsonInput<commands::WebSearchQueryArgs> {
  static constexpr std::string_view name = "WebSearchQueryArgs";
  static constexpr auto fields =
      std::tuple{input_field("query", &commands::WebSearchQueryArgs::query)};
};

}  // namespace vorlik

namespace vorlik::commands::contract {

// The handler bound to a declaration takes the first type as its arguments; the second is the
// answer's type, which reading and updating the configuration share.
inline constexpr CommandDeclaration<WebSearchQueryArgs, services::web::SearchOutcome>
    websearch_query{"websearch_query"};
inline constexpr CommandDeclaration<NoArgs, services::web::WebSearchConfigView>
    get_websearch_config{"get_websearch_config"};
// Its arguments may carry the Brave Search API key: they are never logged or echoed.
inline constexpr CommandDeclaration<UpdateWebSearchConfigArgs, services::web::WebSearchConfigView>
    update_websearch_config{"update_websearch_config"};

// Holds the same three declarations that the handler table binds.
inline constexpr std::array kWebSearchContract{
    declared(websearch_query), declared(get_websearch_config), declared(update_websearch_config)};

}  // namespace vorlik::commands::contract
