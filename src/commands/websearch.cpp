/*
 * Answers three web search commands: run a query, read the configuration view and change the
 * configuration. Each handler takes the database and its path from the shared state, hands the
 * work to the web services and turns the result into JSON. The table at the end pairs the handlers
 * with their declarations from the contract header.
 */
#include "commands/websearch.hpp"

#include <array>
#include <mutex>
#include <shared_mutex>

#include "commands/websearch_contract.hpp"
#include "core/json_shape.hpp"
#include "services/web/metasearch.hpp"
#include "services/web/websearch_config_view.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {
namespace {

namespace web = services::web;

constexpr std::size_t kWindowSearchCount = 10;

// The lock is held only while the path is copied.
std::filesystem::path database_path(const settings::AppState& state) {
  std::shared_lock lock(state.settings->lock);
  return state.settings->value.db_path;
}

Reply handle_websearch_query(WebSearchQueryArgs args, const Call&, const CommandEnv& env) {
  settings::AppState& state = *env.state;
  if (!state.http_client) return fail(500, "HTTP client unavailable");
  const auto config = web::load_websearch_config(*state.db, database_path(state));
  // Nothing cancels a window's search; each engine is bounded by its own deadline.
  const auto outcome =
      web::metasearch(*state.http_client, config, args.query, kWindowSearchCount, {});
  // A search that gives no value is still answered as a success, with a default outcome in place
  // of an error.
  return to_json_value(outcome.value_or(web::SearchOutcome{}));
}

Reply handle_get_websearch_config(NoArgs, const Call&, const CommandEnv& env) {
  return to_json_value(web::build_websearch_config_view(*env.state->db, database_path(*env.state)));
}

Reply handle_update_websearch_config(UpdateWebSearchConfigArgs args, const Call&,
                                     const CommandEnv& env) {
  // A refused update leaves through TRY, so only a stored one is turned into the view.
  return to_json_value(
      TRY(web::update_websearch_settings(*env.state->db, database_path(*env.state), args.input)));
}

constexpr std::array kWebSearchCommands{
    command<handle_websearch_query>(contract::websearch_query),
    command<handle_get_websearch_config>(contract::get_websearch_config),
    command<handle_update_websearch_config>(contract::update_websearch_config),
};

}  // namespace

std::span<const CommandSpec> websearch_commands() {
  // The table has static storage, so the span never dangles.
  return kWebSearchCommands;
}

}  // namespace vorlik::commands
