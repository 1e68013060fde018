#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/tools/tool_catalogue.hpp"
#include "core/json.hpp"
#include "core/peer_address.hpp"
#include "db/db.hpp"
#include "services/web/engines.hpp"

// web_search and web_fetch: the metasearch and readable pages for API-hosted models.
namespace vorlik::agent::tools {

struct WebToolContext {
  // The database and its path, which also locates the key of the stored Brave API key.
  std::filesystem::path db_path;
  std::shared_ptr<db::Db> db;
  // The run's abort signal.
  std::stop_token abort;
  // Where a page a model or a page names may be fetched from; only tests let loopback pass.
  PeerAddresses page_peers = PeerAddresses::public_only;
  // The search services; tests point them at fakes.
  services::web::EngineSites sites;
};

std::string exec_web_search(const WebToolContext& context, const json& arguments);
std::string exec_web_fetch(const WebToolContext& context, const json& arguments);

// web_search and web_fetch, in that order.
std::vector<ToolDefinition> web_tool_definitions(const WebToolContext& context);

}  // namespace vorlik::agent::tools
